// Field edit fuzz target: a paragraph or code block of random runs (texts with pairs and lone
// surrogates, breaks, tabs, pictures, links holding runs of their own) and a random edit of its
// flat text. Nothing throws; every offset and position the model answers lies in the field; a
// position read back gives its offset; the runs an edit or a split does not reach are kept as
// they were; the diff of the edit gives the new text back.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"
#include "velto_present/editor/field.hpp"

namespace {

using present::FieldModel;
using present::Node;
using present::Path;
using programs::Value;
namespace pn = programs::node;

struct Bytes {
    std::span<const std::uint8_t> data;
    std::size_t at = 0;

    bool empty() const { return at >= data.size(); }
    std::uint8_t next() { return empty() ? 0 : data[at++]; }
};

// A short text that may hold a character outside the basic plane and a lone surrogate.
std::u16string textOf(Bytes& in) {
    std::u16string out;
    const std::size_t n = in.next() % 5;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in.next();
        switch (b % 8) {
            case 0: out += u"\U0001F600"; break;
            case 1: out += static_cast<char16_t>(0xD800 + b); break;
            case 2: out += u'\u00E9'; break;
            default: out += static_cast<char16_t>(u'a' + b % 26); break;
        }
    }
    return out;
}

Value kindRun(std::string_view kind) { return Node::map({{"kind", present::symbol(kind)}}); }

Value runOf(Bytes& in, bool insideLink) {
    const std::uint8_t b = in.next();
    switch (b % (insideLink ? 5 : 6)) {
        case 0: return kindRun("break");
        case 1: return kindRun("tab");
        case 2: return Node::map({{"kind", present::symbol("image")}, {"name", Node::seq({pn::text("i")})}});
        case 3: return Node::map({{"kind", present::symbol("text")}, {"text", present::textNodeOf(textOf(in))}});
        case 5: {
            std::vector<Value> children;
            const std::size_t n = in.next() % 4;
            for (std::size_t i = 0; i < n; ++i) children.push_back(runOf(in, true));
            return Node::map({{"kind", present::symbol("link")}, {"to", pn::text("https://example.org")},
                              {"content", Node::seq(std::move(children))}});
        }
        default: return present::textNodeOf(textOf(in));
    }
}

Value documentOf(const Value& block) {
    return Node::map({{"content", Node::seq({block})}});
}

bool inPair(std::u16string_view text, std::size_t at) {
    return at > 0 && at < text.size() && text[at - 1] >= 0xD800 && text[at - 1] <= 0xDBFF && text[at] >= 0xDC00 &&
           text[at] <= 0xDFFF;
}

void require(bool ok) {
    if (!ok) std::abort();
}

// Where a run lies in the flat text. A run of no width (a link without content or with only
// empty texts, an empty text) has no place of its own: an edit may drop it or put it on either side.
struct Reach {
    std::size_t first = 0;
    std::size_t last = 0;
    bool seen = false;

    bool wide() const { return last > first; }
};

std::vector<Reach> reachOf(const FieldModel& model) {
    std::vector<Reach> out(model.runs.size());
    for (const present::Segment& s : model.segments) {
        Reach& r = out[static_cast<std::size_t>(s.link ? *s.link : s.run)];
        if (!r.seen) r = {s.start, s.end(), true};
        r.last = s.end();
    }
    return out;
}

// The runs that end by `head` come first, unchanged; the runs that start from `tail` come last.
// `closed` says whether a run ending at `head` (starting at `tail`) is still out of reach.
void keepsUntouched(const FieldModel& model, const std::vector<Value>& out, std::optional<std::size_t> head,
                    bool headClosed, std::optional<std::size_t> tail, bool tailClosed) {
    const std::vector<Reach> reach = reachOf(model);
    const std::size_t n = model.runs.size();
    if (head) {
        for (std::size_t i = 0; i < n && reach[i].wide() && (reach[i].last < *head || (headClosed && reach[i].last == *head)); ++i) {
            require(i < out.size() && programs::deepEqual(out[i], model.runs[i]));
        }
    }
    if (tail) {
        std::size_t j = n;
        while (j > 0 && reach[j - 1].wide() && (reach[j - 1].first > *tail || (tailClosed && reach[j - 1].first == *tail))) --j;
        require(out.size() >= n - j);
        for (std::size_t i = j; i < n; ++i) require(programs::deepEqual(out[out.size() - (n - i)], model.runs[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{std::span<const std::uint8_t>(data, size)};
    const bool code = in.next() % 4 == 0;
    std::vector<Value> runs;
    const std::size_t count = in.next() % 8;
    for (std::size_t i = 0; i < count; ++i) runs.push_back(code ? present::textNodeOf(textOf(in)) : runOf(in, false));
    const Value block = code ? Node::map({{"block", present::symbol("code")}, {"lines", Node::seq(runs)}})
                             : Node::map({{"block", present::symbol("paragraph")}, {"content", Node::seq(runs)}});
    const Value document = documentOf(block);
    const Path path{"content", 0};
    const FieldModel model = FieldModel::of(document, path, code ? "lines" : "content");
    const std::size_t length = model.text.size();

    // Segments follow each other; code lines have one line break between them.
    std::size_t previous = 0;
    for (const present::Segment& s : model.segments) {
        require(s.start == previous + (code && &s != &model.segments.front() ? 1 : 0));
        previous = s.end();
    }
    require(previous == length);

    for (std::size_t a = 0; a <= length; ++a) {
        const present::DocumentPosition position = model.positionAt(a);
        const auto back = model.offsetOf(position);
        require(back.has_value() && *back <= length);
        if (model.insertionAt(a) && !inPair(model.text, a)) require(*back == a);
        const std::int64_t flat = model.flatAt(a);
        require(flat >= 0 && flat <= model._flatEnd());
        require(model.offsetOf(model.blockPositionAt(a)).value_or(length + 1) <= length);
        model.zeroWidthAt(a);
    }

    std::size_t start = length ? in.next() % (length + 1) : 0;
    std::size_t end = length ? in.next() % (length + 1) : 0;
    if (start > end) std::swap(start, end);
    const std::u16string replacement = textOf(in);

    model.commandsFor(start, end, replacement);
    // A run ending at the start may take the insertion; one starting at the end is reached only
    // by an insertion into it.
    if (!code) keepsUntouched(model, model.rewritten(start, end, replacement), start, replacement.empty(), end, start < end);

    const std::size_t at = length ? in.next() % (length + 1) : 0;
    model.splitCommands(document, at);
    if (!code) {
        const auto [head, tail] = model.splitRuns(at);
        keepsUntouched(model, head, at, true, std::nullopt, false);
        keepsUntouched(model, tail, std::nullopt, false, at, true);
    }

    std::u16string next = model.text.substr(0, start) + replacement + model.text.substr(end);
    const present::TextChange change = present::diffText(model.text, next, start + replacement.size());
    require(change.start <= change.end && change.end <= length);
    require(model.text.substr(0, change.start) + change.text + model.text.substr(change.end) == next);
    return 0;
}
