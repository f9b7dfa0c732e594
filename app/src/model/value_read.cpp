/*
 * Reads plain C++ values out of Hollet values, in two degrees of strictness. The `VValueRead`
 * functions throw `StateError` when the value has the wrong kind. The `VMapRead` functions look a
 * key up first and give a fallback or an empty result when it is missing, and mostly also when its
 * kind is wrong. Big integers are brought into range or rounded on the way, never refused for
 * their size.
 */
#include "model/value_read.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "model/errors.hpp"

namespace oskel {
namespace {

using namespace hollet;

[[noreturn]] void expected(std::string_view kind, const VValue& value) {
    throw StateError("Expected velto " + std::string(kind) + ", got " + std::string(value.typeName()));
}

// Scales the mantissa by a power of ten built step by step: mantissa 125 with exponent -2 takes
// the factor from 1 to 0.1 to 0.01 and gives 1.25.
double decimalValue(const VDecimal& decimal) {
    const double mantissa = nearestDouble(decimal.mantissa());
    // Clamping a huge exponent changes nothing, as the factor reaches 0 or infinity within a few
    // hundred steps.
    std::int64_t steps = clampToInt64(decimal.exponent());
    double factor = 1;
    // Once the factor is 0 or infinite further steps leave it so.
    while (steps != 0 && factor != 0 && !std::isinf(factor)) {
        if (steps > 0) {
            factor *= 10;
            --steps;
        } else {
            factor /= 10;
            ++steps;
        }
    }
    return mantissa * factor;
}

}  // namespace

double nearestDouble(const mpz_class& value) {
    // Up to 53 bits a double holds the integer exactly. Beyond that `get_d` would cut toward zero:
    // 9007199254740995 would give 9007199254740994, where the nearest-even rule gives
    // 9007199254740996.
    if (mpz_sizeinbase(value.get_mpz_t(), 2) <= 53) return value.get_d();
    // strtod rounds correctly to nearest, ties to even.
    return std::strtod(value.get_str().c_str(), nullptr);
}

std::int64_t clampToInt64(const mpz_class& value) {
    static const mpz_class lowest(std::to_string(std::numeric_limits<std::int64_t>::min()));
    static const mpz_class highest(std::to_string(std::numeric_limits<std::int64_t>::max()));
    if (value < lowest) return std::numeric_limits<std::int64_t>::min();
    if (value > highest) return std::numeric_limits<std::int64_t>::max();
    // Where `long` has 32 bits, larger values go through their decimal text; the bounds tests
    // above ensure that `strtoll` cannot overflow.
    if (value.fits_slong_p()) return value.get_si();
    return std::strtoll(value.get_str().c_str(), nullptr, 10);
}

// The reference points into `value` and must not outlive it.
const VMap& VValueRead::asMap(const VValue& value) {
    if (const VMap* map = value.as<VMap>()) return *map;
    expected("map", value);
}

std::int64_t VValueRead::integerValue(const VValue& value) {
    if (const VInt* integer = value.as<VInt>()) return clampToInt64(integer->value());
    expected("integer", value);
}

double VValueRead::number(const VValue& value) {
    if (const VFloat* f = value.as<VFloat>()) return f->value();
    if (const VInt* i = value.as<VInt>()) return nearestDouble(i->value());
    if (const VDecimal* d = value.as<VDecimal>()) return decimalValue(*d);
    expected("number", value);
}

std::string VMapRead::text(const VMap& map, std::string_view key) { return optionalText(map, key).value_or(""); }

std::optional<std::string> VMapRead::optionalText(const VMap& map, std::string_view key) {
    const VValue* value = map[key];
    if (value == nullptr) return std::nullopt;
    if (const VText* t = value->as<VText>()) return t->value();
    return std::nullopt;
}

std::string VMapRead::symbol(const VMap& map, std::string_view key, std::string_view fallback) {
    return optionalSymbol(map, key).value_or(std::string(fallback));
}

std::optional<std::string> VMapRead::optionalSymbol(const VMap& map, std::string_view key) {
    const VValue* value = map[key];
    if (value == nullptr) return std::nullopt;
    if (const VSymbol* s = value->as<VSymbol>()) return s->name();
    return std::nullopt;
}

std::int64_t VMapRead::integer(const VMap& map, std::string_view key, std::int64_t fallback) {
    const VValue* value = map[key];
    if (value == nullptr) return fallback;
    if (const VInt* i = value->as<VInt>()) return clampToInt64(i->value());
    return fallback;
}

// The fallback serves only a missing key. Unlike `integer` or `text`, a present value of another
// kind, null included, throws.
double VMapRead::number(const VMap& map, std::string_view key, double fallback) {
    const VValue* value = map[key];
    return value == nullptr ? fallback : VValueRead::number(*value);
}

bool VMapRead::boolean(const VMap& map, std::string_view key) {
    const VValue* value = map[key];
    if (value == nullptr) return false;
    const VBool* b = value->as<VBool>();
    return b != nullptr && b->value();
}

std::vector<VValue> VMapRead::sequence(const VMap& map, std::string_view key) {
    const VValue* value = map[key];
    if (value == nullptr) return {};
    if (const VSeq* s = value->as<VSeq>()) return s->items();
    return {};
}

// The empty map is static so that the returned reference stays valid when nothing is found;
// otherwise it points into `map`.
const VMap& VMapRead::mapOrEmpty(const VMap& map, std::string_view key) {
    static const VMap none;
    const VValue* value = map[key];
    if (value == nullptr) return none;
    if (const VMap* m = value->as<VMap>()) return *m;
    return none;
}

}  // namespace oskel
