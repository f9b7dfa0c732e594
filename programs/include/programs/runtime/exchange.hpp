#pragma once

// Crossing between host form and program form.

#include <functional>
#include <unordered_map>

#include "programs/runtime/value.hpp"

namespace programs {

// Keyed by list identity, not by contents.
using IdentityMap = std::unordered_map<const void*, Value>;
using LeafConversion = Value (*)(const Value&);
using EntryFunction = std::function<Value(const Value&)>;

// Copies every list reached exactly once per map, keeping sharing and cycles; no recursion.
Value _convert(const Value& v, IdentityMap& map, LeafConversion leaf);

Value r_import(const Value& v);
Value r_import(const Value& v, IdentityMap& map);
Value r_export(const Value& v);

// r_export(entry(r_import(request, fresh map))); nothing is caught.
Value run(const EntryFunction& entry, const Value& request);

// The exchange of a program driven in turns (the document merge).
Value toNative(const Value& host);
Value runNative(const EntryFunction& entry, const Value& native);
Value fromNative(const Value& native);

}  // namespace programs
