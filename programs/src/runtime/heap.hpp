/*
 * Gives each heap-held kind of value its own struct, whose constructor passes the matching
 * HeapKind to HeapObject and moves the payload in.
 */
#pragma once

// Heap objects behind program values.

#include "programs/runtime/value.hpp"

namespace programs::detail {

struct BigObject : HeapObject {
    explicit BigObject(mpz_class v) : HeapObject(HeapKind::Big), value(std::move(v)) {}
    mpz_class value;
};

struct TextObject : HeapObject {
    // The point count is stored as given, so the caller must pass one that already agrees with the
    // text.
    TextObject(std::string t, std::size_t n) : HeapObject(HeapKind::Text), text(std::move(t)), points(n) {}
    std::string text;
    std::size_t points;
};

struct BytesObject : HeapObject {
    explicit BytesObject(Bytes b) : HeapObject(HeapKind::Bytes), bytes(std::move(b)) {}
    Bytes bytes;
};

struct ListObject : HeapObject {
    explicit ListObject(List v) : HeapObject(HeapKind::List), items(std::move(v)) {}
    List items;
};

struct OtherObject : HeapObject {
    OtherObject() : HeapObject(HeapKind::Other) {}
};

}  // namespace programs::detail
