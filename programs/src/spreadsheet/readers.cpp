/*
 * Reads symbols, references and integers out of tagged nodes without throwing on a wrong shape in
 * the code here: text readers fall back to empty text and the integer reader to 0. Range checks
 * work on the decimal text, before any conversion.
 */
#include "programs/spreadsheet/readers.hpp"

#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"

namespace programs::spreadsheet {

namespace {

// The text of a bare tagged node ["tagged", tag, ["text", s]], else "".
Value bareTaggedText(const Value& node, std::string_view tag) {
    if (node::kindOf(node) == "tagged" && node.items().size() >= 3) {
        const Value& t = node.items()[1];
        const Value& content = node.items()[2];
        if (t.isText() && t.asText() == tag && node::kindOf(content) == "text" && content.items().size() >= 2 &&
            content.items()[1].isText()) {
            return content.items()[1];
        }
    }
    return Value::text("");
}

// Digit-by-digit comparison against a 19-digit limit.
bool withinLimit(std::string_view digits, std::string_view limit) {
    if (digits.size() != limit.size()) return digits.size() < limit.size();
    return digits <= limit;
}

}  // namespace

Value f_su_sym(const Value& node) { return bareTaggedText(node, prelude::kSymbolTag); }

Value f_su_ref(const Value& node) { return bareTaggedText(node, prelude::kReferenceTag); }

bool f_su_less(const Value& a, const Value& b) {
    return text_order::compareCodePoints(r_text(a).asText(), r_text(b).asText()) < 0;
}

// The negative side reaches one further: 9223372036854775808 fails, but with a minus sign it fits.
bool f_su_fits(std::string_view decimal) {
    if (!decimal.empty() && decimal.front() == '-') return withinLimit(decimal.substr(1), "9223372036854775808");
    return withinLimit(decimal, "9223372036854775807");
}

bool f_su_is_int(const Value& node) {
    const Value bare = prelude::f_pg_unwrap(node);
    if (node::kindOf(bare) != "int" || bare.items().size() < 2 || !bare.items()[1].isText()) return false;
    return f_su_fits(bare.items()[1].asText());
}

Value f_su_int(const Value& node) {
    // The check keeps text outside the 64-bit range from r_decimal. A result of 0 is therefore
    // ambiguous; f_su_is_int tells a real zero from a fallback.
    if (!f_su_is_int(node)) return Value::integer(0);
    return r_decimal(prelude::f_pg_unwrap(node).items()[1]);
}

}  // namespace programs::spreadsheet
