/*
 * Builds a document from lexed tokens by recursive descent. One index moves forward through a
 * token vector that ends with eof, and the functions look at the current token, decide, and step
 * past it. Map entries, annotated values, sequences and table rows call one another, passing down
 * the level of the container they sit in, and that level is checked before each deeper container
 * is read. The first fault throws VeltoException with the line and column of the token concerned,
 * so no partial document is returned.
 */
#include <unordered_set>

#include "model/big_int.hpp"
#include "model/float_text.hpp"
#include "parser/lexer.hpp"
#include "velto/limits.hpp"
#include "velto/text.hpp"

namespace velto {
namespace {

using detail::Token;
using detail::TokenType;

// Tokens at which no value can start. Meeting one where a value is due means that the value is
// absent, which lets callers give a more exact message than "expected a value".
bool isBoundary(TokenType type) {
    return type == TokenType::separator || type == TokenType::comment || type == TokenType::rightBrace ||
           type == TokenType::rightBracket || type == TokenType::eof;
}

bool isSeparatorOrComment(TokenType type) { return type == TokenType::separator || type == TokenType::comment; }

std::string quoted(const std::string& key) { return "\"" + key + "\""; }

// Keys seen in one map or table header.
class KeySet {
public:
    // Returns false for a duplicate. The set keeps a view of the key, not a copy, so the string
    // passed in must outlive the set; both callers pass text owned by the parser's token vector.
    bool insert(const std::string& key) { return _keys.insert(key).second; }

private:
    std::unordered_set<std::string_view> _keys;
};

// Picks the type from the spelling: a trailing f gives a float, a point or exponent gives a
// decimal, anything else an integer. The text must not be empty, as its last character is read at
// once.
VValuePtr numberValue(const std::string& text) {
    if (text.back() == 'f') {
        return std::make_shared<VFloat>(detail::readDouble(std::string_view(text).substr(0, text.size() - 1)));
    }
    const std::size_t exponentAt = text.find_first_of("eE");
    const std::size_t pointAt = text.find('.');
    if (exponentAt == std::string::npos && pointAt == std::string::npos) {
        const bool negative = text[0] == '-';
        const std::size_t first = negative ? 1 : 0;
        // Eighteen digits reach at most 999999999999999999, which fits in 64 signed bits, so the
        // loop cannot overflow. Nineteen digits might not fit and go to the big integer below. The
        // sign is not counted.
        if (text.size() - first <= 18) {
            std::int64_t value = 0;
            for (std::size_t i = first; i < text.size(); ++i) value = value * 10 + (text[i] - '0');
            return std::make_shared<VInt>(negative ? -value : value);
        }
        return std::make_shared<VInt>(mpz_class(text, 10));
    }
    // Without an exponent exponentAt is npos, and substr then takes the whole text.
    const std::string_view number = std::string_view(text).substr(0, exponentAt);
    std::string digits;
    std::size_t fractionDigits = 0;
    if (pointAt != std::string::npos) {
        digits = std::string(number.substr(0, pointAt));
        // Joining the digits around the point keeps sign and trailing zeros: "-1.50" becomes
        // "-150" with two fraction digits, hence mantissa -150 and exponent -2, distinct from
        // -1.5.
        digits += number.substr(pointAt + 1);
        fractionDigits = number.size() - pointAt - 1;
    } else {
        digits = std::string(number);
    }
    // A big integer, since the written exponent may have more digits than a machine word can hold.
    mpz_class exponent = 0;
    if (exponentAt != std::string::npos) {
        std::string written(text.substr(exponentAt + 1));
        // GMP's string conversion accepts a leading minus but rejects a leading plus.
        if (written[0] == '+') written.erase(0, 1);
        exponent = mpz_class(written, 10);
    }
    // Each fraction digit moved into the mantissa lowers the exponent by one: 1.5e-7 has mantissa
    // 15 and exponent -7 - 1 = -8.
    exponent -= static_cast<unsigned long>(fractionDigits);
    return std::make_shared<VDecimal>(std::move(exponent), mpz_class(digits, 10));
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : _tokens(std::move(tokens)) {}

    VeltoDocument document() {
        std::optional<VeltoHeader> header;
        if (current().type == TokenType::header) {
            header = current().header;
            ++_i;
        }
        while (isSeparatorOrComment(current().type)) ++_i;
        // The root map is level 0 and has no braces, so the call returns at eof; a stray closing
        // brace is rejected there as an invalid key.
        auto entries = readEntries(false, 0);
        return VeltoDocument(std::move(header), std::make_shared<VMap>(std::move(entries)));
    }

private:
    // Not changed after construction. The functions hold references to tokens, and KeySet holds
    // views of their text, across recursive calls; resizing this vector during parsing would leave
    // them dangling.
    std::vector<Token> _tokens;
    // Index of the current token. The eof token is not stepped over, which keeps current() within
    // the vector.
    std::size_t _i = 0;

    const Token& current() const { return _tokens[_i]; }
    // Clamped to the last token, so looking ahead from eof yields eof again.
    const Token& next() const { return _tokens[std::min(_i + 1, _tokens.size() - 1)]; }

    // Failures are kept out of line so the recursive functions keep small frames.
    [[noreturn, gnu::noinline, gnu::cold]] static void fail(const char* message, const Token& at) {
        throw VeltoException(message, at.line, at.column);
    }
    [[noreturn, gnu::noinline, gnu::cold]] static void fail(const char* prefix, const std::string& middle,
                                                              const char* suffix, const Token& at) {
        throw VeltoException(prefix + middle + suffix, at.line, at.column);
    }
    // A bare word is read as an annotation, so a lone word such as pt in value position ends up
    // here, and the hint proposes the symbol :pt.
    [[noreturn, gnu::noinline, gnu::cold]] static void failAnnotation(const std::string& name, const Token& at) {
        fail("annotation ", quoted(name) + " has no value \xE2\x80\x94 did you mean " + quoted(":" + name), "?", at);
    }
    // A container opened at this token would sit at `depth`.
    static void checkDepth(std::size_t depth, const Token& at) {
        // A container exactly at the limit is accepted; the next level down is refused.
        if (depth > kMaxNestingDepth) fail(kNestingMessage, at);
    }
    void skipSeparatorsAndComments() {
        while (isSeparatorOrComment(current().type)) ++_i;
    }

    // Entries of the root (braces false) or of a map in braces; depth is the map's own level.
    std::vector<MapEntry> readEntries(bool braces, std::size_t depth) {
        std::vector<MapEntry> entries;
        KeySet keys;
        // Comments gathered since the previous entry, handed to the next key that follows.
        std::vector<std::string> comments;
        while (true) {
            while (isSeparatorOrComment(current().type)) {
                if (current().type == TokenType::comment) comments.push_back(current().text);
                ++_i;
            }
            // Stops in front of the closing brace without consuming it. Inside braces eof ends the
            // loop as well, and value() then reports the missing brace.
            if (current().type == TokenType::eof || (braces && current().type == TokenType::rightBrace)) break;
            const Token& key = current();
            if (key.type != TokenType::word && key.type != TokenType::string) {
                fail("expected a map key (bare word or string)", key);
            }
            // Keys are compared by their text, so the bare word a and the string "a" count as
            // duplicates.
            if (!keys.insert(key.text)) fail("duplicate key ", quoted(key.text), "", key);
            ++_i;
            auto value = annotatedValue(depth);
            entries.emplace_back(key.text, std::move(value), std::move(comments));
            // A moved-from vector has unspecified content; clearing it gives the next entry a
            // known empty start.
            comments.clear();
            const TokenType after = current().type;
            // Entries need something between them: "a 1 b 2" fails at b, while "{a 1}" passes
            // because the brace closes the last entry.
            if (!(isSeparatorOrComment(after) || after == TokenType::eof ||
                  (braces && after == TokenType::rightBrace))) {
                fail("expected a newline or comma after the key-value pair", current());
            }
        }
        return entries;
    }

    // An annotated value inside a container at level `depth`.
    VValuePtr annotatedValue(std::size_t depth) {
        // Collects leading words and identifiers as annotations, then reads the value they apply
        // to. In "@i pt 1" both @i and pt annotate 1.
        std::vector<Annotation> annotations;
        const Token& first = current();
        while (true) {
            const Token& token = current();
            if (token.type == TokenType::word) {
                // A word is an annotation whatever follows it, whereas an identifier is one just
                // when a value can follow. So in "pt @x" followed by a newline, @x is the value.
                annotations.push_back(SymbolAnnotation(token.text));
            } else if (token.type == TokenType::identifier && !isBoundary(next().type)) {
                annotations.push_back(IdentifierAnnotation(token.text));
            } else {
                break;
            }
            ++_i;
        }
        if (isBoundary(current().type)) {
            if (annotations.empty()) fail("expected a value", current());
            // The last annotation here is a word, because an identifier is taken as an annotation
            // only when no boundary comes next.
            failAnnotation(annotations.back().name(), current());
        }
        if (annotations.empty()) return value(depth);
        // The annotated wrapper counts as a level of its own, so the inner value sits one deeper.
        // A plain value adds none.
        checkDepth(depth + 1, first);
        auto inner = value(depth + 1);
        return std::make_shared<VAnnotated>(std::move(annotations), std::move(inner));
    }

    // Reads one value without annotations. Containers check the new level before recursing, which
    // bounds the stack; single tokens go to scalar().
    [[gnu::noinline]] VValuePtr value(std::size_t depth) {
        const Token& token = current();
        switch (token.type) {
            case TokenType::leftBrace: {
                checkDepth(depth + 1, token);
                ++_i;
                auto entries = readEntries(true, depth + 1);
                // readEntries() returns at a closing brace or at eof, so a failure here means that
                // the input ended early.
                if (current().type != TokenType::rightBrace) fail("expected '}'", current());
                ++_i;
                return std::make_shared<VMap>(std::move(entries));
            }
            case TokenType::leftBracket:
                checkDepth(depth + 1, token);
                ++_i;
                return sequence(depth + 1);
            case TokenType::extension: {
                if (isBoundary(next().type)) fail("extension !", token.text, " needs a value", token);
                checkDepth(depth + 1, token);
                ++_i;
                // The payload may carry annotations of its own, as in "!ext pt 1".
                auto inner = annotatedValue(depth + 1);
                return std::make_shared<VExtension>(token.text, std::move(inner));
            }
            default: return scalar(token);
        }
    }

    // Every value that is one token.
    [[gnu::noinline]] VValuePtr scalar(const Token& token) {
        switch (token.type) {
            case TokenType::string: ++_i; return std::make_shared<VText>(token.text);
            case TokenType::timestamp: ++_i; return std::make_shared<VTimestamp>(token.text);
            case TokenType::symbol: ++_i; return std::make_shared<VSymbol>(token.text);
            case TokenType::identifier: ++_i; return std::make_shared<VIdentifier>(token.text);
            case TokenType::reference: ++_i; return std::make_shared<VReference>(token.text);
            case TokenType::hash: ++_i; return std::make_shared<VHash>(token.text, token.bytes);
            case TokenType::bytes: ++_i; return std::make_shared<VBytes>(token.bytes);
            case TokenType::number: ++_i; return numberValue(token.text);
            case TokenType::trueLiteral: ++_i; return VBool::of(true);
            case TokenType::falseLiteral: ++_i; return VBool::of(false);
            case TokenType::nullLiteral: ++_i; return VNull::instance();
            case TokenType::nan: ++_i; return std::make_shared<VFloat>(std::numeric_limits<double>::quiet_NaN());
            case TokenType::inf: ++_i; return std::make_shared<VFloat>(std::numeric_limits<double>::infinity());
            case TokenType::negativeInf:
                ++_i;
                return std::make_shared<VFloat>(-std::numeric_limits<double>::infinity());
            // Reached by tokens that neither begin a container nor form a value, such as a pipe
            // outside a table header or row start.
            default: fail("expected a value", token);
        }
    }

    // After "["; depth is the sequence's own level.
    [[gnu::noinline]] VValuePtr sequence(std::size_t depth) {
        skipSeparatorsAndComments();
        // A pipe as the first token after the bracket, separators and comments aside, turns the
        // sequence into a table.
        if (current().type == TokenType::pipe) return table(depth);
        std::vector<VValuePtr> items;
        while (true) {
            if (current().type == TokenType::rightBracket) {
                ++_i;
                break;
            }
            if (current().type == TokenType::eof) fail("unterminated sequence; expected ']'", current());
            items.push_back(annotatedValue(depth));
            const TokenType after = current().type;
            if (!isSeparatorOrComment(after) && after != TokenType::rightBracket) {
                fail("expected a newline or comma between sequence values", current());
            }
            // Runs of separators collapse here, so a trailing comma before the bracket adds no
            // item. Comments between items are not kept.
            skipSeparatorsAndComments();
        }
        return std::make_shared<VSeq>(std::move(items));
    }

    // Reads a header of keys, then rows of cells, into a sequence of maps: header "a b" with row
    // "1 2" gives the same tree as [{a 1, b 2}].
    [[gnu::noinline]] VValuePtr table(std::size_t depth) {
        ++_i;  // the "|"
        std::vector<std::string> keys;
        KeySet seen;
        // The header ends at the first separator or comment. A bracket or eof before that is
        // rejected as an invalid key.
        while (!isSeparatorOrComment(current().type)) {
            const Token& key = current();
            if (key.type != TokenType::word && key.type != TokenType::string) {
                fail("table headers must be bare or quoted keys", key);
            }
            if (!seen.insert(key.text)) fail("duplicate table key ", quoted(key.text), "", key);
            keys.push_back(key.text);
            ++_i;
        }
        if (keys.empty()) fail("table header needs at least one column", current());
        skipSeparatorsAndComments();
        const std::string cellCount = std::to_string(keys.size());
        std::vector<VValuePtr> rows;
        while (true) {
            if (current().type == TokenType::rightBracket) {
                ++_i;
                break;
            }
            if (current().type != TokenType::pipe) fail("expected '|' at the start of a table row", current());
            // The row's map has no brace of its own but still counts as a level below the table,
            // as it would when written out.
            checkDepth(depth + 1, current());
            ++_i;
            std::vector<MapEntry> entries;
            entries.reserve(keys.size());
            for (const auto& key : keys) {
                // Checked before each cell so that a short row is reported by its column count. A
                // cell includes its annotations, so "pt 12" fills one column.
                if (isBoundary(current().type)) fail("table row has fewer than ", cellCount, " cells", current());
                entries.emplace_back(key, annotatedValue(depth + 1));
            }
            // The last row also needs a separator or comment before the closing bracket.
            if (!isSeparatorOrComment(current().type)) {
                fail("table row has more than ", cellCount, " cells", current());
            }
            rows.push_back(std::make_shared<VMap>(std::move(entries)));
            skipSeparatorsAndComments();
        }
        return std::make_shared<VSeq>(std::move(rows));
    }
};

}  // namespace

// The whole text is lexed before parsing starts, so a lexical fault late in the text is raised
// ahead of a syntax fault near its beginning.
VeltoDocument parse(std::string_view text) { return Parser(detail::lex(text)).document(); }

}  // namespace velto
