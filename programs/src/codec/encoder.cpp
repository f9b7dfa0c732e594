#include <algorithm>
#include <cstring>
#include <string_view>

#include "codec/cbor_float.hpp"
#include "codec/cbor_write.hpp"
#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"
#include "runtime/spelling.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs {

namespace codec {

std::vector<std::uint8_t> magnitudeBytes(const mpz_class& m) {
    std::size_t count = 0;
    std::vector<std::uint8_t> bytes((mpz_sizeinbase(m.get_mpz_t(), 2) + 7) / 8);
    mpz_export(bytes.data(), &count, 1, 1, 1, 0, m.get_mpz_t());
    bytes.resize(count);
    return bytes;
}

}  // namespace codec

namespace encoder {

namespace {

using codec::f_head;
using codec::Out;

[[noreturn]] void fail(const char* message) { throw ArgumentError(message); }

enum class Op : std::uint8_t { Visit, Mark, CloseMap };

struct Work {
    Op op;
    std::uint32_t depth;
    const Value* node;
};

struct MapFrame {
    std::vector<std::size_t> marks;  // key start, value start, for each entry in order
};

// Reads a canonical decimal text (as r_decimal checks it) into sign and magnitude.
// Small magnitudes land in `small`; others in `big` (with `isBig` set).
struct Decimal {
    bool negative = false;
    bool isBig = false;
    std::uint64_t small = 0;
    mpz_class big;
};

Decimal readDecimal(const Value& t) {
    if (!t.isText()) fail("expected text");
    std::string_view s = t.asText();
    Decimal d;
    d.negative = !s.empty() && s[0] == '-';
    std::string_view digits = s.substr(d.negative ? 1 : 0);
    if (!digits.empty() && digits.size() <= 19) {
        // Spelling checked as the digits are read: no leading zero but "0", no "-0".
        bool canonical = digits[0] != '0' || (digits.size() == 1 && !d.negative);
        for (char c : digits) {
            canonical = canonical && c >= '0' && c <= '9';
            d.small = d.small * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (!canonical) fail("invalid integer spelling");
        return d;
    }
    if (!spelling::canonicalDecimal(s)) fail("invalid integer spelling");
    d.isBig = true;
    d.big = mpz_class(std::string(digits), 10);
    return d;
}

const mpz_class& two64() {
    static const mpz_class value("18446744073709551616");
    return value;
}

// Writes an integer node's value; a bignum tag needs its own nesting level.
void writeInteger(Out& out, const Decimal& d, std::uint32_t depth) {
    if (!d.isBig) {
        if (!d.negative) {
            f_head(out, 0, d.small);
        } else {
            f_head(out, 1, d.small - 1);  // -1 - (-m) = m - 1, m >= 1
        }
        return;
    }
    mpz_class m = d.negative ? mpz_class(d.big - 1) : d.big;
    if (m < two64()) {
        f_head(out, d.negative ? 1 : 0, mpz_get_ui(m.get_mpz_t()));
        return;
    }
    if (depth >= kCodecDepthLimit) fail("structural depth limit");
    std::vector<std::uint8_t> bytes = codec::magnitudeBytes(m);
    f_head(out, 6, d.negative ? 3 : 2);
    f_head(out, 2, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// r_unhex, written straight into the output after a head of major type `major` (or none).
void writeHex(Out& out, const Value& t, int major, std::size_t expected = 0, bool* widthOk = nullptr) {
    if (!t.isText()) fail("expected text");
    std::string_view s = t.asText();
    std::size_t n = s.size() / 2;
    if (major >= 0) f_head(out, static_cast<unsigned>(major), n);
    std::size_t at = out.size();
    out.resize(at + n);
    if (!spelling::readHex(s, out.data() + at)) fail("invalid hexadecimal bytes");
    if (widthOk) *widthOk = n == expected;
}

bool equalsWord(const Value& v, std::string_view w) {
    if (v.isList() || v.isOther()) fail("equality requires scalar operands");
    return v.isText() && v.asText() == w;
}

void writeFloat(Out& out, const List& items) {
    if (items.size() != 3) fail("float node arity");
    std::uint8_t initial;
    std::size_t width;
    if (equalsWord(items[1], "f16")) {
        initial = 0xF9, width = 2;
    } else if (equalsWord(items[1], "f32")) {
        initial = 0xFA, width = 4;
    } else if (equalsWord(items[1], "f64")) {
        initial = 0xFB, width = 8;
    } else {
        fail("unsupported float width");
    }
    std::size_t start = out.size();
    out.push_back(initial);
    bool widthOk = false;
    writeHex(out, items[2], -1, width, &widthOk);
    if (!widthOk) fail("float payload width");
    if (!codec::f_float_valid(out.data() + start + 1, width, true)) fail("noncanonical float");
}

void writeText(Out& out, const Value& t) {
    if (!t.isText()) fail("expected text");
    std::string_view s = t.asText();
    // A surrogate's WTF-8 form starts with 0xED: most texts hold none, and memchr finds that fast.
    if (std::memchr(s.data(), 0xED, s.size()) && wtf8::hasSurrogate(s)) fail("invalid Unicode scalar");
    f_head(out, 3, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

void writeTagHead(Out& out, const Value& tagText) {
    Decimal d = readDecimal(tagText);
    if (!d.isBig && !d.negative && (d.small == 2 || d.small == 3)) fail("bignum tags require int nodes");
    if (d.negative && (d.isBig || d.small != 0)) fail("negative header argument");
    if (d.isBig) {
        if (d.big >= two64()) fail("unsigned integer does not fit");
        f_head(out, 6, mpz_get_ui(d.big.get_mpz_t()));
        return;
    }
    f_head(out, 6, d.small);
}

void closeMap(Out& out, MapFrame& frame) {
    const std::vector<std::size_t>& marks = frame.marks;
    std::size_t n = marks.size() / 2;
    std::size_t end = out.size();
    auto entryEnd = [&](std::size_t i) { return i + 1 < n ? marks[2 * i + 2] : end; };
    auto key = [&](std::size_t i) {
        return std::span<const std::uint8_t>(out.data() + marks[2 * i], marks[2 * i + 1] - marks[2 * i]);
    };
    bool sorted = true;
    for (std::size_t i = 1; i < n && sorted; ++i) sorted = text_order::compareBytes(key(i - 1), key(i)) < 0;
    if (sorted) return;
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return text_order::compareBytes(key(a), key(b)) < 0;
    });
    for (std::size_t i = 1; i < n; ++i) {
        if (text_order::compareBytes(key(order[i - 1]), key(order[i])) == 0) fail("duplicate canonical key");
    }
    std::size_t begin = marks[0];
    std::vector<std::uint8_t> region(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end());
    std::size_t at = begin;
    for (std::size_t i : order) {
        std::size_t from = marks[2 * i] - begin, length = entryEnd(i) - marks[2 * i];
        std::memcpy(out.data() + at, region.data() + from, length);
        at += length;
    }
}

}  // namespace

// Encodes into `out`, whose capacity the caller may have reserved.
void encodeInto(const Value& root, Out& out) {
    std::vector<Work> work;
    work.reserve(64);
    work.push_back({Op::Visit, 0, &root});
    std::vector<MapFrame> frames;  // open maps are frames[0, open); closed ones keep their capacity
    std::size_t open = 0;
    while (!work.empty()) {
        Work w = work.back();
        work.pop_back();
        if (w.op == Op::Mark) {
            frames[open - 1].marks.push_back(out.size());
            continue;
        }
        if (w.op == Op::CloseMap) {
            closeMap(out, frames[open - 1]);
            --open;
            continue;
        }
        const Value& node = *w.node;
        if (!node.isList()) fail("node must be a list");
        const List& items = node.items();
        if (items.empty()) fail("empty node");
        if (!items[0].isText()) fail("node kind must be text");
        std::string_view kind = items[0].asText();
        if (kind == "float") {
            writeFloat(out, items);
        } else if (kind == "null") {
            if (items.size() != 1) fail("wrong node arity");
            out.push_back(0xF6);
        } else if (kind == "bool") {
            if (items.size() != 2) fail("wrong node arity");
            if (!items[1].isBool()) fail("expected boolean");
            out.push_back(items[1].asBool() ? 0xF5 : 0xF4);
        } else if (kind == "int") {
            if (items.size() != 2) fail("wrong node arity");
            writeInteger(out, readDecimal(items[1]), w.depth);
        } else if (kind == "text") {
            if (items.size() != 2) fail("wrong node arity");
            writeText(out, items[1]);
        } else if (kind == "bytes") {
            if (items.size() != 2) fail("wrong node arity");
            writeHex(out, items[1], 2);
        } else if (kind == "seq") {
            if (items.size() != 2) fail("wrong node arity");
            if (w.depth >= kCodecDepthLimit) fail("structural depth limit");
            if (!items[1].isList()) fail("sequence payload must be a list");
            const List& children = items[1].items();
            f_head(out, 4, children.size());
            for (std::size_t i = children.size(); i-- > 0;) work.push_back({Op::Visit, w.depth + 1, &children[i]});
        } else if (kind == "map") {
            if (items.size() != 2) fail("wrong node arity");
            if (w.depth >= kCodecDepthLimit) fail("structural depth limit");
            if (!items[1].isList()) fail("map payload must be a list");
            const List& pairs = items[1].items();
            for (std::size_t i = pairs.size(); i-- > 0;) {
                if (!pairs[i].isList()) fail("node must be a list");
                if (pairs[i].items().size() != 2) fail("wrong node arity");
            }
            f_head(out, 5, pairs.size());
            if (pairs.empty()) continue;
            if (open == frames.size()) frames.emplace_back();
            frames[open].marks.clear();
            frames[open].marks.reserve(pairs.size() * 2);
            ++open;
            work.push_back({Op::CloseMap, 0, nullptr});
            for (std::size_t i = pairs.size(); i-- > 0;) {
                const List& pair = pairs[i].items();
                work.push_back({Op::Visit, w.depth + 1, &pair[1]});
                work.push_back({Op::Mark, 0, nullptr});
                work.push_back({Op::Visit, w.depth + 1, &pair[0]});
                work.push_back({Op::Mark, 0, nullptr});
            }
        } else if (kind == "tagged") {
            if (items.size() != 3) fail("wrong node arity");
            if (w.depth >= kCodecDepthLimit) fail("structural depth limit");
            writeTagHead(out, items[1]);
            work.push_back({Op::Visit, w.depth + 1, &items[2]});
        } else {
            fail("unsupported value kind");
        }
    }
}

Value f_encode(const Value& root) { return f_encode(root, 256); }

Value f_encode(const Value& root, std::size_t expected) {
    Out out;
    // An eighth more, so that an encoding a little longer than expected still fits.
    out.reserve(std::max<std::size_t>(expected + expected / 8, 256));
    encodeInto(root, out);
    return Value::bytes(std::move(out));
}

// A refused encoding gives the room back too: the room is a member, destroyed when this throws.
ScratchEncoding::ScratchEncoding(const Value& node) {
    if (_bytes->capacity() < 256) _bytes->reserve(256);
    encodeInto(node, *_bytes);
}

Value run(const Value& request) { return programs::run(static_cast<Value (*)(const Value&)>(f_encode), request); }

}  // namespace encoder

}  // namespace programs
