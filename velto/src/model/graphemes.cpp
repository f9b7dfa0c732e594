#include "velto/graphemes.hpp"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace velto {
namespace {

// ICU's character instance, made once per thread: building one reads the rules again.
icu::BreakIterator* segmenter() {
    static thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return it.get();
}

/// The segmenter over UTF-16 text, which it reads in place while `utext` lives.
class Over16 {
public:
    explicit Over16(std::u16string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUChars(&_text, text.data(), static_cast<int64_t>(text.size()), &status);
        _it = U_SUCCESS(status) ? segmenter() : nullptr;
        if (_it) _it->setText(&_text, status);
        if (U_FAILURE(status)) _it = nullptr;
    }
    // The thread's iterator keeps a shallow copy of the text; every use sets its text first.
    ~Over16() { utext_close(&_text); }
    Over16(const Over16&) = delete;
    Over16& operator=(const Over16&) = delete;
    icu::BreakIterator* operator->() const { return _it; }
    explicit operator bool() const { return _it != nullptr; }

private:
    UText _text = UTEXT_INITIALIZER;
    icu::BreakIterator* _it = nullptr;
};

bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

std::size_t nextGraphemeBoundary(std::u16string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    Over16 it(text);
    if (!it) return offset + (isHigh(text[offset]) && offset + 1 < text.size() && isLow(text[offset + 1]) ? 2 : 1);
    const int32_t next = it->following(static_cast<int32_t>(offset));
    return next == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(next);
}

std::size_t previousGraphemeBoundary(std::u16string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (offset == 0) return 0;
    Over16 it(text);
    if (!it) return offset - (offset >= 2 && isLow(text[offset - 1]) && isHigh(text[offset - 2]) ? 2 : 1);
    // ICU moves an offset inside a surrogate pair to the pair's start first: the last boundary
    // before the offset itself may lie after the one it answers.
    const auto at = static_cast<int32_t>(offset);
    int32_t previous = it->preceding(at);
    if (previous == icu::BreakIterator::DONE) return 0;
    for (int32_t next = it->following(previous); next != icu::BreakIterator::DONE && next < at; next = it->following(next))
        previous = next;
    return static_cast<std::size_t>(previous);
}

bool isGraphemeBoundary(std::u16string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return offset <= text.size();
    Over16 it(text);
    if (!it) return !(isLow(text[offset]) && isHigh(text[offset - 1]));
    return it->isBoundary(static_cast<int32_t>(offset));
}

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) return 0;
    icu::BreakIterator* it = segmenter();
    if (!it) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UText utf8 = UTEXT_INITIALIZER;
    utext_openUTF8(&utf8, text.data(), static_cast<int64_t>(text.size()), &status);
    it->setText(&utf8, status);
    std::size_t count = 0;
    if (U_SUCCESS(status)) {
        it->first();
        while (it->next() != icu::BreakIterator::DONE) ++count;
    }
    utext_close(&utf8);
    return count;
}

}  // namespace velto
