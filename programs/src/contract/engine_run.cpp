// The validation engine's run: the frames visited depth first, each rule expanded into the
// frames and errors it gives a value; and the entries that start a run.

#include "contract/engine_run.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contract/compiled_contract.hpp"
#include "contract/engine_internal.hpp"
#include "contract/form_layout.hpp"
#include "programs/codec/codec.hpp"
#include "programs/codec/recode.hpp"
#include "programs/contract/contract.hpp"
#include "programs/contract/forms.hpp"
#include "programs/contract/validate.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract::engine {

namespace {

// Each step word and each text `codeText` can return has to be in this table, since `at` throws
// `std::out_of_range` for a word it lacks. A new code therefore needs its text added here as well.
// The map's keys are views of string literals, which last as long as the program.
const Value& word(std::string_view w) {
    // Constant texts of steps and codes, built once and never changed.
    static const std::unordered_map<std::string_view, Value> words = [] {
        std::unordered_map<std::string_view, Value> m;
        for (std::string_view s : {"key", "index", "content", "type", "any-of", "name-undeclared", "enum", "min",
                                   "max", "bits", "form", "octets", "places", "digits", "tag", "required",
                                   "unknown-field", "tuple-length", "unique-key-missing", "unique"})
            m.emplace(s, Value::text(s));
        return m;
    }();
    return words.at(w);
}

// Two small integers are compared directly; a pair with a larger one goes through `r_lt`, so
// bounds of arbitrary size still compare exactly.
bool less(const Value& a, const Value& b) {
    if (a.isSmall() && b.isSmall()) return a.asSmall() < b.asSmall();
    return r_lt(a, b).asBool();
}

// `f_vv_equal` with its common answers in line: nodes of two kinds, two text nodes, and two tagged
// texts under one tag; everything else is left to it.
bool enumEqual(const Value& a, const Value& b) {
    // A node is a list headed by its kind word. The shapes are tested before they are read, so an
    // odd node falls through to the general comparison instead of being misread here.
    if (a.isList() && b.isList()) {
        const List& x = a.items();
        const List& y = b.items();
        if (!x.empty() && !y.empty() && x[0].isText() && y[0].isText()) {
            const std::string_view kind = x[0].asText();
            // Nodes of different kinds are unequal whatever they hold, which settles most
            // mismatched enum items after one comparison of words.
            if (!sameText(kind, y[0].asText())) return false;
            if (spelled(kind, "text") && x.size() == 2 && y.size() == 2 && x[1].isText() && y[1].isText())
                return sameText(x[1].asText(), y[1].asText());
            // The shortcut needs equal tags and text content on both sides. With different tags
            // nothing is concluded here and `f_vv_equal` gives the answer.
            if (spelled(kind, "tagged") && x.size() == 3 && y.size() == 3 && x[1].isText() && y[1].isText() &&
                sameText(x[1].asText(), y[1].asText()) && x[2].isList() && y[2].isList()) {
                const List& cx = x[2].items();
                const List& cy = y[2].items();
                if (cx.size() == 2 && cy.size() == 2 && cx[0].isText() && cy[0].isText() &&
                    spelled(cx[0].asText(), "text") && spelled(cy[0].asText(), "text") && cx[1].isText() &&
                    cy[1].isText())
                    return sameText(cx[1].asText(), cy[1].asText());
            }
        }
    }
    return prelude::f_vv_equal(a, b);
}

// The digit profile of a number within 64 bits, as `f_vv_number` gives it (`number` false for
// its empty profile); false when the figures need more room, and `f_vv_number` is asked.
bool smallProfile(const Value& value, NodeKind kind, std::int64_t& whole, std::int64_t& fraction, bool& number) {
    // The result and `number` say different things: a false result means "not worked out here",
    // while a true result with `number` false means the value has no digit profile. Callers must
    // look at the result first, because `number` may be true when the result is false.
    number = true;
    fraction = 0;
    if (kind == NodeKind::Int) {
        whole = static_cast<std::int64_t>(f_vv_digit_count(r_text(itemOf(value, 1)).asText()));
        return true;
    }
    number = false;
    // Besides plain integers, a number is tag 4 around a sequence of exactly two integers, the
    // exponent and then the mantissa. Each departure from that shape returns true with `number`
    // still false.
    if (kind != NodeKind::Tagged || !spelled(r_text(itemOf(value, 1)).asText(), "4")) return true;
    const Value& content = itemOf(value, 2);
    if (!spelled(kindText(content), "seq")) return true;
    const List& items = r_list(itemOf(content, 1)).items();
    if (items.size() != 2 || !spelled(kindText(items[0]), "int") || !spelled(kindText(items[1]), "int"))
        return true;
    number = true;
    const Value exponent = r_decimal(itemOf(items[0], 1));
    // Keeping the exponent strictly between -2^40 and 2^40 leaves room for adding the digit count
    // to it, or negating it, without overflow in 64 bits.
    constexpr std::int64_t kRoom = std::int64_t{1} << 40;
    if (!exponent.isSmall() || exponent.asSmall() <= -kRoom || exponent.asSmall() >= kRoom) return false;
    const std::int64_t e = exponent.asSmall();
    const auto d = static_cast<std::int64_t>(f_vv_digit_count(r_text(itemOf(items[1], 1)).asText()));
    const std::int64_t f = e < 0 ? -e : 0;
    // With no digits counted in the mantissa, the exponent adds nothing to the whole part:
    // exponent 3 gives whole 0 and fraction 0, exponent -2 gives whole 0 and fraction 2.
    if (d == 0) {
        whole = 0;
        fraction = f;
    } else if (e >= 0) {
        // A positive exponent appends zeros: mantissa 12 with exponent 3 is 12000, so whole is 2 +
        // 3 = 5 and fraction stays 0.
        whole = d + e;
    } else {
        // A negative exponent moves digits behind the point: 12345 with exponent -2 is 123.45,
        // whole 3 and fraction 2. When the exponent outruns the digits, whole stops at 0: 12 with
        // exponent -5 is 0.00012, whole 0 and fraction 5.
        whole = d + e >= 0 ? d + e : 0;
        fraction = -e;
    }
    return true;
}

// Form tests of short ASCII texts read their code points into room on the stack.
constexpr std::size_t kFormRoom = 64;

bool formHolds(const Value& text, std::string_view word) {
    const std::string_view t = r_text(text).asText();
    // The size counts bytes, and an ASCII byte is its own code point, so a short ASCII text needs
    // no decoding. The loop stops at the first byte of 0x80 or above, and the partly filled array
    // is then left aside for `f_vv_form`.
    if (t.size() <= kFormRoom) {
        char32_t points[kFormRoom];
        bool ascii = true;
        for (std::size_t i = 0; i < t.size() && ascii; ++i) {
            const auto c = static_cast<unsigned char>(t[i]);
            ascii = c < 0x80;
            points[i] = c;
        }
        if (ascii) return detail::formLayout(detail::Points(points, t.size()), word);
    }
    return f_vv_form(text, word);
}

// A budget too large for a small integer is clamped by its sign: a positive one becomes the
// largest 64-bit value, another the smallest, which the first counted frame already exceeds.
std::int64_t budgetOf(const Value& budget) {
    const Value& b = r_int(budget);
    if (b.isSmall()) return b.asSmall();
    return b.toMpz() > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

// List nodes are cached by identity, so a rule reached by several ways in one run is compiled
// once. The forms sit behind owning pointers, so an address stored in `Child::rule` stays good
// while `_rules` grows.
const Rule& Run::compiled(const Value& node) {
    const void* id = node.identity();
    if (!node.isList()) return *_rules.emplace(nullptr, compile(node, _context, _counts)).first->second;
    auto found = _rules.find(id);
    if (found != _rules.end()) return *found->second;
    return *_rules.emplace(id, compile(node, _context, _counts)).first->second;
}

// `detail::named` with the rule's targets read once and their collections found once per run.
bool Run::named(const Rule& rule, const Value& value) {
    // A tagged value is judged by its content. Content that is not text passes, as it holds no
    // name to look up.
    const Value* node = &value;
    if (hasKind(*node, "tagged")) node = &itemOf(*node, 2);
    if (!hasKind(*node, "text")) return true;
    if (rule.targetsRead == 0) readTargets(rule);
    // One target that could not be read sends the whole rule to the plain test, not just that
    // target.
    if (rule.targetsRead < 0) return detail::named(*rule.names, _context.document, _context.scope, value, _lookup);

    const std::string_view name = textAt(*node);
    std::vector<std::vector<std::string_view>> candidates;  // made when first needed
    for (Target& target : targetsOf(rule)) {
        const std::string_view* by = target.hasBy ? &target.by : nullptr;
        if (!target.selected) {
            target.collection = detail::select(_context.document, *target.in, _lookup);
            // Set even when nothing was selected, so a path that leads nowhere is not followed
            // again for each later name.
            target.selected = true;
            if (target.collection) {
                target.isMap = hasKind(*target.collection, "map");
                // A collection that is neither a map nor a seq has no members to name. It is
                // dropped, and the target can then match only through the path steps below.
                if (!target.isMap && !hasKind(*target.collection, "seq")) target.collection = nullptr;
                else if (!target.isMap) target.index = _lookup.seqIndex(*target.collection, by);
            }
        }
        if (const Value* collection = target.collection) {
            if (target.isMap) {
                if (_lookup.member(*collection, name)) return true;
            } else if (target.index) {
                if (target.index->find(name)) return true;
            } else if (_lookup.seqEntry(*collection, by, name)) {
                return true;
            }
        }
        // The name is split once for all targets, and only if a direct lookup failed. A name that
        // starts with the scope gets a second reading without it: in scope `a`, the steps a, b, c
        // are also tried as b, c.
        if (candidates.empty()) {
            candidates.push_back(detail::steps(name));
            const auto& whole = candidates.front();
            const std::string_view scope = _context.scope;
            if (!scope.empty() && whole.size() >= 2 && whole.front() == scope)
                candidates.emplace_back(whole.begin() + 1, whole.end());
        }
        const List& in = *target.in;
        for (const auto& candidate : candidates) {
            // A candidate has to be longer than the `in` path, so that at least one step is left
            // to follow inside the collection. With `in` x and the candidate x, y, z, the steps y,
            // z are handed to `reaches`.
            if (candidate.size() <= in.size()) continue;
            bool prefix = true;
            for (std::size_t i = 0; i < in.size() && prefix; ++i) prefix = textAt(in[i]) == candidate[i];
            if (!prefix) continue;
            const std::vector<std::string_view> rest(candidate.begin() + static_cast<std::ptrdiff_t>(in.size()),
                                                     candidate.end());
            if (detail::reaches(_context.document, in, by, rest, _lookup)) return true;
        }
    }
    return false;
}

// Links point from a step to its parent, so they are gathered from the innermost outwards and then
// written in reverse after `_basePath`. The full list is built only when an error is reported,
// which keeps passing values cheap.
Value Run::materialise(const PathLink* path) const {
    std::vector<const PathLink*> links;
    for (const PathLink* link = path; link; link = link->parent) links.push_back(link);
    List steps = _basePath;
    steps.reserve(steps.size() + links.size());
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        const PathLink& link = **it;
        switch (link.step) {
        case PathLink::Step::Key: steps.push_back(Value::list({word("key"), *link.key})); break;
        case PathLink::Step::Index:
            steps.push_back(Value::list({word("index"), Value::integer(static_cast<std::int64_t>(link.index))}));
            break;
        case PathLink::Step::Content: steps.push_back(Value::list({word("content")})); break;
        }
    }
    return Value::list(std::move(steps));
}

// Sink 0 is the run's own result and the other sinks belong to any-of alternatives. Their errors
// are merely tallied, since the Choice frame asks whether a tally is zero and not what went wrong.
// The codes noted first, whatever the sink, serve the leaf and map walks being kept.
void Run::record(SinkId sink, const PathLink* path, Code code) {
    if (!_leafRuns.empty()) _leafCodes.emplace_back(sink, code);
    if (_mapRunning) _mapCodes.push_back(MapCode{sink, path, code});
    ++_tallies[sink];
    if (sink == 0) _errors.mutableItems().push_back(Value::list({materialise(path), word(codeText(code))}));
}

// Rule frames carry the address of a `Child`, so the root is a member and not a local that could
// end before its frames.
void Run::visit(const Value& rule, const Value& value) {
    _root.node = &rule;
    visitCompiled(_root, value);
}

// The walk uses its own stack instead of recursion, so the nesting of a value or rule does not use
// up the call stack. Depth travels in the frame head and is checked against the limit as rule
// frames are taken.
void Run::visitCompiled(const Child& root, const Value& value) {
    apply(root, value, At{}, 0, 0);
    while (!_stack.empty()) {
        Frame& frame = _stack.top();
        // The parts are copied out before the pop because `frame` refers to a place on the stack
        // that the next push may overwrite.
        const std::uint64_t head = frame.head;
        const std::uint64_t item = frame.item;
        const Value* const framed = frame.value;
        const PathLink* const path = frame.path;
        const std::uint64_t stepWord = frame.step;
        _stack.pop();
        const Frame::Kind kind = Frame::kindOf(head);
        // Errors wait on the stack like rules do, so they are recorded in their turn and the list
        // follows the order of the walk.
        if (kind == Frame::Kind::Error) {
            record(Frame::sinkOf(head), path, Frame::codeOf(head));
            continue;
        }
        if (kind == Frame::Kind::Choice) {
            bool passed = false;
            // The item packs a half-open range of sinks, the first in the low 32 bits and the end
            // in the high 32. With sinks 4 and 5 holding tallies 2 and 0, the second alternative
            // passed and so does the any-of. An empty range, where no alternative was walked,
            // fails.
            const auto first = static_cast<SinkId>(item);
            const auto end = static_cast<SinkId>(item >> 32);
            for (SinkId s = first; s < end && !passed; ++s) passed = _tallies[s] == 0;
            // Everything made after these sinks is resolved by now.
            _tallies.resize(first);
            // The failures inside the alternatives are gone with their tallies; what remains is
            // one any-of error in the sink of the enclosing rule.
            if (!passed) {
                At at = At::of(Frame::byteOf(head), path, stepWord);
                record(Frame::sinkOf(head), here(at, Frame::sinkOf(head)), Code::AnyOf);
            }
            continue;
        }
        // This mark lies beneath the frames of the walk it closes, so it comes up once they are
        // all done and the noted codes are complete. The mark for maps works the same way.
        if (kind == Frame::Kind::LeafEnd) {
            keepLeaf();
            continue;
        }
        if (kind == Frame::Kind::MapEnd) {
            keepMap();
            continue;
        }
        const std::int64_t depth = Frame::depthOf(head);
        // Only rule frames count towards the budget; errors, choices and end marks have left the
        // loop by now.
        ++_counter;
        const Child& child = *reinterpret_cast<const Child*>(static_cast<std::uintptr_t>(item));
        // The compiled form is stored in the child, so later visits skip the lookup by identity.
        if (!child.rule) child.rule = &compiled(*child.node);
        const Rule& rule = *child.rule;
        // A successful replay stands in for the whole expansion, so the frame ends here. When it
        // returns false, the rule goes on to be expanded as usual.
        if (rule.leafReplay && _replayLeaves && replayLeaf(rule, *framed, head, path, stepWord)) continue;
        if (rule.mapReplay && _replayMaps && replayMap(rule, *framed, head, path, stepWord)) continue;
        // The raise has to come before the test below, which then compares the counter with the
        // new budget.
        if (_counter > _budget && _sizing) raiseBudget(_counter);
        if (depth > kValidationDepthLimit || _counter > _budget) throw ArgumentError("validation budget exceeded");
        if (depth > _deepest) _deepest = depth;
        // Each reference adds a level of depth, so a chain of references that leads back to itself
        // ends at the depth limit instead of looping forever. A reference that also has `names`
        // goes through `expand`, where the names check is made.
        if (rule.hasRef && !rule.names) {
            // A bare reference: its one frame, in the frame's own place.
            _stack.push(Frame::headOf(Frame::Kind::Rule, Frame::byteOf(head), depth + 1, Frame::sinkOf(head)),
                        reinterpret_cast<std::uintptr_t>(&rule.ref), framed, path, stepWord);
            continue;
        }
        // The expansion's frames go on in their order and are turned round, so the first is next.
        const std::size_t base = _stack.size();
        At at = At::of(Frame::byteOf(head), path, stepWord);
        expand(rule, *framed, at, Frame::sinkOf(head), depth);
        _stack.reverseFrom(base);
    }
}

void Run::expand(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth) {
    if (_mapRunning) [[unlikely]]
        markReads(rule, value);
    const auto namesCheck = [&] {
        if (rule.names && _context.hasDocument && !named(rule, value)) error(Code::NameUndeclared, here(at, sink), sink);
    };
    // A reference hands the value on to its target, and apart from `names` the rule's other keys
    // are not consulted.
    if (rule.hasRef) {
        apply(rule.ref, value, at, sink, depth + 1);
        namesCheck();
        return;
    }
    const std::string_view kindWord = kindText(value);
    const NodeKind kind = kindOfText(kindWord);
    // Kinds are compared as enum values where both are known. If either is `Other`, the words
    // themselves decide, since two different unknown words would share that one value.
    if (!rule.anyType &&
        (rule.typeKind == NodeKind::Other || kind == NodeKind::Other ? rule.type != kindWord : rule.typeKind != kind)) {
        error(Code::Type, here(at, sink), sink);
        // A value of the wrong type gets this single error, as the checks below assume a fitting
        // kind.
        return;
    }
    if (rule.anyOf) {
        const std::vector<std::uint32_t>& walk = walked(rule, value);
        // The alternatives' sinks must be consecutive, because the Choice frame stores just a
        // range. With four tallies present and alternatives 0 and 2 to walk, they get sinks 4 and
        // 5, and the range is 4 up to 6.
        const auto first = static_cast<SinkId>(_tallies.size());
        // An excluded alternative counts as failed and costs no frame, so it needs no sink.
        for (const std::uint32_t i : walk) {
            const auto own = static_cast<SinkId>(_tallies.size());
            _tallies.push_back(0);
            apply(rule.alternatives[i], value, at, own, depth + 1);
        }
        // Pushed after the alternatives, this frame comes up after them once the expansion is
        // turned round, when their tallies are final.
        _stack.push(Frame::headOf(Frame::Kind::Choice, at.byte(), 0, sink),
                    first | static_cast<std::uint64_t>(_tallies.size()) << 32, nullptr, at.parent, at.word);
    }
    // The members share the rule's own sink and position, so an error in one of them counts
    // against the rule itself.
    for (const Child& member : rule.allOf) apply(member, value, at, sink, depth + 1);
    namesCheck();
    if (rule.enumItems) {
        bool found = false;
        for (const Value& item : *rule.enumItems)
            if ((found = enumEqual(item, value))) break;
        if (!found) error(Code::Enum, here(at, sink), sink);
    }
    if (rule.min || rule.max) {
        Value measure;
        // What is measured depends on the kind: an integer's value, a text's code points, the
        // entries of a seq or map. Bytes are spelled with two characters each, so `a0ff` measures
        // 2. Other kinds have no measure, and the `isInt` test skips the bounds for them.
        switch (kind) {
        case NodeKind::Int: measure = r_decimal(itemOf(value, 1)); break;
        case NodeKind::Text:
            measure = Value::integer(static_cast<std::int64_t>(r_text(itemOf(value, 1)).textPoints()));
            break;
        case NodeKind::Bytes:
            measure = Value::integer(static_cast<std::int64_t>(r_text(itemOf(value, 1)).asText().size() / 2));
            break;
        case NodeKind::Seq: measure = Value::integer(static_cast<std::int64_t>(listAt(value).size())); break;
        case NodeKind::Map: measure = Value::integer(static_cast<std::int64_t>(listAt(value).size())); break;
        default: break;
        }
        if (measure.isInt()) {
            // Both bounds are inclusive: with min 3 and max 5, the measures 3 and 5 pass while 2
            // and 6 fail.
            if (rule.min && less(measure, rule.minValue)) error(Code::Min, here(at, sink), sink);
            if (rule.max && less(rule.maxValue, measure)) error(Code::Max, here(at, sink), sink);
        }
    }
    if (rule.bitsNode && kind == NodeKind::Float) {
        const std::string_view width = r_text(itemOf(value, 1)).asText();
        // A width word other than `f16` or `f32` counts as 64 bits. With a limit of 32, an f16
        // passes and an f64 gives the error.
        const int bits = width == "f16" ? 16 : width == "f32" ? 32 : 64;
        if (bits > rule.bits) error(Code::Bits, here(at, sink), sink);
    }
    if (rule.form && kind == NodeKind::Text && !formHolds(itemOf(value, 1), rule.formWord)) error(Code::Form, here(at, sink), sink);
    if (rule.octets && kind == NodeKind::Text) {
        // A canonical text is well-formed, so its stored bytes are its UTF-8 encoding.
        const auto length = static_cast<std::int64_t>(r_text(itemOf(value, 1)).asText().size());
        // Octets differ from the code points that min and max measure: `é` is one code point but
        // two octets, so it meets max 1 and breaks octets 1.
        if (less(rule.octetsValue, Value::integer(length))) error(Code::Octets, here(at, sink), sink);
    }
    if (rule.digits || rule.places) expandNumber(rule, value, kind, at, sink);
    switch (kind) {
    case NodeKind::Tagged:
        if (rule.tag && r_text(itemOf(value, 1)).asText() != r_text(itemOf(*rule.tag, 1)).asText())
            error(Code::Tag, here(at, sink), sink);
        // The content is walked even when the tag did not match, so one value can give both a tag
        // error and errors from within.
        if (rule.content)
            apply(rule.contentRule, itemOf(value, 2), At::below(here(at, sink), PathLink::Step::Content, 0), sink, depth + 1);
        break;
    case NodeKind::Map: expandMap(rule, value, at, sink, depth); break;
    case NodeKind::Seq: expandSeq(rule, value, at, sink, depth); break;
    default: break;
    }
}

void Run::expandNumber(const Rule& rule, const Value& value, NodeKind kind, At& at, SinkId sink) {
    std::int64_t whole = 0, fraction = 0;
    bool number = true;
    if (smallProfile(value, kind, whole, fraction, number)) {
        // Asking for digits or places implies a number, so a value without a profile is reported
        // as a type error, even where the rule names no type.
        if (!number) {
            error(Code::Type, here(at, sink), sink);
            return;
        }
        const Value f = Value::integer(fraction);
        if (rule.places && less(rule.placesValue, f)) error(Code::Places, here(at, sink), sink);
        // With `places` set, the allowed places are added to the whole digits, not those in use.
        // For 1234.5 with places 2 and digits 5 the sum is 4 + 2 = 6, an error; without places it
        // is 4 + 1 = 5 and passes.
        const Value& carried = rule.places ? rule.placesValue : f;
        if (rule.digits && less(rule.digitsValue, r_add(Value::integer(whole), carried))) error(Code::Digits, here(at, sink), sink);
        return;
    }
    // Same checks on the general profile, for exponents outside the 64-bit room. The two branches
    // have to stay alike, or the outcome would depend on the size of the exponent.
    const Value profile = f_vv_number(value);
    if (profile.items().empty()) {
        error(Code::Type, here(at, sink), sink);
        return;
    }
    const Value& w = profile.items()[0];
    const Value& f = profile.items()[1];
    if (rule.places && less(rule.placesValue, f)) error(Code::Places, here(at, sink), sink);
    const Value& carried = rule.places ? rule.placesValue : f;
    if (rule.digits && less(rule.digitsValue, r_add(w, carried))) error(Code::Digits, here(at, sink), sink);
}

void Run::expandMap(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth) {
    if (rule.required) {
        // Each missing name gives its own error, with a path that ends in the absent key. That
        // path is built for sink 0 alone, as errors in other sinks are never written out.
        for (const Value& name : *rule.required)
            if (!_lookup.member(value, textAt(name))) error(Code::Required, sink ? nullptr : keyStep(here(at, sink), name), sink);
    }
    if (!rule.fields && !rule.closed && !rule.values) return;
    const List& entries = listAt(value);
    if (entries.empty()) return;
    const PathLink* const path = here(at, sink);
    for (const Value& entry : entries) {
        const Value& key = itemOf(entry, 0);
        const Value& member = itemOf(entry, 1);
        At below = At::below(path, PathLink::Step::Key, reinterpret_cast<std::uintptr_t>(&key));
        // Field names are texts, so a key of another kind finds no field rule and counts as
        // unknown in a closed map.
        const Child* fieldRule =
            rule.fields && spelled(kindText(key), "text") ? rule.fieldRule(textAt(key)) : nullptr;
        if (fieldRule) {
            apply(*fieldRule, member, below, sink, depth + 1);
        } else if (rule.closed) {
            // The flag is read when the first unknown key turns up and kept on the rule. A
            // `closed` node that holds false gives no error.
            if (rule.closedFlag < 0) rule.closedFlag = r_bool(itemOf(*rule.closed, 1)).asBool() ? 1 : 0;
            if (rule.closedFlag == 1) error(Code::UnknownField, here(below, sink), sink);
        }
        // The `values` rule applies to each member, including one that already has a field rule,
        // so both can report on the same value.
        if (rule.values) apply(rule.valuesRule, member, below, sink, depth + 1);
    }
}

// The identity of a uniqueness key: texts and integers by their canonical spelling (a kind
// byte in front keeps kinds apart), anything else by its canonical encoding.
UniqueKey Run::uniqueKey(const Value& key) {
    const std::string_view kind = kindText(key);
    // The kind byte keeps the text `1` and the integer 1 apart, though both are spelled the same.
    if (spelled(kind, "text")) return UniqueKey{'t', r_text(itemOf(key, 1)).asText()};
    if (spelled(kind, "int")) return UniqueKey{'i', r_text(itemOf(key, 1)).asText()};
    const Value encoded = encoder::f_encode(key);
    // The bytes are moved into `_encodedKeys` because `encoded` ends with this call while the key
    // is still compared with later ones.
    const std::string& kept = _encodedKeys.emplace_back(encoded.asBytes().begin(), encoded.asBytes().end());
    return UniqueKey{'c', kept};
}

void Run::expandSeq(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth) {
    const List& items = listAt(value);
    // A wrong length does not end the check: positions that both the tuple and the seq have are
    // still walked below.
    if (rule.tuple && rule.tuple->size() != items.size()) error(Code::TupleLength, here(at, sink), sink);
    if (!rule.items && !rule.tuple && !rule.uniqueBy) return;
    if (items.empty()) return;
    const PathLink* const path = here(at, sink);
    // Keys met so far in this seq.
    const bool scan = items.size() <= kUniqueScan;
    // The stores of seen keys are members reused from one seq to the next. Without this reset, a
    // key of an earlier seq would count as a repeat in this one.
    if (rule.uniqueBy) {
        _seenList.clear();
        if (!scan) _seenSet.start(items.size());
        _encodedKeys.clear();
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        At below = At::below(path, PathLink::Step::Index, i);
        if (rule.items) apply(rule.itemsRule, items[i], below, sink, depth + 1);
        if (rule.tuple && i < rule.tuple->size()) apply(rule.tupleRules[i], items[i], below, sink, depth + 1);
        if (rule.uniqueBy) {
            // The key is found by following the `uniqueBy` path inside the item. An item without
            // it is reported and skipped, so two items lacking the key are not also called
            // duplicates.
            const Value* key = detail::select(items[i], *rule.uniqueBy, _lookup);
            if (!key) {
                error(Code::UniqueKeyMissing, here(below, sink), sink);
                continue;
            }
            const UniqueKey k = uniqueKey(*key);
            bool repeated;
            if (scan) {
                // The first holder of a key is accepted and later ones are reported: for the keys
                // a, b, a the error falls on index 2. Short seqs are searched in a plain list,
                // longer ones through the set.
                repeated = std::find(_seenList.begin(), _seenList.end(), k) != _seenList.end();
                if (!repeated) _seenList.push_back(k);
            } else {
                repeated = !_seenSet.insert(k);
            }
            if (repeated) error(Code::Unique, here(below, sink), sink);
        }
    }
}

}  // namespace programs::contract::engine

namespace programs::contract {

namespace detail {

using engine::budgetOf;
using engine::CompiledContract;
using engine::Run;

Value validateCompiled(const std::shared_ptr<const void>& form, const Value& value, const Value& document,
                       const Value& scope, bool shareExclusions, bool replayLeaves) {
    // The cast from `void` is unchecked, so the caller must pass a form that really holds a
    // `CompiledContract`.
    const auto& compiled = *static_cast<const CompiledContract*>(form.get());
    std::vector<decoder::ProvenParagraph> proven;
    const Value copy = decoder::f_recode_shared(value, proven);
    Value doc;
    // An empty list as the document means the value is its own document, and the recoded copy
    // serves as both. An absent document is passed on as it is, which leaves it to the context to
    // tell that there is none.
    if (document.isList() && document.items().empty())
        doc = copy;
    else if (prelude::isAbsent(document))
        doc = document;
    else
        doc = decoder::f_recode_shared(document);
    // The run's own slots, though every one it reads was filled as the rules were compiled.
    const Value summaries = Value::list(List(r_list(compiled.summaries).items()));
    const Value context = Value::list({compiled.definitions, compiled.positions, summaries, doc, r_text(scope)});
    const Value errors = Value::list();
    Run run(context, Value::list(), errors, 0, 0, shareExclusions);
    // The run starts with a budget of 0, which its first rule frame would exceed, so the budget
    // has to be sized before the walk.
    run.budgetBySize(copy);
    run.replayLeaves(replayLeaves);
    run.replayMaps(replayLeaves);
    // The run gets a pointer to `proven`, which is declared before it and so outlives it.
    run.provenParagraphs(&proven);
    run.visitCompiled(compiled.rootRule, copy);
    return errors;
}

Value visitCompiledWith(const std::shared_ptr<const void>& form, const Value& value, std::int64_t budget,
                        std::int64_t& counter, bool replayLeaves, bool replayMaps) {
    const auto& compiled = *static_cast<const CompiledContract*>(form.get());
    // The list of slots is copied, so a slot filled during this run does not change the compiled
    // form that other runs share.
    const Value summaries = Value::list(List(r_list(compiled.summaries).items()));
    const Value context = Value::list({compiled.definitions, compiled.positions, summaries, value, Value::text("")});
    const Value errors = Value::list();
    Run run(context, Value::list(), errors, budget, counter, true);
    // The destructor hands the count back even when the walk throws on its budget, so the caller
    // sees how much was spent. It reads `run`, so it must be declared after it and is destroyed
    // first.
    struct WriteBack {
        std::int64_t& counter;
        const Run& run;
        ~WriteBack() { counter = run.counter(); }
    } writeBack{counter, run};
    run.replayLeaves(replayLeaves);
    run.replayMaps(replayMaps);
    run.visitCompiled(compiled.rootRule, value);
    return errors;
}

Value visit(const Value& rule, const Value& context, const Value& value, const Value& path, const Value& errors,
            const Value& counter, const Value& budget, bool shareExclusions) {
    // The counter is a list used as a mutable cell: its first item is read as the starting count
    // and overwritten when the run ends, so successive visits can draw on one budget. An empty
    // list makes `at` throw.
    Value& slot = r_list(counter).mutableItems().at(0);
    Run run(context, path, r_list(errors), budgetOf(budget),
            r_int(slot).isSmall() ? slot.asSmall() : std::numeric_limits<std::int64_t>::max(), shareExclusions);
    struct WriteBack {
        Value& slot;
        const Run& run;
        ~WriteBack() { slot = Value::integer(run.counter()); }
    } writeBack{slot, run};
    run.visit(rule, value);
    return errors;
}

Value visitSized(const Value& rule, const Value& context, const Value& value, bool shareExclusions) {
    const Value errors = Value::list();
    // Unlike `visit`, this entry begins with a fresh count, path and error list, and the budget
    // comes from the value's size.
    Run run(context, Value::list(), errors, 0, 0, shareExclusions);
    run.budgetBySize(value);
    run.visit(rule, value);
    return errors;
}

}  // namespace detail

Value f_vv_visit(const Value& rule, const Value& context, const Value& value, const Value& path,
                 const Value& errors, const Value& counter, const Value& budget) {
    return detail::visit(rule, context, value, path, errors, counter, budget, true);
}

Value f_vv_path(const Value& path, const Value& step) {
    // The steps are copied before the new one is added, so the caller's path stays unchanged and
    // can be extended again for a sibling.
    List steps = r_list(path).items();
    steps.push_back(step);
    return Value::list(std::move(steps));
}

Value f_vv_definition(const Value& context, const Value& name) {
    // The definition is found in two steps: its name gives a position, and the position gives the
    // rule.
    const detail::ContextView view(context);
    return view.ruleAt(view.position(r_text(name).asText()));
}

}  // namespace programs::contract
