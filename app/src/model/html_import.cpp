/*
 * Turns HTML text into a note body in one forward pass, without building a tree of elements. The
 * converter reads one tag, comment or stretch of text at a time: text becomes pending runs, and
 * tags that bound a block flush those runs as a paragraph, heading, list item or code block. A
 * finished block goes to the innermost open list, else to the innermost open section, else to the
 * top level. Lists and sections still open at the end are closed there. Character references are
 * decoded in text and in link targets.
 */
#include "model/html_import.hpp"

#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "core/text.hpp"
#include "model/note_body.hpp"
#include "programs/runtime/wtf8.hpp"

namespace oskel {

using namespace hollet;

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

/// Longest text of digits that still reads as a code point.
constexpr std::size_t kMaxReferenceDigits = 8;

/// The character a numeric reference names: none to keep it as written, U+0000 to drop it.
std::optional<char32_t> numericReference(std::string_view digits, int base) {
    // Leading zeros do not count towards the length limit, but the last digit is kept, so a lone 0
    // still parses. For 0000000041 in base 16 the loop leaves 41, which gives U+0041.
    std::size_t start = 0;
    while (start + 1 < digits.size() && digits[start] == '0') ++start;
    if (digits.size() - start > kMaxReferenceDigits) return std::nullopt;
    // Eight digits give at most 0xFFFFFFFF, which fits even a 32-bit unsigned long, so stoul
    // cannot overflow. The callers pass at least one digit.
    const unsigned long value = std::stoul(std::string(digits.substr(start)), nullptr, base);
    if (value > 0x10FFFF) return std::nullopt;
    return static_cast<char32_t>(value);
}

bool isWhiteAt(std::string_view text, std::size_t at, std::size_t& next) {
    next = at;
    return at < text.size() && isSpaceClass(nextCodePoint(text, next));
}

/// The first href="..." (any case, blanks around "=", either quote mark) in a tag's attribute text.
std::optional<std::string> linkTarget(std::string_view attributes) {
    // A candidate that fails at a later check only moves the search on by one character. In href
    // href="x" the first word has no equals sign after it, and the second gives x.
    for (std::size_t i = 0; i + 4 <= attributes.size(); ++i) {
        bool href = true;
        for (std::size_t k = 0; k < 4; ++k) {
            href = href && std::tolower(static_cast<unsigned char>(attributes[i + k])) == "href"[k];
        }
        if (!href) continue;
        std::size_t at = i + 4;
        std::size_t next = 0;
        while (isWhiteAt(attributes, at, next)) at = next;
        if (at >= attributes.size() || attributes[at] != '=') continue;
        ++at;
        while (isWhiteAt(attributes, at, next)) at = next;
        if (at >= attributes.size() || (attributes[at] != '"' && attributes[at] != '\'')) continue;
        const std::size_t start = ++at;
        while (at < attributes.size() && attributes[at] != '"' && attributes[at] != '\'') ++at;
        if (at >= attributes.size()) continue;
        return std::string(attributes.substr(start, at - start));
    }
    return std::nullopt;
}

// Turns each stretch of white space into one blank, also at both ends: the blank before an inline
// tag survives, so the words on either side of the tag stay apart.
std::string collapseSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inSpace = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = nextCodePoint(text, at);
        if (isSpaceClass(c)) {
            if (!inSpace) out += ' ';
            inSpace = true;
        } else {
            out.append(text.substr(start, at - start));
            inSpace = false;
        }
    }
    return out;
}

// Wraps a block in the identifier b plus its count, such as b3. emit raises the count each time,
// so no two blocks of one conversion share an identifier.
VValue identified(VValue block, std::size_t count) {
    std::string id = "b";
    id += std::to_string(count);
    return VAnnotated({IdentifierAnnotation(std::move(id))}, std::move(block));
}

// Holds the state of one conversion: the pending runs, the kind the next flush gives them, the
// formatting depths and the stacks of open lists and sections. It keeps only a view of the source,
// which must outlive it.
class HtmlConversion {
public:
    explicit HtmlConversion(std::string_view source) : _source(source) {}

    // Call it once, since it moves the blocks out. Lists are closed before sections because emit
    // prefers an open list: a section closed first would end up as an item of that list.
    NoteBody body() {
        std::size_t at = 0;
        while (at < _source.size()) at = step(at);
        flush();
        while (!_lists.empty()) closeList();
        while (!_sections.empty()) closeSection();
        return NoteBody::of(std::move(_blocks), _numbered);
    }

private:
    struct OpenList {
        bool ordered;
        std::vector<VValue> items;
    };
    struct OpenSection {
        int level;
        std::vector<VValue> blocks;
    };

    /// Reads one token at `at`; gives the position after it.
    std::size_t step(std::size_t at) {
        if (_source[at] != '<') {
            const std::size_t end = std::min(_source.find('<', at), _source.size());
            text(replaceCharacterReferences(_source.substr(at, end - at)));
            return end;
        }
        std::size_t i = at + 1;
        const bool closing = i < _source.size() && _source[i] == '/';
        if (closing) ++i;
        if (i < _source.size() && isAsciiLetter(_source[i])) {
            const std::size_t nameStart = i;
            while (i < _source.size() && (isAsciiLetter(_source[i]) || isAsciiDigit(_source[i]))) ++i;
            const std::size_t close = _source.find('>', i);
            if (close != std::string_view::npos) {
                std::string name(_source.substr(nameStart, i - nameStart));
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (closing) {
                    closeTag(name);
                } else {
                    openTag(name, _source.substr(i, close - i));
                }
                return close + 1;
            }
        }
        // A comment is skipped whole, with the tags inside it. One that is never ended loses only
        // its opening bracket, and what follows is read as text.
        if (_source.substr(at, 4) == "<!--") {
            const std::size_t end = _source.find("-->", at + 4);
            if (end != std::string_view::npos) return end + 3;
        }
        return at + 1;
    }

    static int headingLevel(const std::string& name) {
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return name[1] - '0';
        return 0;
    }

    // A tag that bounds a block flushes first and sets the kind after, because flush gives the
    // pending runs the old kind and then resets it to paragraph. Tags not named here have no
    // effect, while the text inside them is still read.
    void openTag(const std::string& name, std::string_view attributes) {
        if (name == "p" || name == "div" || name == "blockquote") {
            flush();
        } else if (const int level = headingLevel(name)) {
            flush();
            _kind = "heading";
            _level = level;
        } else if (name == "li") {
            flush();
            _kind = "item";
        } else if (name == "ul" || name == "ol") {
            flush();
            if (name == "ol") _numbered = true;
            if (_lists.size() < kHtmlListDepthLimit) _lists.push_back({name == "ol", {}});
        } else if (name == "pre") {
            flush();
            ++_pre;
            _kind = "code";
        } else if (name == "br") {
            if (_pre > 0) {
                text("\n");
            } else {
                addRun(VMap({{"kind", VSymbol("break")}}));
            }
        } else if (name == "b" || name == "strong") {
            // A depth rather than a flag: in nested b and strong tags, closing the inner one
            // leaves the rest of the outer one bold. flush does not reset it, so formatting can
            // span blocks.
            ++_bold;
        } else if (name == "i" || name == "em") {
            ++_italic;
        } else if (name == "code") {
            if (_pre == 0) ++_code;
        } else if (name == "a") {
            const std::optional<std::string> target = linkTarget(attributes);
            // While a link is open, addRun gathers its runs apart, so that closeTag can wrap them
            // in one link run.
            if (target && !target->empty()) {
                _link = replaceCharacterReferences(*target);
                _linkRuns.clear();
            }
        }
    }

    // Closing tags need no matching opening tag: depths stop at zero, and a list is closed only if
    // one is open. The end of a heading only flushes its name; the section stays open for the
    // blocks that follow.
    void closeTag(const std::string& name) {
        if (name == "p" || name == "div" || name == "blockquote" || name == "li" || headingLevel(name) != 0) {
            flush();
        } else if (name == "ul" || name == "ol") {
            flush();
            if (!_lists.empty()) closeList();
        } else if (name == "pre") {
            flush();
            if (_pre > 0) --_pre;
        } else if (name == "b" || name == "strong") {
            if (_bold > 0) --_bold;
        } else if (name == "i" || name == "em") {
            if (_italic > 0) --_italic;
        } else if (name == "code") {
            if (_code > 0) --_code;
        } else if (name == "a") {
            if (!_link) return;
            const std::string target = *_link;
            std::vector<VValue> runs = std::move(_linkRuns);
            _link.reset();
            _linkRuns.clear();
            if (!runs.empty()) {
                _runs.push_back(VMap({{"kind", VSymbol("link")}, {"to", VText(target)}, {"content", VSeq(std::move(runs))}}));
            }
        }
    }

    void addRun(VValue run) { (_link ? _linkRuns : _runs).push_back(std::move(run)); }

    void text(const std::string& piece) {
        if (_pre > 0) {
            addRun(VText(piece));
            return;
        }
        std::string collapsed = collapseSpaces(piece);
        if (collapsed.empty()) return;
        if (_bold == 0 && _italic == 0 && _code == 0) {
            addRun(VText(std::move(collapsed)));
            return;
        }
        std::vector<VEntry> format;
        if (_bold > 0) format.push_back({"weight", VInt(700)});
        if (_italic > 0) format.push_back({"slant", VSymbol("italic")});
        if (_code > 0) format.push_back({"family", VSymbol("mono")});
        addRun(VMap({{"kind", VSymbol("text")}, {"text", VText(std::move(collapsed))}, {"format", VMap(std::move(format))}}));
    }

    // True only for plain text runs of white space; a break, a link or a formatted run keeps the
    // block from being dropped.
    static bool allBlank(const std::vector<VValue>& runs) {
        for (const VValue& run : runs) {
            const VText* t = run.as<VText>();
            if (t == nullptr || !isBlank(t->value())) return false;
        }
        return true;
    }

    // Ends the pending block and files its runs under the current kind. White space between two
    // block tags arrives here as a single blank run and is dropped, while code keeps its blanks.
    void flush() {
        const std::string kind = _kind;
        _kind = "paragraph";
        if (_runs.empty() || (kind != "code" && allBlank(_runs))) {
            _runs.clear();
            return;
        }
        std::vector<VValue> runs = std::move(_runs);
        _runs.clear();
        // A heading ends the open sections of its own or a deeper level: an h2 after an h1 and an
        // h2 closes the first h2 and stays under the h1. Its name waits in _headingNames under the
        // section's index until closeSection.
        if (kind == "heading") {
            while (!_sections.empty() && _sections.back().level >= _level) closeSection();
            _sections.push_back({_level, {}});
            _headingNames[_sections.size() - 1] = std::move(runs);
        } else if (kind == "item") {
            if (runs.size() == 1 && runs[0].as<VText>() != nullptr) {
                emit(runs[0], false);
            } else {
                emit(VSeq(std::move(runs)), false);
            }
        } else if (kind == "code") {
            std::string joined;
            for (const VValue& run : runs) {
                if (const VText* t = run.as<VText>()) joined += t->value();
            }
            std::vector<VValue> lines;
            std::size_t start = 0;
            while (true) {
                const std::size_t end = joined.find('\n', start);
                lines.push_back(VText(joined.substr(start, end == std::string::npos ? std::string::npos : end - start)));
                if (end == std::string::npos) break;
                start = end + 1;
            }
            emit(VMap({{"block", VSymbol("code")}, {"lines", VSeq(std::move(lines))}}), true);
        } else {
            emit(VMap({{"block", VSymbol("paragraph")}, {"content", VSeq(std::move(runs))}}), true);
        }
    }

    // Blocks are numbered as they are finished, so a container comes after its content: a heading
    // followed by one paragraph gives the paragraph b1 and the section b2. List items that are
    // only runs get no identifier.
    void emit(VValue value, bool isBlock) {
        if (isBlock) value = identified(std::move(value), ++_blockCount);
        if (!_lists.empty()) {
            _lists.back().items.push_back(std::move(value));
        } else if (!_sections.empty()) {
            _sections.back().blocks.push_back(std::move(value));
        } else {
            _blocks.push_back(std::move(value));
        }
    }

    // The list leaves the stack before emit runs, so it lands in the list or section around it and
    // not in itself. A list without items is dropped.
    void closeList() {
        OpenList list = std::move(_lists.back());
        _lists.pop_back();
        if (list.items.empty()) return;
        std::vector<VEntry> entries{{"block", VSymbol("list")}};
        if (list.ordered) entries.push_back({"numbering", VReference("numbering.numbered")});
        entries.push_back({"children", VSeq(std::move(list.items))});
        emit(VMap(std::move(entries)), true);
    }

    void closeSection() {
        OpenSection section = std::move(_sections.back());
        _sections.pop_back();
        std::vector<VValue> name;
        // After the pop, the stack size is the index this section had, which is the key flush
        // stored its name under.
        if (auto found = _headingNames.find(_sections.size()); found != _headingNames.end()) {
            name = std::move(found->second);
            _headingNames.erase(found);
        }
        emit(VMap({{"block", VSymbol("section")}, {"name", VSeq(std::move(name))}, {"children", VSeq(std::move(section.blocks))}}),
             true);
    }

    std::string_view _source;
    std::vector<VValue> _blocks;
    std::vector<OpenSection> _sections;
    std::map<std::size_t, std::vector<VValue>> _headingNames;
    std::vector<VValue> _runs;
    std::string _kind = "paragraph";
    int _level = 0;
    int _bold = 0, _italic = 0, _code = 0;
    std::optional<std::string> _link;
    std::vector<VValue> _linkRuns;
    bool _numbered = false;
    std::vector<OpenList> _lists;
    int _pre = 0;
    std::size_t _blockCount = 0;
};

}  // namespace

// What a reference is replaced by is not read again: for &amp;lt; the scan resumes after the first
// semicolon, and the output is &lt; as text.
std::string replaceCharacterReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(at, amp - at));
        std::size_t i = amp + 1;
        std::optional<std::string> replacement;
        std::size_t end = amp + 1;
        if (i + 1 < text.size() && text[i] == '#' && text[i + 1] == 'x') {
            std::size_t j = i + 2;
            while (j < text.size() && isHexDigit(text[j])) ++j;
            if (j > i + 2 && j < text.size() && text[j] == ';') {
                end = j + 1;
                // Starts as the reference itself, which stays if the number is out of range: one
                // to U+110000 is kept as written, while one to a surrogate becomes empty. Being
                // set, it also keeps the later forms from being tried.
                replacement = std::string(text.substr(amp, end - amp));
                if (auto cp = numericReference(text.substr(i + 2, j - i - 2), 16)) {
                    replacement = std::string();
                    // NUL and surrogates would make the note unsavable: they are dropped.
                    if (*cp != 0 && (*cp < 0xD800 || *cp > 0xDFFF)) programs::wtf8::append(*replacement, *cp);
                }
            }
        }
        if (!replacement && i < text.size() && text[i] == '#') {
            std::size_t j = i + 1;
            while (j < text.size() && isAsciiDigit(text[j])) ++j;
            if (j > i + 1 && j < text.size() && text[j] == ';') {
                end = j + 1;
                replacement = std::string(text.substr(amp, end - amp));
                if (auto cp = numericReference(text.substr(i + 1, j - i - 1), 10)) {
                    replacement = std::string();
                    if (*cp != 0 && (*cp < 0xD800 || *cp > 0xDFFF)) programs::wtf8::append(*replacement, *cp);
                }
            }
        }
        if (!replacement) {
            std::size_t j = i;
            while (j < text.size() && isAsciiLetter(text[j])) ++j;
            if (j > i && j < text.size() && text[j] == ';') {
                end = j + 1;
                static const std::map<std::string, std::string, std::less<>> names{
                    {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
                auto found = names.find(text.substr(i, j - i));
                replacement = found != names.end() ? found->second : std::string(text.substr(amp, end - amp));
            }
        }
        if (replacement) {
            out += *replacement;
            at = end;
        } else {
            out += '&';
            at = amp + 1;
        }
    }
    if (at < text.size()) out.append(text.substr(at));
    return out;
}

NoteBody NoteBody::fromHtml(std::string_view html) { return HtmlConversion(html).body(); }

}  // namespace oskel
