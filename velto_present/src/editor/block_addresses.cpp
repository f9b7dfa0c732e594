/*
 * Keeps one optional address per block in little space: a kind for each entry, and a text only
 * where the address is not the plain "content[i]" of its own index. push_back picks the kind with
 * placeOfAddress, and at() builds the text again when asked. Texts are appended with rising
 * indexes, which the binary search in at() needs.
 */
#include "velto_present/editor/block_addresses.hpp"

#include <algorithm>

namespace present::detail {

std::optional<std::size_t> placeOfAddress(std::string_view at) {
    constexpr std::string_view head = "content[";
    if (at.size() < head.size() + 2 || at.substr(0, head.size()) != head || at.back() != ']') return std::nullopt;
    const std::string_view digits = at.substr(head.size(), at.size() - head.size() - 1);
    // A leading zero is refused because at() could not give the same text back: "content[12]"
    // yields 12, "content[012]" nothing. Seven digits at most keep the sum below from overflowing.
    if (digits.size() > 7 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    std::size_t place = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        place = place * 10 + static_cast<std::size_t>(c - '0');
    }
    if (place >= kPlacedLimit) return std::nullopt;
    return place;
}

BlockAddresses::BlockAddresses(const std::vector<std::optional<std::string>>& all) {
    reserve(all.size());
    for (const auto& at : all) push_back(at);
}

std::optional<std::string> BlockAddresses::operator[](std::size_t i) const {
    if (!named(i)) return std::nullopt;
    std::string buffer;
    return std::string(at(i, buffer));
}

// The view points into the buffer for a by-place entry and into _texts for a stored one, so it is
// valid only while both stay unchanged.
std::string_view BlockAddresses::at(std::size_t i, std::string& buffer) const {
    if (_kinds[i] == kByPlace) {
        buffer.assign("content[");
        buffer.append(std::to_string(i));
        buffer.push_back(']');
        return buffer;
    }
    if (_kinds[i] == kNone) return {};
    // The result is used without a check for the end, since push_back adds a text together with
    // each kText kind.
    const auto found = std::lower_bound(_texts.begin(), _texts.end(), i, [](const auto& t, std::size_t p) { return t.first < p; });
    return found->second;
}

bool BlockAddresses::sameAt(std::size_t i, const BlockAddresses& other, std::size_t j) const {
    // Two by-place addresses are equal exactly when their indexes are, so no text is built.
    if (_kinds[i] == kByPlace && other._kinds[j] == kByPlace) return i == j;
    if (_kinds[i] == kNone || other._kinds[j] == kNone) return _kinds[i] == other._kinds[j];
    std::string a;
    std::string b;
    return at(i, a) == other.at(j, b);
}

bool BlockAddresses::allNamed() const {
    return std::none_of(_kinds.begin(), _kinds.end(), [](std::uint8_t k) { return k == kNone; });
}

void BlockAddresses::push_back(const std::optional<std::string>& at) {
    const std::size_t i = _kinds.size();
    if (!at) {
        _kinds.push_back(kNone);
    } else if (placeOfAddress(*at) == i) {
        _kinds.push_back(kByPlace);
    } else {
        _kinds.push_back(kText);
        _texts.emplace_back(i, *at);
    }
}

bool BlockAddresses::byPlace(std::size_t i) const {
    if (_kinds[i] != kText) return _kinds[i] == kByPlace;
    // A stored text can still have the by-place form: placeOfAddress refuses indexes from
    // kPlacedLimit on, so those are kept as text.
    return *(*this)[i] == "content[" + std::to_string(i) + "]";
}

void BlockAddresses::pushByPlace() {
    if (_kinds.size() < kPlacedLimit) {
        _kinds.push_back(kByPlace);
    } else {
        push_back("content[" + std::to_string(_kinds.size()) + "]");
    }
}

BlockAddresses BlockAddresses::first(std::size_t n) const {
    BlockAddresses out;
    n = std::min(n, _kinds.size());
    out._kinds.assign(_kinds.begin(), _kinds.begin() + static_cast<std::ptrdiff_t>(n));
    for (const auto& text : _texts) {
        if (text.first < n) out._texts.push_back(text);
    }
    return out;
}

}  // namespace present::detail
