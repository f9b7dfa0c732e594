/*
 * Turns a value tree or a whole document into velto text. A value is first tried as a one-line
 * form in a width-limited buffer; a container that does not fit is broken over lines, and a
 * sequence of maps with the same keys may become a table. These tries use text of their own, so
 * nothing reaches the output before a form is chosen. Map entries are sorted by key, so their
 * stored order matters only where keys repeat. The recursive calls share one output string and
 * pass down the indent and the nesting depth.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "model/float_text.hpp"
#include "model/unicode.hpp"
#include "velto/limits.hpp"
#include "velto/text.hpp"

namespace velto {
namespace {

/// The lines of a comment's text, split at each line feed, carriage return or CR LF pair, after
/// the white space that reading drops from its end.
std::vector<std::string> commentLines(std::string_view comment) {
    std::u32string text = detail::decodeUtf8(comment);
    while (!text.empty() && detail::isTrimmedSpace(text.back())) text.pop_back();
    // Starting with one line makes an empty comment come back as one empty line, so it is still
    // written.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'\r' || text[i] == U'\n') {
            // Skips the line feed of a CR LF pair, so "a\r\nb\rc" gives the lines a, b and c, with
            // no empty line after a.
            if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            lines.emplace_back();
        } else {
            detail::appendUtf8(lines.back(), text[i]);
        }
    }
    return lines;
}

using detail::codePointCount;
using detail::compareUtf16;

// Decides when a container is broken up, counted in code points. It does not bound every line: a
// long scalar or a table row is still written whole.
constexpr std::size_t kLineLimit = 56;

// Text being built with its width in code points; stops growing once past its limit.
class Out {
public:
    // With the largest size_t as limit, over() can never be true; the multi-line code uses this
    // for keys, prefixes and long scalars.
    explicit Out(std::size_t limit) : _limit(limit) {}
    bool over() const noexcept { return _width > _limit; }
    std::size_t width() const noexcept { return _width; }
    std::string& text() noexcept { return _text; }
    /// False (and the text marked over its limit) when `width` more cannot fit.
    bool room(std::size_t width) {
        // over() is tested first because _limit - _width would wrap around once the width is past
        // the limit. Setting the width to _limit + 1 turns later adds into no-ops, so a refusal
        // sticks.
        if (over() || width > _limit - _width) {
            _width = _limit + 1;
            return false;
        }
        return true;
    }
    Out& add(std::string_view s) {
        // The piece that crosses the limit is still appended whole and later ones are dropped.
        // Text that is over its limit is therefore incomplete and must not be used.
        if (!over()) {
            _text += s;
            _width += codePointCount(s);
        }
        return *this;
    }
    // Takes the byte count as the width, so s must be pure ASCII; other text has to go through
    // add.
    Out& addAscii(std::string_view s) {
        if (!over()) {
            _text += s;
            _width += s.size();
        }
        return *this;
    }
    Out& addChar(char c) {
        if (!over()) {
            _text.push_back(c);
            // UTF-8 continuation bytes start with the bits 10 and add no width, so a character
            // passed byte by byte counts once: é is two bytes but one column.
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++_width;
        }
        return *this;
    }

private:
    std::string _text;
    std::size_t _width = 0;
    std::size_t _limit;
};

bool allWordChars(const std::u32string& s) {
    return std::all_of(s.begin(), s.end(), [](char32_t c) { return detail::isWordChar(c); });
}

bool isBareKey(const std::string& key) {
    // allWordChars is true for an empty string, so the empty key has to be turned down here. It is
    // then written as a pair of quotes.
    if (key.empty()) return false;
    const auto s = detail::decodeUtf8(key);
    if (detail::isReservedWord(s) || !allWordChars(s)) return false;
    if (s[0] >= '0' && s[0] <= '9') return false;
    // These keys would begin like other syntax of the format: -- starts a comment, -> a reference,
    // and a hyphen before a digit a negative number. A hyphen alone passes this test.
    if (s[0] == '-' && s.size() > 1 && (s[1] == '-' || s[1] == '>' || (s[1] >= '0' && s[1] <= '9'))) return false;
    return true;
}

// Unlike a key, a symbol may begin with a digit or with hyphens, because addScalar writes a colon
// before it: the symbol 2x can stand as :2x, while a key 2x is quoted.
bool isBareSymbol(const std::string& name) {
    if (name.empty()) return false;
    const auto s = detail::decodeUtf8(name);
    return !detail::isReservedWord(s) && allWordChars(s);
}

void addQuoted(Out& out, const std::string& text) {
    out.addChar('"');
    // Going byte by byte is enough: every byte of a multi-byte UTF-8 character is 0x80 or more, so
    // none can be taken for one of the escaped characters.
    for (char c : text) {
        // Ends the loop early, so trying the one-line form of a huge text costs little.
        if (out.over()) return;
        switch (c) {
            case '\n': out.addAscii("\\n"); break;
            case '\t': out.addAscii("\\t"); break;
            case '\r': out.addAscii("\\r"); break;
            case '"': out.addAscii("\\\""); break;
            case '\\': out.addAscii("\\\\"); break;
            default: out.addChar(c);
        }
    }
    out.addChar('"');
}

void addKey(Out& out, const std::string& key) {
    if (isBareKey(key)) out.add(key);
    else addQuoted(out, key);
}

void addHex(Out& out, const Bytes& bytes) {
    // The width is known beforehand as two digits per byte, so a long byte string is refused
    // before its hex text is built.
    if (!out.room(bytes.size() * 2)) return;
    static const char* digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0xF]);
    }
    out.addAscii(hex);
}

void addInteger(Out& out, const VInt& value) {
    if (value.isSmall()) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.small());
        out.addAscii(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    } else if (out.room(mpz_sizeinbase(value.big()->get_mpz_t(), 10) - 1)) {
        out.addAscii(value.big()->get_str());
    }
}

void addDecimal(Out& out, const VDecimal& value) {
    const mpz_class& e = value.exponent();
    const mpz_class& m = value.mantissa();
    // Skip building digits that cannot fit.
    if (!out.room(mpz_sizeinbase(m.get_mpz_t(), 10) - 1)) return;
    // An exponent of zero or more keeps the e form, so mantissa 5 with exponent 0 gives 5e0 and
    // stays distinct from the integer 5. The bound of -10000 limits how many zeros the plain form
    // can need and keeps get_si below within the range of long.
    if (sgn(e) >= 0 || e < -10000) {
        out.addAscii(m.get_str()).addChar('e').addAscii(e.get_str());
        return;
    }
    const std::string d = mpz_class(abs(m)).get_str();
    const std::size_t k = static_cast<std::size_t>(-e.get_si());
    if (sgn(m) < 0) out.addChar('-');
    // k is the number of digits after the point. Mantissa 5 with exponent -3 has one digit and k =
    // 3, so two zeros are filled in: 0.005. Mantissa 12345 with exponent -2 takes the other branch
    // and gives 123.45.
    if (k >= d.size()) {
        out.addAscii("0.");
        out.addAscii(std::string(k - d.size(), '0'));
        out.addAscii(d);
    } else {
        out.addAscii(std::string_view(d).substr(0, d.size() - k));
        out.addChar('.');
        out.addAscii(std::string_view(d).substr(d.size() - k));
    }
}

// The suffix f tells a float from a decimal, since mantissa 15 with exponent -1 is already written
// as 1.5. The words nan, inf and -inf need no suffix.
void addFloat(Out& out, double v) {
    if (std::isnan(v)) out.addAscii("nan");
    else if (std::isinf(v)) out.addAscii(v > 0 ? "inf" : "-inf");
    else out.addAscii(detail::floatText(v)).addChar('f');
}

// Whether the written form of v starts with a sigil, a bracket or a quote.
bool startsWithSigil(const VValue& v) {
    switch (v.kind()) {
        case VKind::map: case VKind::seq: case VKind::text: case VKind::bytes: case VKind::symbol:
        case VKind::identifier: case VKind::hash: case VKind::extension: case VKind::tagged: return true;
        // The text of an annotated value starts with its first annotation, which has an @ in front
        // unless it is a symbol.
        case VKind::annotated: {
            const auto& annotations = v.as<VAnnotated>()->annotations();
            return !annotations.empty() && !annotations.front().isSymbol();
        }
        default: return false;
    }
}

// The annotations and the blank before `value`. The word -inf stands as an annotation only when
// a sigil, bracket or quote follows at once: with a blank after it, it reads as the float -inf.
void addAnnotations(Out& out, const std::vector<Annotation>& annotations, const VValue& value) {
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        const auto& annotation = annotations[i];
        if (!annotation.isSymbol()) out.addChar('@');
        out.add(annotation.name());
        // Every annotation but the last looks at the one after it; the last looks at the value. A
        // symbol annotation -inf on a sequence holding 1 gives -inf[ 1 ], with no blank before the
        // bracket.
        const bool sigilNext = i + 1 < annotations.size() ? !annotations[i + 1].isSymbol() : startsWithSigil(value);
        if (!(sigilNext && annotation.isSymbol() && annotation.name() == "-inf")) out.addChar(' ');
    }
    if (annotations.empty()) out.addChar(' ');
}

// Scalar form of a non-container value; false for containers.
bool addScalar(Out& out, const VValue& v) {
    switch (v.kind()) {
        case VKind::null: out.addAscii("null"); return true;
        case VKind::boolean: out.addAscii(v.as<VBool>()->value() ? "true" : "false"); return true;
        case VKind::integer: addInteger(out, *v.as<VInt>()); return true;
        case VKind::floating: addFloat(out, v.as<VFloat>()->value()); return true;
        case VKind::decimal: addDecimal(out, *v.as<VDecimal>()); return true;
        case VKind::text: addQuoted(out, v.as<VText>()->value()); return true;
        case VKind::bytes: {
            const auto& bytes = v.as<VBytes>()->value();
            out.addAscii("~hex:");
            addHex(out, bytes);
            return true;
        }
        case VKind::symbol: {
            const auto& name = v.as<VSymbol>()->name();
            out.addChar(':');
            if (isBareSymbol(name)) out.add(name);
            else addQuoted(out, name);
            return true;
        }
        case VKind::identifier: out.addChar('@').add(v.as<VIdentifier>()->name()); return true;
        case VKind::reference: out.addAscii("-> @").add(v.as<VReference>()->name()); return true;
        case VKind::hash: {
            const auto* hash = v.as<VHash>();
            out.addChar('#').add(hash->algorithm()).addChar(':');
            addHex(out, hash->digest());
            return true;
        }
        case VKind::timestamp: out.add(v.as<VTimestamp>()->text()); return true;
        default: return false;
    }
}

// Indices of a map's entries in key order.
std::vector<std::size_t> keyOrder(const MapEntries& entries) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices and leaves the entries in place. The sort is stable, so equal keys keep their
    // stored order, and they end up side by side, which the duplicate test in renderTable relies
    // on.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compareUtf16(entries[a].key(), entries[b].key()) < 0;
    });
    return order;
}

// Appends the one-line form; false when there is none or it grows past the limit.
bool addInline(Out& out, const VValue& v) {
    // Each level of nesting adds at least one character before it recurses, so this test also
    // bounds the recursion for very deep values.
    if (out.over()) return false;
    switch (v.kind()) {
        // A container that holds a tagged value gets no one-line form either. renderAt later
        // rewrites the tagged value as an extension, and that may well fit on one line.
        case VKind::tagged: return false;
        case VKind::extension: {
            const auto* ext = v.as<VExtension>();
            out.addChar('!').add(ext->name()).addChar(' ');
            return addInline(out, *ext->value());
        }
        case VKind::annotated: {
            const auto* annotated = v.as<VAnnotated>();
            addAnnotations(out, annotated->annotations(), *annotated->value());
            return addInline(out, *annotated->value());
        }
        case VKind::map: {
            const auto& entries = v.as<VMap>()->entries();
            if (entries.empty()) {
                out.addAscii("{}");
                return !out.over();
            }
            // Each entry takes at least "k v" and ", ": more than ten never fit.
            if (entries.size() > 10) return false;
            for (const auto& entry : entries) {
                // A comment runs to the end of its line, so nothing could follow it in a one-line
                // form, not even the closing brace.
                if (!entry.comments().empty()) return false;
            }
            out.addAscii("{ ");
            bool first = true;
            for (std::size_t i : keyOrder(entries)) {
                if (!first) out.addAscii(", ");
                first = false;
                addKey(out, entries[i].key());
                out.addChar(' ');
                if (!addInline(out, *entries[i].value())) return false;
            }
            out.addAscii(" }");
            return !out.over();
        }
        case VKind::seq: {
            const auto& items = v.as<VSeq>()->items();
            if (items.empty()) {
                out.addAscii("[]");
                return !out.over();
            }
            // Twenty items of one character take 4 columns for the brackets, 20 for the items and
            // 38 for the separators, 62 in all. The test therefore only saves work and refuses
            // nothing that would fit.
            if (items.size() > 19) return false;
            out.addAscii("[ ");
            bool first = true;
            for (const auto& item : items) {
                if (!first) out.addAscii(", ");
                first = false;
                if (!addInline(out, *item)) return false;
            }
            out.addAscii(" ]");
            return !out.over();
        }
        default:
            // Containers have their own cases above, so the result of addScalar is not needed;
            // what counts is whether the text stayed within the limit.
            addScalar(out, v);
            return !out.over();
    }
}

// The width is in code points and not bytes, so that table columns can be padded correctly for
// text outside ASCII.
struct InlineForm {
    std::string text;
    std::size_t width;
};

// The buffer starts at width 0, so the result depends on the value alone and not on where it will
// stand. renderAt adds the indent when it compares.
std::optional<InlineForm> inlineForm(const VValue& v) {
    Out out(kLineLimit);
    if (!addInline(out, v)) return std::nullopt;
    return InlineForm{std::move(out.text()), out.width()};
}

// Follows extensions and annotations down to the innermost value, because their text ends with it:
// an extension a around the identifier b is written !a @b. A reference gives false, although its
// text ends in a name too.
bool endsWithIdentifier(const VValue& v) {
    const VValue* current = &v;
    while (true) {
        switch (current->kind()) {
            case VKind::identifier: return true;
            case VKind::extension: current = current->as<VExtension>()->value().get(); break;
            case VKind::annotated: current = current->as<VAnnotated>()->value().get(); break;
            default: return false;
        }
    }
}

void indent(std::string& out, std::size_t n) { out.append(n, ' '); }

class Writer {
public:
    std::string out;

    // Renders v at indent n; the first line's indent is written only when indentFirst.
    // depth counts the containers around v.
    void renderAt(const VValue& v, std::size_t n, bool indentFirst, std::int64_t depth) {
        // Values with a one-line form that fits after the indent are finished here. The cases
        // below see only those that are too wide or have no such form.
        if (auto form = inlineForm(v); form && n + form->width <= kLineLimit) {
            if (indentFirst) indent(out, n);
            out += form->text;
            return;
        }
        const bool container = v.kind() == VKind::map || v.kind() == VKind::seq || v.kind() == VKind::extension ||
                               v.kind() == VKind::annotated || v.kind() == VKind::tagged;
        // depth leaves out v itself, hence the + 1. This also bounds the recursion of the
        // multi-line code.
        if (container && depth + 1 > static_cast<std::int64_t>(kMaxNestingDepth)) {
            throw VeltoException(kNestingMessage, 1, 1);
        }
        if (indentFirst) indent(out, n);
        switch (v.kind()) {
            case VKind::tagged: {
                const auto* tagged = v.as<VTagged>();
                // Written as !cbor/tag [tag, value]; the wrapper does not count as extra levels.
                VExtension wrapper("cbor/tag", std::make_shared<VSeq>(std::vector<VValuePtr>{
                                                   std::make_shared<VInt>(tagged->tag()), tagged->value()}));
                // At depth 3, the wrapper is rendered at depth 2, its sequence at 3 and the tagged
                // value at 4, just as if the tag were a single container.
                renderAt(wrapper, n, false, depth - 1);
                return;
            }
            case VKind::extension: {
                const auto* ext = v.as<VExtension>();
                Out prefix(std::numeric_limits<std::size_t>::max());
                prefix.addChar('!').add(ext->name()).addChar(' ');
                out += prefix.text();
                // The value goes on in the line of the prefix, so it gets no indent of its own.
                // Passing n unchanged makes its closing bracket line up with that line.
                renderAt(*ext->value(), n, false, depth + 1);
                return;
            }
            case VKind::annotated: {
                const auto* annotated = v.as<VAnnotated>();
                Out prefix(std::numeric_limits<std::size_t>::max());
                addAnnotations(prefix, annotated->annotations(), *annotated->value());
                out += prefix.text();
                renderAt(*annotated->value(), n, false, depth + 1);
                return;
            }
            case VKind::map: {
                const auto& entries = v.as<VMap>()->entries();
                // An empty map needs two columns, so it gets here only when n is above 54.
                if (entries.empty()) {
                    out += "{}";
                    return;
                }
                out += "{\n";
                renderEntries(entries, n + 2, depth + 1);
                out.push_back('\n');
                indent(out, n);
                out.push_back('}');
                return;
            }
            case VKind::seq: renderSequence(v.as<VSeq>()->items(), n, depth + 1); return;
            default: {
                // A scalar cannot be broken up, so one that is too long is written whole, without
                // a limit.
                Out scalar(std::numeric_limits<std::size_t>::max());
                addScalar(scalar, v);
                out += scalar.text();
            }
        }
    }

    // Entries at indent n, without a line feed after the last; depth counts the map's level.
    void renderEntries(const MapEntries& entries, std::size_t n, std::int64_t depth) {
        std::vector<std::optional<InlineForm>> forms;
        forms.reserve(entries.size());
        // The forms are made before the order is settled because the order depends on them. They
        // are stored by entry index, not by output position.
        for (const auto& entry : entries) forms.push_back(inlineForm(*entry.value()));
        std::vector<std::size_t> order = keyOrder(entries);
        // Puts entries that have a one-line form and no comments before the others, with key order
        // kept inside both groups. If a needs several lines while b and c are plain numbers, the
        // output order is b, c, a.
        std::stable_partition(order.begin(), order.end(),
                              [&](std::size_t i) { return forms[i] && entries[i].comments().empty(); });
        bool first = true;
        for (std::size_t i : order) {
            const auto& entry = entries[i];
            for (const auto& comment : entry.comments()) {
                // A comment runs to the line feed: each line of its text is written as a comment
                // of its own, so none of it reads as an entry, here or where a carriage return
                // ends a line.
                for (const std::string& line : commentLines(comment)) {
                    if (!first) out.push_back('\n');
                    first = false;
                    indent(out, n);
                    out += "-- ";
                    out += line;
                }
            }
            if (!first) out.push_back('\n');
            first = false;
            Out key(std::numeric_limits<std::size_t>::max());
            addKey(key, entry.key());
            indent(out, n);
            out += key.text();
            out.push_back(' ');
            if (forms[i] && n + key.width() + 1 + forms[i]->width <= kLineLimit) {
                out += forms[i]->text;
            } else {
                renderAt(*entry.value(), n, false, depth);
            }
        }
    }

    void renderSequence(const std::vector<VValuePtr>& items, std::size_t n, std::int64_t depth) {
        if (items.empty()) {
            out += "[]";
            return;
        }
        // Has to run before the bracket is written: renderTable writes its own brackets, or
        // nothing at all when it returns false.
        if (renderTable(items, n)) return;
        out += "[\n";
        bool first = true;
        for (const auto& item : items) {
            // Line feeds separate the items here; the commas belong to the one-line form.
            if (!first) out.push_back('\n');
            first = false;
            renderAt(*item, n + 2, true, depth);
        }
        out.push_back('\n');
        indent(out, n);
        out.push_back(']');
    }

    // Writes the sequence as a table when every item is a map with the same bare keys and
    // one-line cells; false (nothing written) otherwise. The first line's indent is already out.
    bool renderTable(const std::vector<VValuePtr>& items, std::size_t n) {
        if (items.size() < 2) return false;
        std::vector<const VMap*> maps;
        for (const auto& item : items) {
            const auto* map = item->as<VMap>();
            if (!map) return false;
            maps.push_back(map);
        }
        const auto& firstEntries = maps[0]->entries();
        if (firstEntries.empty()) return false;
        std::vector<std::string> keys;
        for (std::size_t i : keyOrder(firstEntries)) {
            if (!isBareKey(firstEntries[i].key())) return false;
            keys.push_back(firstEntries[i].key());
        }
        // The keys are sorted, so a repeated key stands next to its twin. It would give two
        // columns with the same heading.
        for (std::size_t k = 1; k < keys.size(); ++k) {
            if (keys[k] == keys[k - 1]) return false;
        }
        std::vector<std::vector<InlineForm>> rows;
        rows.reserve(maps.size());
        std::vector<std::size_t> widths;
        for (const auto& key : keys) widths.push_back(codePointCount(key));
        for (const auto* map : maps) {
            const auto& entries = map->entries();
            if (entries.size() != keys.size()) return false;
            // Each map is sorted by itself, so maps that store the same keys in different orders
            // still match. With equal counts, the comparison column by column shows that the key
            // sets agree.
            const auto order = keyOrder(entries);
            std::vector<InlineForm> cells;
            for (std::size_t column = 0; column < keys.size(); ++column) {
                const auto& entry = entries[order[column]];
                if (entry.key() != keys[column] || !entry.comments().empty()) return false;
                // Cells are separated by blanks alone. An identifier @x followed by a cell 5 would
                // give @x 5, which is also how the value 5 with the annotation x is written. In
                // the last column no cell follows, so it may end that way.
                if (column + 1 < keys.size() && endsWithIdentifier(*entry.value())) return false;
                auto form = inlineForm(*entry.value());
                if (!form) return false;
                widths[column] = std::max(widths[column], form->width);
                cells.push_back(std::move(*form));
            }
            rows.push_back(std::move(cells));
        }
        // Used for the heading and the rows alike, so both get the same layout. It starts with the
        // line feed, which is why the opening bracket stands alone on its line.
        auto addRow = [&](auto cellText, auto cellWidth) {
            out.push_back('\n');
            indent(out, n + 2);
            out.push_back('|');
            for (std::size_t column = 0; column < keys.size(); ++column) {
                out.push_back(' ');
                out += cellText(column);
                // The last column is not padded, so no row gets trailing padding. The subtraction
                // cannot wrap, as widths holds the maximum of heading and cells: with heading id
                // and cells 7 and 120 the width is 3, and 7 is padded by two blanks.
                if (column + 1 < keys.size()) out.append(widths[column] - cellWidth(column), ' ');
            }
        };
        out.push_back('[');
        addRow([&](std::size_t c) -> const std::string& { return keys[c]; },
               [&](std::size_t c) { return codePointCount(keys[c]); });
        for (const auto& row : rows) {
            addRow([&](std::size_t c) -> const std::string& { return row[c].text; },
                   [&](std::size_t c) { return row[c].width; });
        }
        out.push_back('\n');
        indent(out, n);
        out.push_back(']');
        return true;
    }
};

}  // namespace

// The result has no line feed at its end, unlike that of formatDocument.
std::string formatValue(const VValue& value) {
    Writer writer;
    writer.renderAt(value, 0, true, 0);
    return std::move(writer.out);
}

std::string formatDocument(const VeltoDocument& document) {
    Writer writer;
    if (const auto& header = document.header()) {
        writer.out += "%velto " + std::to_string(header->version());
        if (header->label()) writer.out += " " + *header->label();
        writer.out.push_back('\n');
    }
    // The entries of a root map are written without braces and from indent 0; any other root is
    // written like a single value.
    if (const auto* map = document.root()->as<VMap>()) {
        writer.renderEntries(map->entries(), 0, 0);
    } else {
        writer.renderAt(*document.root(), 0, true, 0);
    }
    // An empty root map writes nothing. After a header the text already ends in a line feed and
    // gets no second one; without a header the result is a single line feed.
    if (writer.out.empty() || writer.out.back() != '\n') writer.out.push_back('\n');
    return std::move(writer.out);
}

}  // namespace velto
