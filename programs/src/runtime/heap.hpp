#pragma once

// Heap objects behind program values.

#include "programs/runtime/value.hpp"

namespace programs::detail {

struct BigObject : HeapObject {
    explicit BigObject(mpz_class v) : HeapObject(HeapKind::Big), value(std::move(v)) {}
    mpz_class value;
};

// The text's bytes follow the object in the same allocation.
struct TextObject : HeapObject {
    TextObject(std::size_t s, std::size_t n) : HeapObject(HeapKind::Text), size(s), points(n) {}
    std::size_t size;
    std::size_t points;
    char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
    std::string_view text() noexcept { return {data(), size}; }
    static TextObject* make(std::string_view s, std::size_t points);
    static void destroy(TextObject* t) noexcept;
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
