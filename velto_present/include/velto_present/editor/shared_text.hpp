#pragma once

// An immutable UTF-16 text whose copies share one buffer: a field's model, its segments and
// its text control hold the same flat text once.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace present {

/// Whether two UTF-16 texts hold the same units, compared a block of memory at a time (the
/// character traits of `char16_t` compare a unit at a time).
inline bool sameUnits(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

class SharedText {
public:
    using value_type = char16_t;
    using size_type = std::size_t;
    using const_iterator = std::u16string::const_iterator;
    static constexpr size_type npos = std::u16string::npos;

    SharedText() = default;
    SharedText(std::u16string text)
        : rep_(text.empty() ? nullptr : std::make_shared<const std::u16string>(std::move(text))) {}
    explicit SharedText(std::u16string_view text) : SharedText(std::u16string(text)) {}
    SharedText(const char16_t* text) : SharedText(std::u16string(text)) {}

    const std::u16string& str() const { return rep_ ? *rep_ : none(); }
    operator const std::u16string&() const { return str(); }
    operator std::u16string_view() const { return str(); }

    size_type size() const { return str().size(); }
    size_type length() const { return str().size(); }
    bool empty() const { return str().empty(); }
    char16_t operator[](size_type at) const { return str()[at]; }
    const char16_t* data() const { return str().data(); }
    const_iterator begin() const { return str().begin(); }
    const_iterator end() const { return str().end(); }
    char16_t front() const { return str().front(); }
    char16_t back() const { return str().back(); }
    std::u16string substr(size_type at = 0, size_type count = npos) const { return str().substr(at, count); }
    size_type find(char16_t unit, size_type from = 0) const { return str().find(unit, from); }
    size_type find(std::u16string_view text, size_type from = 0) const { return str().find(text, from); }
    size_type rfind(char16_t unit, size_type from = npos) const { return str().rfind(unit, from); }
    size_type rfind(std::u16string_view text, size_type from = npos) const { return str().rfind(text, from); }
    bool starts_with(std::u16string_view text) const { return std::u16string_view(str()).starts_with(text); }
    bool ends_with(std::u16string_view text) const { return std::u16string_view(str()).ends_with(text); }
    int compare(std::u16string_view text) const { return std::u16string_view(str()).compare(text); }

    /// Whether both hold the very same buffer (an empty text holds none).
    bool sharesWith(const SharedText& other) const { return rep_ && rep_ == other.rep_; }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.rep_ == b.rep_ || sameUnits(a.str(), b.str());
    }
    friend bool operator==(const SharedText& a, std::u16string_view b) { return sameUnits(a.str(), b); }
    friend bool operator==(const SharedText& a, const std::u16string& b) { return sameUnits(a.str(), b); }
    friend bool operator==(const SharedText& a, const char16_t* b) { return sameUnits(a.str(), b); }

private:
    static const std::u16string& none() {
        static const std::u16string empty;
        return empty;
    }
    std::shared_ptr<const std::u16string> rep_;
};

}  // namespace present
