#include "view_blocks.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "velto_present/node/node.hpp"

namespace present::detail {
namespace {

constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15ull;
// Past this many items the walk stops and the value hashes as never seen before.
constexpr std::size_t kMostItems = std::size_t{1} << 24;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    h ^= v + kSeed + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t bytesHash(std::uint64_t h, std::string_view bytes) {
    // FNV-1a over the bytes, folded into the running hash with the length.
    std::uint64_t f = 0xCBF29CE484222325ull;
    for (const char c : bytes) {
        f ^= static_cast<unsigned char>(c);
        f *= 0x100000001B3ull;
    }
    return mix(mix(h, bytes.size()), f);
}

std::uint64_t scalarHash(std::uint64_t h, const Value& v) {
    switch (v.kind()) {
        case programs::Kind::Null:
        case programs::Kind::List:
            return h;
        case programs::Kind::Bool:
            return mix(h, v.asBool() ? 1 : 0);
        case programs::Kind::Int:
            return v.isSmall() ? mix(h, static_cast<std::uint64_t>(v.asSmall())) : bytesHash(h, v.toMpz().get_str(16));
        case programs::Kind::Text:
            return bytesHash(h, v.asText());
        case programs::Kind::Bytes: {
            const auto& b = v.asBytes();
            return bytesHash(h, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        }
        case programs::Kind::Other:
            // Opaque values are equal only to themselves.
            return mix(h, reinterpret_cast<std::uintptr_t>(v.identity()));
    }
    return h;
}

}  // namespace

std::uint64_t hashOf(const Value& value) {
    static std::uint64_t unseen = 0;
    std::uint64_t h = kSeed;
    std::vector<const Value*> work{&value};
    std::size_t walked = 0;
    while (!work.empty()) {
        const Value& v = *work.back();
        work.pop_back();
        if (++walked > kMostItems) return mix(++unseen, kSeed);
        h = mix(h, static_cast<std::uint64_t>(v.kind()));
        if (v.isList()) {
            const auto& items = v.items();
            h = mix(h, items.size());
            for (auto it = items.rbegin(); it != items.rend(); ++it) work.push_back(&*it);
        } else {
            h = scalarHash(h, v);
        }
    }
    return h;
}

std::uint64_t SharedHash::operator()(const Value& value) { return of(value, 0); }

std::uint64_t SharedHash::of(const Value& value, std::size_t depth) {
    if (!value.isList()) return scalarHash(mix(kSeed, static_cast<std::uint64_t>(value.kind())), value);
    // Deep lists are hashed by the walk, without the memo and its recursion.
    if (depth > 256) return mix(kSeed, hashOf(value));
    const auto known = _known.find(value.identity());
    if (known != _known.end()) return known->second;
    const auto& items = value.items();
    std::uint64_t h = mix(mix(kSeed, static_cast<std::uint64_t>(programs::Kind::List)), items.size());
    for (const Value& item : items) h = mix(h, of(item, depth + 1));
    _known.emplace(value.identity(), h);
    return h;
}

std::uint64_t FormatKeys::of(const std::string& at) const {
    const auto found = blocks.find(at);
    return mix(rest, found == blocks.end() ? 0 : found->second);
}

FormatKeys formatKeysOf(const Value& table, const Format& format, const std::vector<std::string>& blocks) {
    FormatKeys keys;
    for (const std::string& at : blocks) keys.blocks.emplace(at, 0);
    // What every block reads: the body size and the commonest values.
    std::uint64_t rest = mix(kSeed, static_cast<std::uint64_t>(format.bodySize()));
    for (const std::string_view key : std::array<std::string_view, 5>{"weight", "slant", "family", "colour", "fill"}) {
        const auto& mode = format.mode(key);
        rest = mode ? bytesHash(rest, *mode) : mix(rest, 1);
    }
    std::uint64_t whole = rest;
    // The rows share most of their styles: each shared list is hashed once.
    SharedHash hash;
    for (const auto& [at, row] : Node::entries(table)) {
        const std::uint64_t h = bytesHash(hash(row), at);
        whole = mix(whole, h);
        // The block a row belongs to is the shortest prefix of its address that names one.
        std::uint64_t* into = nullptr;
        for (std::size_t end = 1; end <= at.size() && !into; ++end) {
            if (end < at.size() && at[end] != '.' && at[end] != '[') continue;
            const auto found = keys.blocks.find(at.substr(0, end));
            if (found != keys.blocks.end()) into = &found->second;
        }
        if (into) {
            *into = mix(*into, h);
        } else {
            rest = mix(rest, h);
        }
    }
    keys.rest = rest;
    keys.whole = whole;
    return keys;
}

KeptBlock::~KeptBlock() {
    for (const TapTarget& r : recognizers) r->dispose();
}

void BlockStack::add(std::unique_ptr<Box> part) {
    if (!part) return;
    _parts.push_back(part.get());
    adopt(std::move(part));
}

void BlockStack::lend(Box& part) {
    _parts.push_back(&part);
    markNeedsLayout();
}

double BlockStack::widthFor(const BoxConstraints& constraints) const {
    if (constraints.hasBoundedWidth()) return constraints.maxWidth;
    return std::max(constraints.minWidth, computeMaxIntrinsicWidth(kUnbounded));
}

double BlockStack::computeMinIntrinsicWidth(double height) const {
    double w = 0;
    for (const Box* p : _parts) w = std::max(w, p->minIntrinsicWidth(height));
    return w;
}

double BlockStack::computeMaxIntrinsicWidth(double height) const {
    double w = 0;
    for (const Box* p : _parts) w = std::max(w, p->maxIntrinsicWidth(height));
    return w;
}

double BlockStack::computeMinIntrinsicHeight(double width) const {
    double h = 0;
    for (const Box* p : _parts) h += p->minIntrinsicHeight(width);
    return h;
}

double BlockStack::computeMaxIntrinsicHeight(double width) const {
    double h = 0;
    for (const Box* p : _parts) h += p->maxIntrinsicHeight(width);
    return h;
}

Size BlockStack::computeDryLayout(const BoxConstraints& constraints) const {
    const double width = widthFor(constraints);
    double height = 0;
    for (const Box* p : _parts) height += p->dryLayout(BoxConstraints::tightWidth(width)).height;
    return constraints.constrain({width, height});
}

Size BlockStack::performLayout(const BoxConstraints& constraints) {
    const double width = widthFor(constraints);
    double y = 0;
    for (Box* p : _parts) {
        p->setOffset({0, y});
        y += p->layout(BoxConstraints::tightWidth(width)).height;
    }
    return constraints.constrain({width, y});
}

void BlockStack::paint(QPainter& painter, Offset offset) const {
    for (const Box* p : _parts) p->paint(painter, offset + p->offset());
}

bool BlockStack::hitTestChildren(HitTestResult& result, Offset position) const {
    for (auto it = _parts.rbegin(); it != _parts.rend(); ++it)
        if ((*it)->hitTest(result, position - (*it)->offset())) return true;
    return false;
}

}  // namespace present::detail
