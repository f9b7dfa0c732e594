/*
 * Measures two kinds of value for rules that limit them: whether a text has the layout a form word
 * names, and how many digits a number has before and after its point. The text is decoded into
 * code points and handed to formLayout, while the number is measured from its decimal digits
 * alone.
 */
#include "programs/contract/forms.hpp"

#include <vector>

#include "contract/form_layout.hpp"
#include "contract/rule_form.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs::contract {

bool f_vv_form(const Value& text, std::string_view word) {
    const std::string_view t = r_text(text).asText();
    if (wtf8::hasSurrogate(t)) throw ArgumentError("invalid Unicode scalar");
    std::vector<char32_t> points;
    points.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) points.push_back(wtf8::next(t, i));
    return detail::formLayout(points, word);
}

// Zero has no digits and a minus sign is not counted: "0" gives 0, "-120" gives 3.
std::size_t f_vv_digit_count(std::string_view decimal) {
    if (decimal == "0") return 0;
    return !decimal.empty() && decimal.front() == '-' ? decimal.size() - 1 : decimal.size();
}

Value f_vv_number(const Value& node) {
    const auto profile = [](const mpz_class& whole, const mpz_class& fraction) {
        return Value::list({Value::integer(whole), Value::integer(fraction)});
    };
    if (hasKind(node, "int")) return profile(f_vv_digit_count(r_text(nodeItem(node, 1)).asText()), 0);
    // An empty list tells the caller that the node is no number that can be measured.
    if (!hasKind(node, "tagged") || r_text(nodeItem(node, 1)).asText() != "4") return Value::list();
    const Value& content = nodeItem(node, 2);
    if (!hasKind(content, "seq")) return Value::list();
    const List& items = r_list(nodeItem(content, 1)).items();
    if (items.size() != 2 || !hasKind(items[0], "int") || !hasKind(items[1], "int")) return Value::list();
    const mpz_class e = r_decimal(nodeItem(items[0], 1)).toMpz();
    const mpz_class d = static_cast<unsigned long>(f_vv_digit_count(r_text(nodeItem(items[1], 1)).asText()));
    const mpz_class f = e < 0 ? mpz_class(-e) : mpz_class(0);
    if (d == 0) return profile(0, f);
    if (e >= 0) return profile(d + e, 0);
    // Exponent -2 with 12345 gives 5 - 2 = 3 whole digits and 2 places; exponent -3 with 5 gives
    // -2, so 0 whole digits and 3 places.
    const mpz_class whole = d + e;
    return whole >= 0 ? profile(whole, -e) : profile(0, -e);
}

}  // namespace programs::contract
