#pragma once
// Test helpers for program values.

#include <functional>
#include <string>

#include "oracle.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/hashes/sha256.hpp"
#include "programs/runtime/runtime.hpp"

namespace hashes_test {

using programs::Value;

inline Value num(std::int64_t v) { return Value::integer(v); }
inline Value big(const char* decimal) { return Value::integer(mpz_class(decimal)); }
inline Value text(std::string_view t) { return Value::text(t); }
inline Value bytes(const ByteVector& b) { return Value::bytes(b); }
inline Value list(std::initializer_list<Value> items) { return Value::list(items); }

/// The octets as a list of small integers.
inline Value octetList(const ByteVector& b) {
    programs::List items;
    for (std::uint8_t x : b) items.push_back(num(x));
    return Value::list(std::move(items));
}

inline ByteVector octets(const Value& v) { return v.asBytes(); }

/// The argument error's bare message, or "<no failure>".
template <typename F>
std::string failure(F&& f) {
    try {
        f();
    } catch (const programs::ArgumentError& e) {
        return e.message();
    }
    return "<no failure>";
}

}  // namespace hashes_test
