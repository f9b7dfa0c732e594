/*
 * Builds text and list values from WTF-8 views, counting code points on the way. The surrogate
 * gate is separate: building a value never runs it, so callers that need scalars call it
 * themselves.
 */
#include "interface/reading.hpp"

#include "programs/runtime/errors.hpp"
#include "programs/runtime/text_order.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs::interface_reading {

Value textValue(std::string_view wtf8) { return Value::textTrusted(wtf8, text_order::codePointCount(wtf8)); }

void requireScalars(std::string_view wtf8) {
    if (wtf8::hasSurrogate(wtf8)) throw ArgumentError("invalid Unicode scalar");
}

Value textList(std::initializer_list<std::string_view> texts) {
    List out;
    out.reserve(texts.size());
    for (std::string_view t : texts) out.push_back(textValue(t));
    return Value::list(std::move(out));
}

}  // namespace programs::interface_reading
