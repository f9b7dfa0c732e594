/*
 * Turns a text into a flat list of tokens with their positions, closed by an eof token, or throws
 * VeltoException at the first error. The text is decoded to code points first, so offsets and
 * columns count characters, not bytes. run() notes where a token starts and calls step(), which
 * picks a reader from the next characters; the readers move on through advance(), which keeps line
 * and column in step, and add their result through emit(). Brackets are not matched here, and
 * numbers stay text.
 */
#include "parser/lexer.hpp"

#include "model/big_int.hpp"
#include "model/unicode.hpp"
#include "velto/exception.hpp"

namespace velto::detail {
namespace {

// Returned past the end of the text; it equals no character and belongs to no character class, so
// lookahead needs no bounds checks of its own.
constexpr char32_t kEnd = 0xFFFFFFFF;
bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char32_t c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// c must already have passed isHexDigit: anything that is not a digit or a to f is taken for A to
// F.
int hexValue(char32_t c) {
    if (isAsciiDigit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return static_cast<int>(c - 'A' + 10);
}

// Empty input gives an empty byte string, not a failure; an odd count or a foreign character gives
// nullopt.
std::optional<Bytes> decodeHex(std::u32string_view digits) {
    if (digits.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (!isHexDigit(digits[i]) || !isHexDigit(digits[i + 1])) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hexValue(digits[i]) * 16 + hexValue(digits[i + 1])));
    }
    return out;
}

int base64Value(char32_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
    if (isAsciiDigit(c)) return static_cast<int>(c - '0' + 52);
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Base64 with its "=" fill, standard or URL-safe alphabet (mixing allowed).
std::optional<Bytes> decodeBase64(std::u32string_view data) {
    if (data.size() % 4 != 0) return std::nullopt;
    // At most two '=' count as fill; a third one, or one further forward, stays in the data and is
    // refused by base64Value.
    std::size_t fill = 0;
    while (fill < 2 && fill < data.size() && data[data.size() - 1 - fill] == '=') ++fill;
    Bytes out;
    out.reserve(data.size() / 4 * 3);
    const std::size_t significant = data.size() - fill;
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < significant; ++i) {
        const int v = base64Value(data[i]);
        if (v < 0) return std::nullopt;
        // Each character adds 6 bits and a byte leaves as soon as 8 are waiting. "TWE=" brings 19,
        // 22 and 4: after two characters 1238 >> 4 gives 77 ('M'), after the third the low byte is
        // 97 ('a'), and the 2 bits left over are dropped. Old bits run off the top of the
        // accumulator, which does no harm because only the lowest ones are read.
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
        }
    }
    return out;
}

// "\u0001"-style JSON quoting of one character.
std::string jsonQuoted(char32_t c) {
    std::string out = "\"";
    if (c == 0x08) {
        out += "\\b";
    } else if (c == 0x0C) {
        out += "\\f";
    } else if (c < 0x20) {
        static const char* hex = "0123456789abcdef";
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    } else {
        appendUtf8(out, c);
    }
    out += "\"";
    return out;
}

// Dart-style integer reading of a header version: trimmed, optional sign, decimal or 0x hex.
std::optional<std::int64_t> readVersion(std::u32string_view word) {
    // header() splits words at spaces and tabs only, so on a line ending in CR LF the version
    // arrives as "1\r" and is trimmed here.
    auto isTrim = [](char32_t c) { return isWhiteSpace(c) || c == 0x85; };
    while (!word.empty() && isTrim(word.front())) word.remove_prefix(1);
    while (!word.empty() && isTrim(word.back())) word.remove_suffix(1);
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    int base = 10;
    // Needs a digit after the prefix: a bare "0x" stays decimal and fails on the 'x'. "0x1F" gives
    // 31.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    // The limit of 64 digits counts leading zeros and bounds the work of the big-integer parse.
    if (word.empty() || word.size() > 64) return std::nullopt;
    std::string digits;
    for (char32_t c : word) {
        // Digits are checked first because the mpz_class constructor throws its own exception on
        // text it cannot read.
        if (base == 10 ? !isAsciiDigit(c) : !isHexDigit(c)) return std::nullopt;
        digits.push_back(static_cast<char>(c));
    }
    mpz_class value(digits, base);
    if (negative) value = -value;
    return toInt64(value);
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : _s(decodeUtf8(text)) {
        // A leading byte order mark is passed without moving the column, so the first visible
        // character is still at column 1.
        if (!_s.empty() && _s[0] == 0xFEFF) _i = 1;
    }

    std::vector<Token> run() {
        while (true) {
            // Taken before every step, so readers can move on freely and still emit or fail at the
            // token's start; a step over a blank emits nothing and the position is simply taken
            // again.
            _tokenLine = _line;
            _tokenColumn = _column;
            if (_i >= _s.size()) {
                emit(TokenType::eof);
                // The token list is moved out, so a Lexer can be run only once.
                return std::move(_tokens);
            }
            step(_s[_i]);
        }
    }

private:
    std::u32string _s;
    std::size_t _i = 0;
    std::size_t _line = 1;
    std::size_t _column = 1;
    // True until the first token. Blanks leave it alone, but a newline or a comment is a token, so
    // a header must come before either.
    bool _atStart = true;
    std::size_t _tokenLine = 1;
    std::size_t _tokenColumn = 1;
    std::vector<Token> _tokens;

    char32_t at(std::size_t k) const { return k < _s.size() ? _s[k] : kEnd; }
    char32_t current() const { return at(_i); }
    bool continuesWith(std::u32string_view prefix) const {
        // Needs _i within the text, as compare throws beyond it; step() is only called while a
        // character is left.
        return _s.compare(_i, prefix.size(), prefix) == 0 && _i + prefix.size() <= _s.size();
    }

    void advance() {
        // Only '\n' starts a new line; '\r' takes up a column like any other character.
        if (_s[_i] == '\n') {
            ++_line;
            _column = 1;
        } else {
            ++_column;
        }
        ++_i;
    }
    void advance(std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) advance();
    }

    // Reports at the start of the current token; readers that know a better place use the overload
    // with a position.
    [[noreturn]] void fail(std::string message) const { fail(std::move(message), _tokenLine, _tokenColumn); }
    [[noreturn]] static void fail(std::string message, std::size_t line, std::size_t column) {
        throw VeltoException(std::move(message), line, column);
    }

    Token& emit(TokenType type) {
        // The returned reference lasts only until the next emit, which may move the vector's
        // storage.
        _tokens.push_back(Token{type, _tokenLine, _tokenColumn, {}, {}, {}});
        _atStart = false;
        return _tokens.back();
    }
    void emitText(TokenType type, std::string text) { emit(type).text = std::move(text); }

    void step(char32_t c) {
        switch (c) {
            case ' ': case '\t': case '\r': advance(); return;
            // Each newline and each comma makes its own separator token, so runs of them are not
            // merged here.
            case '\n': case ',': advance(); emit(TokenType::separator); return;
            case '{': advance(); emit(TokenType::leftBrace); return;
            case '}': advance(); emit(TokenType::rightBrace); return;
            case '[': advance(); emit(TokenType::leftBracket); return;
            case ']': advance(); emit(TokenType::rightBracket); return;
            case '|': advance(); emit(TokenType::pipe); return;
            case '"': emitText(TokenType::string, readString()); return;
            case '%': header(); return;
            default: break;
        }
        // Both pairs must be tested before numbers and words, because '-' can begin either.
        if (continuesWith(U"--")) return comment();
        if (continuesWith(U"->")) return reference();
        switch (c) {
            case '@': emitText(TokenType::identifier, toUtf8(sigilName(false, _tokenLine, _tokenColumn))); return;
            case ':': return symbol();
            case '!': emitText(TokenType::extension, toUtf8(sigilName(false, _tokenLine, _tokenColumn))); return;
            case '#': return hash();
            case '~': return bytes();
            case '&': case '$': case '^': case '*': case '?': case '\\':
                fail("reserved sigil " + jsonQuoted(c));
            default: break;
        }
        if (continuesWith(U"-inf")) {
            // The character after decides: "-inf," is the literal, while "-info" goes on to be
            // read as a word.
            const char32_t after = at(_i + 4);
            if (after == kEnd || after == ',' || isWhiteSpace(after)) {
                advance(4);
                emit(TokenType::negativeInf);
                return;
            }
        }
        if (isAsciiDigit(c)) {
            // Tried before number(), since both start with a digit; a length of 0 means no
            // timestamp and falls through.
            if (const std::size_t length = timestampLength()) {
                // A view into _s, which does not change while lexing, so it stays valid after
                // advance().
                std::u32string_view text(_s.data() + _i, length);
                advance(length);
                emitText(TokenType::timestamp, toUtf8(text));
                return;
            }
            return number();
        }
        // '-' is also a word character, so the digit after it decides: "-5" is a number, "-x" a
        // word.
        if (c == '-' && isAsciiDigit(at(_i + 1))) return number();
        if (isWordChar(c)) return word();
        fail("unexpected character " + jsonQuoted(c));
    }

    std::u32string_view takeRun(bool withColonAndEquals) {
        const std::size_t begin = _i;
        while (_i < _s.size()) {
            const char32_t c = _s[_i];
            // ':' and '=' are taken only for hashes and bytes, which need the colon after the
            // algorithm or encoding and the '=' fill of base64.
            if (!(isWordChar(c) || (withColonAndEquals && (c == ':' || c == '=')))) break;
            advance();
        }
        return std::u32string_view(_s.data() + begin, _i - begin);
    }

    // Passes the sigil and takes its name; errors are reported at (line, column).
    std::u32string_view sigilName(bool withColonAndEquals, std::size_t line, std::size_t column) {
        const char32_t sigil = current();
        advance();
        // The sigil itself is not part of the name. An empty run, as in "@ x", is an error, so
        // callers always get at least one character.
        const auto name = takeRun(withColonAndEquals);
        if (name.empty()) {
            std::string message;
            appendUtf8(message, sigil);
            fail(message + " must be followed by a name", line, column);
        }
        return name;
    }

    void word() {
        const auto run = takeRun(false);
        // The whole run must match, case included: "trueish" and "True" are plain words.
        if (run == U"true") emit(TokenType::trueLiteral);
        else if (run == U"false") emit(TokenType::falseLiteral);
        else if (run == U"null") emit(TokenType::nullLiteral);
        else if (run == U"nan") emit(TokenType::nan);
        else if (run == U"inf") emit(TokenType::inf);
        else emitText(TokenType::word, toUtf8(run));
    }

    void reference() {
        advance(2);
        while (current() == ' ' || current() == '\t') advance();
        if (current() != '@') fail("reference must be written -> @name");
        emitText(TokenType::reference, toUtf8(sigilName(false, _tokenLine, _tokenColumn)));
    }

    void symbol() {
        // The quoted form is not checked for reserved words, so :"true" is the way to write a
        // symbol with that name.
        if (at(_i + 1) == '"') {
            advance();
            emitText(TokenType::symbol, readString());
            return;
        }
        const auto name = sigilName(false, _tokenLine, _tokenColumn);
        if (isReservedWord(name)) {
            const std::string word = toUtf8(name);
            fail("\":" + word + "\" is a symbol named \"" + word + "\", not the literal \xE2\x80\x94 write " + word);
        }
        emitText(TokenType::symbol, toUtf8(name));
    }

    void hash() {
        const auto name = sigilName(true, _tokenLine, _tokenColumn);
        const std::size_t colon = name.find(U':');
        // Splits at the first colon and refuses an empty algorithm. "#x:0aff" gives text "x" and
        // the bytes 0A FF; a second colon would land in the digest and fail as a hex digit.
        if (colon == std::u32string_view::npos || colon == 0) fail("hash must be written #algorithm:hex");
        auto digest = decodeHex(name.substr(colon + 1));
        if (!digest) fail("hash digest must contain an even number of hexadecimal digits");
        // Emitted only after the checks have passed, and filled before another emit could
        // invalidate the reference.
        Token& token = emit(TokenType::hash);
        token.text = toUtf8(name.substr(0, colon));
        token.bytes = std::move(*digest);
    }

    void bytes() {
        const auto name = sigilName(true, _tokenLine, _tokenColumn);
        const std::size_t colon = name.find(U':');
        if (colon == std::u32string_view::npos) fail("bytes must be written ~hex:data or ~b64:data");
        const auto encoding = name.substr(0, colon);
        const auto data = name.substr(colon + 1);
        std::optional<Bytes> decoded;
        // The encoding names are compared exactly, so "HEX" is unknown.
        if (encoding == U"hex") {
            decoded = decodeHex(data);
            if (!decoded) fail("hex bytes need an even number of hexadecimal digits");
        } else if (encoding == U"b64") {
            decoded = decodeBase64(data);
            if (!decoded) fail("invalid base64 byte string");
        } else {
            fail("unknown byte encoding \"" + toUtf8(encoding) + "\"; use hex or b64");
        }
        emit(TokenType::bytes).bytes = std::move(*decoded);
    }

    void comment() {
        advance(2);
        // Drops just one space after the dashes, so deeper indentation inside a comment is kept.
        if (current() == ' ') advance();
        const std::size_t begin = _i;
        while (_i < _s.size() && _s[_i] != '\n') advance();
        // Trimming backwards also removes the '\r' of a CR LF ending. The newline itself is not
        // consumed and becomes a separator token next.
        std::size_t end = _i;
        while (end > begin && isTrimmedSpace(_s[end - 1])) --end;
        emitText(TokenType::comment, toUtf8(std::u32string_view(_s.data() + begin, end - begin)));
    }

    void header() {
        if (!_atStart) fail("the %velto header is only valid at the start of a document");
        const std::size_t begin = _i;
        while (_i < _s.size() && _s[_i] != '\n') advance();
        const std::u32string_view text(_s.data() + begin, _i - begin);
        // Words split at every run of blanks; a run at the end leaves an empty last word.
        std::vector<std::u32string_view> words;
        std::size_t start = 0;
        while (true) {
            std::size_t k = start;
            while (k < text.size() && text[k] != ' ' && text[k] != '\t') ++k;
            // "%velto 1 draft" gives the three words "%velto", "1" and "draft"; words[0] exists
            // even for an empty text, so it can be read without a check.
            words.push_back(text.substr(start, k - start));
            if (k == text.size()) break;
            while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
            start = k;
        }
        if (words[0] != U"%velto") fail("expected %velto header");
        std::optional<std::int64_t> version;
        if (words.size() >= 2) version = readVersion(words[1]);
        // Covers an absent version, one that readVersion cannot read and a negative one with the
        // same message.
        if (!version || *version < 0) fail("header needs a non-negative integer version");
        if (words.size() > 3) fail("header accepts at most one label");
        std::optional<std::string> label;
        if (words.size() == 3) label = toUtf8(words[2]);
        emit(TokenType::header).header = VeltoHeader(*version, std::move(label));
    }

    std::string readString() {
        // Kept apart from the token's start because a quoted symbol begins one character earlier,
        // at its colon.
        const std::size_t quoteLine = _line, quoteColumn = _column;
        advance();
        std::string content;
        while (true) {
            // Points at the opening quote: strings may span lines, so the end of the text could be
            // far from the cause.
            if (_i >= _s.size()) fail("unterminated string", quoteLine, quoteColumn);
            const char32_t c = _s[_i];
            if (c == '"') {
                advance();
                return content;
            }
            if (c == '\\') {
                // An unknown escape is reported at its backslash, not at the start of the string.
                const std::size_t line = _line, column = _column;
                advance();
                if (_i >= _s.size()) fail("unterminated string escape", quoteLine, quoteColumn);
                const char32_t e = _s[_i];
                switch (e) {
                    case 'n': content.push_back('\n'); break;
                    case 't': content.push_back('\t'); break;
                    case 'r': content.push_back('\r'); break;
                    case '"': content.push_back('"'); break;
                    case '\\': content.push_back('\\'); break;
                    default: {
                        std::string message = "unknown string escape \\";
                        appendUtf8(message, e);
                        fail(message, line, column);
                    }
                }
                advance();
                continue;
            }
            appendUtf8(content, c);
            advance();
        }
    }

    bool digitsAt(std::size_t k, std::size_t count) const {
        for (std::size_t d = 0; d < count; ++d) {
            // at() gives kEnd past the text, which is no digit, so a short text just answers
            // false.
            if (!isAsciiDigit(at(k + d))) return false;
        }
        return true;
    }

    // Length of the timestamp at the offset, or 0 when none starts here.
    std::size_t timestampLength() const {
        std::size_t k = _i;
        // Only the shape is checked, not the ranges: month 13 passes. Year and month are required,
        // and k then grows over each optional part that is complete: day, time, seconds, fraction,
        // zone. "2024-05-06T07:08Z" adds up to 7 + 3 + 6 + 1 = 17.
        if (!digitsAt(k, 4) || at(k + 4) != '-' || !digitsAt(k + 5, 2)) return 0;
        k += 7;
        if (at(k) == '-' && digitsAt(k + 1, 2)) {
            k += 3;
            const char32_t t = at(k);
            // A space may join date and time, but only when a full hh:mm follows; otherwise the
            // timestamp ends after the day.
            if ((t == 'T' || t == ' ') && digitsAt(k + 1, 2) && at(k + 3) == ':' && digitsAt(k + 4, 2)) {
                k += 6;
                if (at(k) == ':' && digitsAt(k + 1, 2)) {
                    k += 3;
                    // A point without a digit is not taken, so it is still there as the next
                    // character and the boundary test below refuses the whole.
                    if (at(k) == '.' && isAsciiDigit(at(k + 1))) {
                        k += 1;
                        while (isAsciiDigit(at(k))) ++k;
                    }
                }
                const char32_t z = at(k);
                if (z == 'Z') {
                    // A zone can follow only a time, so "2024-05-06Z" is refused by the boundary
                    // test.
                    k += 1;
                } else if ((z == '+' || z == '-') && digitsAt(k + 1, 2) && at(k + 3) == ':' && digitsAt(k + 4, 2)) {
                    k += 6;
                }
            }
        }
        const char32_t next = at(k);
        // An unfinished part leaves its characters here: "2024-05-6" stops at the second '-' and
        // returns 0, and number() then rejects it.
        if (next != kEnd && !isWhiteSpace(next) && next != ',' && next != '}' && next != ']' && next != '|') return 0;
        return k - _i;
    }

    static bool validNumber(std::u32string_view run) {
        bool hasF = false;
        if (!run.empty() && run.back() == 'f') {
            // The 'f' is cut off first and judged at the end: "1.5f" and "1e5f" are valid, "1f" is
            // not, because the suffix needs a point or an exponent.
            hasF = true;
            run.remove_suffix(1);
        }
        std::size_t k = 0;
        if (k < run.size() && run[k] == '-') ++k;
        // Moves k over a run of digits and fails on an empty one, which is what rules out "1." and
        // "1e".
        auto digits = [&] {
            const std::size_t begin = k;
            while (k < run.size() && isAsciiDigit(run[k])) ++k;
            return k > begin;
        };
        if (!digits()) return false;
        bool pointOrExponent = false;
        if (k < run.size() && run[k] == '.') {
            ++k;
            if (!digits()) return false;
            pointOrExponent = true;
        }
        if (k < run.size() && (run[k] == 'e' || run[k] == 'E')) {
            ++k;
            if (k < run.size() && (run[k] == '+' || run[k] == '-')) ++k;
            if (!digits()) return false;
            pointOrExponent = true;
        }
        // Everything must have been used up, so "1.2.3" fails at its second point.
        return k == run.size() && (!hasF || pointOrExponent);
    }

    void number() {
        const std::size_t begin = _i;
        while (_i < _s.size()) {
            const char32_t c = _s[_i];
            // Reads up to a blank or structural character instead of stopping at the first
            // non-digit, so "12abc" is one faulty number, not 12 followed by a word.
            if (isWhiteSpace(c) || c == ',' || c == '{' || c == '}' || c == '[' || c == ']' || c == '|') break;
            advance();
        }
        const std::u32string_view run(_s.data() + begin, _i - begin);
        if (!validNumber(run)) fail("\"" + toUtf8(run) + "\" is not a valid number or word");
        // The text goes on as written, with sign, exponent and any 'f' suffix; nothing is
        // converted here.
        emitText(TokenType::number, toUtf8(run));
    }
};

}  // namespace

// The result ends with an eof token even for empty text, so a reader of the list can rely on
// finding one.
std::vector<Token> lex(std::string_view text) { return Lexer(text).run(); }

}  // namespace velto::detail
