// The sound program: number readers, the rate, segment, tier, accompaniment and source checks.

#include "programs/graphics/sound.hpp"

#include <array>
#include <unordered_set>
#include <utility>

#include "access.hpp"
#include "programs/graphics/binding.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "sound_readers.hpp"

namespace programs::graphics {

namespace sound {

using namespace access;
using prelude::f_pg_block;
using prelude::f_pg_get;
using prelude::f_pg_has;
using prelude::f_pg_unwrap;
using prelude::f_vv_get;

namespace {

// Kept as text because f_sd_whole() compares digit strings before it converts them.
constexpr std::string_view kInt64Max = "9223372036854775807";
constexpr std::string_view kInt64MinMagnitude = "9223372036854775808";

// The empty path from which each finding's path is built, shared rather than made anew for each
// use.
const Value& root() {
    static const Value empty = Value::list().pinned();
    return empty;
}

// The decimal text of an int node, else null.
const Value* intText(const Value& node) {
    if (!is(node, "int")) return nullptr;
    return &r_text(prelude::nodeItem(node, 1));
}

// The text of a node that is the tag directly over a text node, else "" (nothing stripped).
std::string_view f_sd_tag_text(const Value& node, std::string_view tag) {
    const Value* t = taggedText(node, tag);
    return t ? t->asText() : std::string_view{};
}

// [true, texts of the text-like annotations, value] for an annotation layer.
struct Annotation {
    bool annotated = false;
    std::vector<std::string> texts;
    Value value;
};
// An annotation layer is a tagged pair of marks and value. Anything else comes back as it is, with
// annotated false. Marks that f_sd_str() cannot read leave no text behind, so texts may be shorter
// than the list of marks.
Annotation f_sd_annotated(const Value& node) {
    Annotation out{false, {}, node};
    if (tagOf(node) != prelude::kAnnotationTag || !isSeq(tagged(node))) return out;
    const List& layer = items(tagged(node));
    if (layer.size() != 2) return out;
    out.annotated = true;
    if (isSeq(layer[0])) {
        for (const Value& mark : items(layer[0])) {
            std::string text;
            if (f_sd_str(mark, text)) out.texts.push_back(std::move(text));
        }
    }
    out.value = layer[1];
    return out;
}

void report(Value& findings, std::string_view code, const Value& path, std::string_view message) {
    findings.mutableItems().push_back(found(code, path, message));
}

// Judges the rate only when it has exactly one readable annotation, its unit, and a readable
// number. Any other form gives no finding here. The unit and the value are tested apart, so one
// rate can get both findings.
void f_sd_rate_findings(Value& findings, const Value& block) {
    const Annotation rate = f_sd_annotated(f_vv_get(block, "rate"));
    Number number;
    if (!rate.annotated || rate.texts.size() != 1 || !f_sd_number(rate.value, number)) return;
    const Value path = key(root(), "rate");
    if (rate.texts[0] != "Hz") report(findings, "rate-not-hertz", path, "is not in Hz, and a frame is counted in Hz");
    // f_sd_number() moves trailing zeros into the exponent, so a negative exponent means a real
    // fraction. 44100 stored as 441000 with exponent -1 becomes 441 with exponent 2 and passes,
    // while 0.5 keeps the exponent -1 and is reported.
    if (number.negative || number.digits == "0" || number.exponent < 0) {
        report(findings, "rate-not-whole", path, "is not a positive whole number of frames a second");
    }
}

// Runs twice over the segments: first each one by itself, then each later one against the first.
// Segments that could not be read are passed over in both.
void f_sd_segment_findings(Value& findings, const std::vector<Segment>& segments) {
    const Value listPath = key(root(), "segments");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        if (!s.ok) continue;
        const Value path = index(listPath, static_cast<std::int64_t>(i));
        // Zero frames get a message of their own. Negative or oversized counts fall to f_sd_well()
        // and get the message about the element count.
        if (s.frames == 0) {
            report(findings, "segment-shape", path, "holds no frames");
        } else if (!f_sd_well(s)) {
            report(findings, "segment-shape", path, "holds other than frames times channels elements");
        }
        if (s.channels != 1 && s.channels != 2) report(findings, "channels-unsupported", path, "has other than one or two channels");
        // Only the elements under this tag are tested for being finite. The test throws when the
        // text is not valid hexadecimal.
        if (s.tag == "81" && !f_sd_finite(s)) report(findings, "sample-not-finite", path, "holds an element that is NaN or infinite");
    }
    // The first segment is the standard for the rest, so nothing is compared when it could not be
    // read. A later segment that differs in both element type and channel count gets two findings.
    if (segments.empty() || !segments[0].ok) return;
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        if (!s.ok) continue;
        const Value path = index(listPath, static_cast<std::int64_t>(i));
        if (s.tag != segments[0].tag) {
            report(findings, "segments-disagree", path, "holds another element type than the first segment");
        }
        if (s.channels != segments[0].channels) {
            report(findings, "segments-disagree", path, "has another channel count than the first segment");
        }
    }
}

struct Span {
    // True only when both the start and the length were read as whole numbers. The other two
    // fields mean nothing without it.
    bool ok = false;
    std::int64_t at = 0, length = 0;
};
struct Tier {
    // Left empty when the tier has no readable name, and then not tested for repetition.
    std::string name;
    std::vector<Span> spans;
};

// Each stored tier yields a row, even one that is not a map, and each stored span yields a Span,
// even an unreadable one. The indexes in the findings therefore match the stored positions.
std::vector<Tier> f_sd_tiers(const Value& block) {
    std::vector<Tier> tiers;
    const Value list = f_pg_get(block, "tiers");
    if (!isSeq(list)) return tiers;
    for (const Value& stored : items(list)) {
        const Value tier = f_pg_unwrap(stored);
        Tier row;
        if (isMap(tier)) {
            f_sd_str(f_pg_get(tier, "name"), row.name);
            const Value spans = f_pg_get(tier, "spans");
            if (isSeq(spans)) {
                for (const Value& item : items(spans)) {
                    const Value span = f_pg_block(item);
                    const Whole at = f_sd_whole(f_pg_get(span, "at"));
                    const Whole length = f_sd_whole(f_pg_get(span, "for"));
                    row.spans.push_back({at.whole && length.whole, at.value, length.value});
                }
            }
        }
        tiers.push_back(std::move(row));
    }
    return tiers;
}

// [ok, total frames]: ok only when every one of at least one segment is well made.
std::pair<bool, __int128> f_sd_frames(const std::vector<Segment>& segments) {
    if (segments.empty()) return {false, 0};
    // Wide enough that adding up the frames of many segments cannot overflow.
    __int128 total = 0;
    for (const Segment& s : segments) {
        if (!f_sd_well(s)) return {false, 0};
        total += s.frames;
    }
    return {true, total};
}

// Checks names, the order of spans within a tier, and the end of each span against the length of
// the signal. If any segment is not well made, the length is unknown and the last test is left
// out.
void f_sd_tier_findings(Value& findings, const std::vector<Tier>& tiers, const std::vector<Segment>& segments) {
    const auto [framesOk, total] = f_sd_frames(segments);
    const Value listPath = key(root(), "tiers");
    std::unordered_set<std::string> names;
    for (std::size_t i = 0; i < tiers.size(); ++i) {
        const Tier& tier = tiers[i];
        const Value tierPath = index(listPath, static_cast<std::int64_t>(i));
        if (!tier.name.empty() && !names.insert(tier.name).second) {
            report(findings, "tier-name-repeated", key(tierPath, "name"), "is already the name of an earlier tier");
        }
        const Value spansPath = key(tierPath, "spans");
        for (std::size_t j = 0; j < tier.spans.size(); ++j) {
            const Span& span = tier.spans[j];
            // Added in 128 bits, because the start and length are each only known to fit 64 bits
            // and their sum may not.
            const __int128 end = static_cast<__int128>(span.at) + span.length;
            if (j > 0 && span.ok && tier.spans[j - 1].ok) {
                const Span& before = tier.spans[j - 1];
                // Spans may touch but not overlap. After a span at 10 for 5, a start of 15 passes
                // and 14 is reported. Only direct neighbours are compared, and both must be
                // readable.
                if (span.at < static_cast<__int128>(before.at) + before.length) {
                    report(findings, "tier-order", index(spansPath, static_cast<std::int64_t>(j)),
                           "begins before the span before it ends");
                }
            }
            // A span may end exactly at the total, which is the end of the last frame.
            if (framesOk && span.ok && total < end) {
                report(findings, "span-outside", index(spansPath, static_cast<std::int64_t>(j)),
                       "ends beyond the signal's last frame");
            }
        }
    }
}

// [declares, vocabulary] of a block by its :conforms.
std::pair<bool, std::string> f_sd_declared(const Value& block) {
    const Value c = f_vv_get(block, "conforms");
    // A block without :conforms still counts as declaring, with an empty vocabulary.
    if (prelude::isAbsent(c)) return {true, ""};
    Value value = c;
    if (tagOf(c) == prelude::kAnnotationTag) {
        if (!isSeq(tagged(c)) || items(tagged(c)).size() != 2) return {false, ""};
        const List& layer = items(tagged(c));
        if (isSeq(layer[0])) {
            for (const Value& mark : items(layer[0])) {
                // The only mark allowed around the reference is the symbol "external". Any other
                // mark makes the block count as not declaring at all.
                if (f_sd_tag_text(mark, prelude::kSymbolTag) != "external") return {false, ""};
            }
        }
        value = layer[1];
    }
    if (const Value* t = taggedText(value, prelude::kReferenceTag)) return {true, std::string(t->asText())};
    return {false, ""};
}

// How many identifier annotations of the node's layer carry the text.
std::int64_t f_sd_identified(const Value& node, std::string_view identifier) {
    if (tagOf(node) != prelude::kAnnotationTag || !isSeq(tagged(node))) return 0;
    const List& layer = items(tagged(node));
    if (layer.size() != 2 || !isSeq(layer[0])) return 0;
    std::int64_t count = 0;
    for (const Value& mark : items(layer[0])) {
        if (const Value* t = taggedText(mark, prelude::kIdentifierTag); t && t->asText() == identifier) ++count;
    }
    return count;
}

// [count, vocabulary]: the blocks of the document that carry the identifier.
std::pair<std::int64_t, std::string> f_sd_film(const Value& document, std::string_view identifier) {
    std::pair<std::int64_t, std::string> out{0, ""};
    if (!isMap(document)) return out;
    for (const Value& entry : entries(document)) {
        if (!is(prelude::nodeItem(entry, 0), "text")) continue;
        const Value& stored = prelude::nodeItem(entry, 1);
        const Value block = f_pg_unwrap(stored);
        if (!isMap(block)) continue;
        auto [declares, vocabulary] = f_sd_declared(block);
        if (!declares) continue;
        // The identifiers sit in the annotation layer, so the stored node is searched here and not
        // the unwrapped block.
        if (const std::int64_t k = f_sd_identified(stored, identifier); k > 0) {
            out.first += k;
            out.second = std::move(vocabulary);
        }
    }
    return out;
}

// The film reference and the start time are checked independently; a fault in one does not hide a
// fault in the other.
void f_sd_accompanies(Value& findings, const Value& block, const Value& context) {
    const Value acc = f_pg_block(f_pg_get(block, "accompanies"));
    if (!isMap(acc)) return;
    const Value path = key(root(), "accompanies");
    const std::string_view film = f_sd_tag_text(f_vv_get(acc, "film"), prelude::kReferenceTag);
    if (!film.empty()) {
        const auto [count, vocabulary] = f_sd_film(f_pg_unwrap(f_pg_get(context, "document")), film);
        if (count != 1) {
            report(findings, "accompanies-not-a-film", key(path, "film"), "is declared by no block in this document");
        } else if (vocabulary != "vocab/choreography/v0" && vocabulary != "vocab/animation/v0") {
            report(findings, "accompanies-not-a-film", key(path, "film"), "is written against a vocabulary that has no film clock");
        }
    }
    Number at;
    // f_sd_number() clears the sign of zero, so a start of -0 passes.
    if (f_sd_number(f_pg_get(acc, "at"), at) && at.negative) report(findings, "accompanies-negative", key(path, "at"), "is below zero");
}

// The finding points at the source itself, as there is no file member to point at.
void f_sd_source(Value& findings, const Value& block) {
    const Value src = f_pg_block(f_pg_get(block, "source"));
    if (!isMap(src)) return;
    const Value method = f_vv_get(src, "method");
    if (tagOf(method) == prelude::kSymbolTag && f_sd_tag_text(method, prelude::kSymbolTag) == "converted" &&
        !f_pg_has(src, "file")) {
        report(findings, "source-file-absent", key(root(), "source"), "is :converted and names no :file");
    }
}

// The hexadecimal digit values, 0xFF for any other byte.
constexpr std::array<std::uint8_t, 256> hexTable() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = 0xFF;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return t;
}
constexpr std::array<std::uint8_t, 256> kHex = hexTable();

}  // namespace

// Text with more than kExponentDigits digits is not converted but replaced by the clamp value with
// its sign, which keeps the sum below from overflowing. The test goes by length, so leading zeros
// count too.
std::int64_t f_sd_exponent(std::string_view decimal) {
    const bool negative = !decimal.empty() && decimal.front() == '-';
    const std::string_view digits = negative ? decimal.substr(1) : decimal;
    if (digits.size() > kExponentDigits) return negative ? -kClampedExponent : kClampedExponent;
    std::int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return negative ? -value : value;
}

// Reads an integer or decimal fraction into a normal form: digits without leading or trailing
// zeros, a sign and an exponent. 1500 becomes "15" with exponent 2, and 2500 with exponent -2
// becomes "25" with exponent 0. On failure out is left unchanged.
bool f_sd_number(const Value& node, Number& out) {
    const Value bare = f_pg_unwrap(node);
    std::string_view mantissa;
    std::int64_t exponent = 0;
    if (const Value* t = intText(bare)) {
        mantissa = t->asText();
    } else {
        if (tagOf(bare) != "4" || !isSeq(tagged(bare))) return false;
        const List& parts = items(tagged(bare));
        if (parts.size() != 2) return false;
        const Value* e = intText(parts[0]);
        const Value* m = intText(parts[1]);
        if (!e || !m) return false;
        mantissa = m->asText();
        exponent = f_sd_exponent(e->asText());
    }
    out.negative = !mantissa.empty() && mantissa.front() == '-';
    std::string_view digits = out.negative ? mantissa.substr(1) : mantissa;
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    // Zero has a single form, without sign or exponent, so callers can test for the digits "0".
    if (digits.empty()) {
        out = Number{false, "0", 0};
        return true;
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.remove_suffix(1);
        ++exponent;
    }
    out.digits = std::string(digits);
    out.exponent = exponent;
    return true;
}

// Gives the value when the number is whole and fits a signed 64-bit integer, else a result that is
// not whole. "15" with exponent 2 is written out as 1500.
Whole f_sd_whole(const Value& node) {
    Number n;
    if (!f_sd_number(node, n)) return {};
    if (n.digits == "0") return {true, 0};
    if (n.exponent < 0) return {};
    const std::int64_t places = static_cast<std::int64_t>(n.digits.size()) + n.exponent;
    // Comes before the zeros are appended, so a huge exponent cannot ask for a huge string.
    if (places > 19) return {};
    // Every whole number of at most 19 digits that fits 64 bits is read at its exact value.
    std::string full = n.digits;
    full.append(static_cast<std::size_t>(n.exponent), '0');
    // Both strings have 19 digits here, so text order is number order.
    if (places == 19 && full > (n.negative ? kInt64MinMagnitude : kInt64Max)) return {};
    std::uint64_t magnitude = 0;
    for (char c : full) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    // Negating as unsigned also handles the smallest 64-bit integer, whose magnitude does not fit
    // the signed type.
    return {true, n.negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude)};
}

// Accepts bare text, or text under a tag that f_an_naming() accepts. On failure out keeps its old
// content, which f_sd_tiers() relies on for an empty name.
bool f_sd_str(const Value& node, std::string& out) {
    const Value bare = f_pg_unwrap(node);
    const Value* t = bareText(bare);
    if (!t && f_an_naming(tagOf(bare))) t = bareText(tagged(bare));
    if (!t) return false;
    out = std::string(t->asText());
    return true;
}

Value f_sd_known(const Value& node) {
    if (tagOf(node) != "70105" || !isSeq(tagged(node))) return node;
    const List& parts = items(tagged(node));
    if (parts.size() != 2) return node;
    const Value* name = bareText(parts[0]);
    if (!name) return node;
    const std::string_view n = name->asText();
    // Dropping the eight characters of "unknown/" leaves the tag, so "unknown/40" becomes a node
    // with tag "40" over the same content. Other names leave the node as it was.
    if (n == "unknown/40" || n == "unknown/73" || n == "unknown/81") return node::tagged(n.substr(8), parts[1]);
    return node;
}

// Expects a tagged pair of [frames, channels] and a typed byte string, either of which may come in
// the form that f_sd_known() undoes. Any mismatch gives a default Segment. The elements stay as
// hexadecimal text, two characters to a byte, hence the halved size.
Segment f_sd_segment(const Value& stored) {
    const Value node = f_sd_known(f_pg_unwrap(stored));
    if (tagOf(node) != "40" || !isSeq(tagged(node))) return {};
    const List& parts = items(tagged(node));
    if (parts.size() != 2 || !isSeq(parts[0]) || items(parts[0]).size() != 2) return {};
    const Whole frames = f_sd_whole(items(parts[0])[0]);
    const Whole channels = f_sd_whole(items(parts[0])[1]);
    if (!frames.whole || !channels.whole) return {};
    const Value elements = f_sd_known(parts[1]);
    const std::string_view tag = tagOf(elements);
    if ((tag != "73" && tag != "81") || !is(tagged(elements), "bytes")) return {};
    const Value& hex = r_text(prelude::nodeItem(tagged(elements), 1));
    return {true, frames.value, channels.value, std::string(tag), hex.asText().size() / 2, hex};
}

// Unreadable items stay in the list, so an index here is the stored index.
std::vector<Segment> f_sd_segments(const Value& block) {
    std::vector<Segment> out;
    const Value list = f_pg_get(block, "segments");
    if (!isSeq(list)) return out;
    for (const Value& item : items(list)) out.push_back(f_sd_segment(item));
    return out;
}

// The bounds are tested before the counts are cast to unsigned, where a negative one would turn
// into a huge number. With 100 frames and 2 channels, tag "81" needs 800 bytes and the other tag
// 400.
bool f_sd_well(const Segment& s) {
    if (!s.ok || s.frames <= 0 || s.frames > kSegmentDimensionLimit || s.channels <= 0 ||
        s.channels > kSegmentDimensionLimit) {
        return false;
    }
    const std::uint64_t width = s.tag == "81" ? 4 : 2;
    return s.byteCount == static_cast<std::uint64_t>(s.frames) * static_cast<std::uint64_t>(s.channels) * width;
}

// Takes eight digits, four bytes, at a time and looks for a float exponent of all ones, which
// means infinity or NaN. 7F800000 is caught, while in 7F7FFFFF the third digit is 7 and it passes.
// The loop does not stop at a hit, so a bad digit anywhere still throws.
bool f_sd_finite_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) throw ArgumentError("invalid hexadecimal bytes");
    const auto* p = reinterpret_cast<const unsigned char*>(hex.data());
    const std::size_t groups = hex.size() / 8;
    unsigned invalid = 0;
    unsigned special = 0;
    for (std::size_t g = 0; g < groups; ++g, p += 8) {
        const unsigned v0 = kHex[p[0]], v1 = kHex[p[1]], v2 = kHex[p[2]];
        invalid |= v0 | v1 | v2 | kHex[p[3]] | kHex[p[4]] | kHex[p[5]] | kHex[p[6]] | kHex[p[7]];
        // The first byte's low seven bits and the second byte's high bit: the float's exponent.
        special |= static_cast<unsigned>((v0 & 7) == 7) & static_cast<unsigned>(v1 == 15) & static_cast<unsigned>(v2 >= 8);
    }
    // Digits left over after the last full group are only checked for validity.
    for (std::size_t i = groups * 8; i < hex.size(); ++i, ++p) invalid |= kHex[*p];
    if (invalid & 0x80) throw ArgumentError("invalid hexadecimal bytes");
    return special == 0;
}

bool f_sd_finite(const Segment& segment) { return f_sd_finite_hex(segment.hex.asText()); }

}  // namespace sound

// Segments and tiers are read once, up front, because the tier checks need the frame total of the
// segments. The findings follow the order of the calls.
Value f_pg_sound(const Value& block, const Value& context) {
    using namespace sound;
    const std::vector<Segment> segments = f_sd_segments(block);
    const std::vector<Tier> tiers = f_sd_tiers(block);
    Value findings = Value::list();
    f_sd_rate_findings(findings, block);
    f_sd_segment_findings(findings, segments);
    f_sd_tier_findings(findings, tiers, segments);
    f_sd_accompanies(findings, block, context);
    f_sd_source(findings, block);
    return findings;
}

// Lists the codes that the checks of f_pg_sound() report. A new code has to be added here, and the
// array size changed with it.
Value f_pg_sound_decided() {
    static constexpr std::array<std::string_view, 12> codes = {
        "rate-not-hertz", "rate-not-whole", "segment-shape",
        "channels-unsupported", "segments-disagree", "sample-not-finite", "tier-name-repeated", "tier-order",
        "span-outside", "accompanies-not-a-film", "accompanies-negative", "source-file-absent"};
    Value out = Value::list();
    for (std::string_view code : codes) out.mutableItems().push_back(Value::text(code));
    return out;
}

}  // namespace programs::graphics
