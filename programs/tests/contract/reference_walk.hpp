/*
 * Validates a value against a prepared contract with an explicit stack instead of recursion.
 * validateWithin unpacks the contract, recodes the value, sets a step budget and builds the
 * context; visit then starts a Run, which pops frames until none is left. A rule frame is compiled
 * once per node and expanded into further frames, which are pushed so that they are handled in the
 * order they were queued. Errors land in the result list or, inside an any-of, only raise a tally.
 * Frames and paths hold plain pointers, so the rules and the value must stay in place for the
 * whole run.
 */
#pragma once

// The validation walk as it was before its fast form: kept whole as the reference that the
// engine's answers (errors, their order and paths, and the stop's message) are held against.

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "contract/lookup.hpp"
#include "contract/names_internal.hpp"
#include "contract/rule_form.hpp"
#include "programs/codec/codec.hpp"
#include "programs/codec/recode.hpp"
#include "programs/contract/contract.hpp"
#include "programs/contract/forms.hpp"
#include "programs/contract/validate.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract::reference {

// Throws std::out_of_range for a word that is not in the table, so a new error code or step name
// must be added below before it is used.
inline const Value& word(std::string_view w) {
    // Constant texts of steps and codes, built once and never changed.
    static const std::unordered_map<std::string_view, Value> words = [] {
        // The keys are views of string literals, which live as long as the program, so they need
        // no copies.
        std::unordered_map<std::string_view, Value> m;
        for (std::string_view s : {"key", "index", "content", "type", "any-of", "name-undeclared", "enum", "min",
                                   "max", "bits", "form", "octets", "places", "digits", "tag", "required",
                                   "unknown-field", "tuple-length", "unique-key-missing", "unique"})
            m.emplace(s, Value::text(s));
        return m;
    }();
    return words.at(w);
}

// Integers that both fit the small form are compared directly; if either is large, the runtime's
// own comparison decides.
inline bool less(const Value& a, const Value& b) {
    if (a.isSmall() && b.isSmall()) return a.asSmall() < b.asSmall();
    return r_lt(a, b).asBool();
}

// One rule node read once: which keys it holds and their values in usable form.
struct Rule {
    // The pointers below lead into this node's tree and are valid only as long as it is. A null
    // pointer means that the rule lacks the key.
    Value node;
    // When set, only refTarget and names are filled in; compile leaves everything else at its
    // default.
    bool hasRef = false;
    Value refTarget;
    const Value* names = nullptr;
    // The default matches values of every kind, so a rule without a type skips the kind test.
    std::string type = "any";
    const List* anyOf = nullptr;
    const List* allOf = nullptr;
    const List* enumItems = nullptr;
    const Value* min = nullptr;
    const Value* max = nullptr;
    Value minValue, maxValue;
    const Value* bitsNode = nullptr;
    // The widest float allowed, at most 64; meaningful only when bitsNode is set.
    int bits = 0;
    const Value* form = nullptr;
    std::string formWord;
    const Value* octets = nullptr;
    Value octetsValue;
    const Value* digits = nullptr;
    const Value* places = nullptr;
    Value digitsValue, placesValue;
    const Value* tag = nullptr;
    const Value* content = nullptr;
    const Value* values = nullptr;
    const Value* items = nullptr;
    const List* tuple = nullptr;
    const List* uniqueBy = nullptr;
    const Value* fields = nullptr;
    // Field rules by name, for one look-up per map entry. The keys are views into the fields node,
    // not copies.
    std::unordered_map<std::string_view, const Value*> fieldRules;
    // Only the node is kept here; its boolean is read by expandMap once an entry without a field
    // rule turns up.
    const Value* closed = nullptr;
    const List* required = nullptr;
};

// Item 1 of an integer node is its decimal spelling, which is parsed here once so that later
// comparisons work on numbers.
inline Value integerOf(const Value& intNode) { return r_decimal(nodeItem(intNode, 1)); }

// Reads the members of one rule and does not compile its sub-rules, so a rule that refers to
// itself does not loop here. The values are taken to have the right shape, as f_vv_prepare checks
// it beforehand.
inline std::unique_ptr<Rule> compile(const Value& node, const detail::ContextView& context) {
    auto rule = std::make_unique<Rule>();
    rule->node = node;
    const detail::RuleMembers m(node);
    const Value* ref = m["ref"];
    // Read before the early return for references, because names is the one key that may stand
    // beside ref and must still be checked there.
    rule->names = m["names"];
    if (ref) {
        rule->hasRef = true;
        // The name is turned into a position and the position into the rule node. Resolving it
        // once here spares that search each time the reference is applied.
        rule->refTarget = context.ruleAt(context.position(r_text(nodeItem(*ref, 1)).asText()));
        return rule;
    }
    if (const Value* type = m["type"]) rule->type = f_vv_word(*type).asText();
    if (const Value* v = m["any-of"]) rule->anyOf = &seqItems(*v);
    if (const Value* v = m["all-of"]) rule->allOf = &seqItems(*v);
    if (const Value* v = m["enum"]) rule->enumItems = &seqItems(*v);
    // The assignment inside the condition is intended: it stores the pointer, null included, and
    // parses the number only if the key is present.
    if ((rule->min = m["min"])) rule->minValue = integerOf(*rule->min);
    if ((rule->max = m["max"])) rule->maxValue = integerOf(*rule->max);
    if ((rule->bitsNode = m["bits"])) {
        const Value bits = integerOf(*rule->bitsNode);
        // Keeps 0 to 63 as they are and turns everything else into 64. Since expand measures
        // floats as 16, 32 or 64 bits, a limit of 64 never gives an error.
        rule->bits = bits.isSmall() && bits.asSmall() >= 0 && bits.asSmall() < 64 ? static_cast<int>(bits.asSmall()) : 64;
    }
    if ((rule->form = m["form"])) rule->formWord = f_vv_word(*rule->form).asText();
    if ((rule->octets = m["octets"])) rule->octetsValue = integerOf(*rule->octets);
    if ((rule->digits = m["digits"])) rule->digitsValue = integerOf(*rule->digits);
    if ((rule->places = m["places"])) rule->placesValue = integerOf(*rule->places);
    rule->tag = m["tag"];
    rule->content = m["content"];
    rule->values = m["values"];
    rule->items = m["items"];
    if (const Value* v = m["tuple"]) rule->tuple = &seqItems(*v);
    if (const Value* v = m["unique-by"]) rule->uniqueBy = &seqItems(*v);
    if ((rule->fields = m["fields"])) {
        for (const Value& entry : mapEntries(*rule->fields)) {
            const Value& key = nodeItem(entry, 0);
            // Keys that are not texts are left out. The view points into the key's own text, and
            // emplace keeps the first rule if a name came twice.
            if (hasKind(key, "text")) rule->fieldRules.emplace(textOf(key), &nodeItem(entry, 1));
        }
    }
    rule->closed = m["closed"];
    if (const Value* v = m["required"]) rule->required = &seqItems(*v);
    return rule;
}

// Errors of one rule go to a sink: sink 0 is the result list; every other sink is the tally
// of one any-of alternative. Alternatives' sinks are made and resolved in stack order.
using SinkId = std::uint32_t;

// Paths are chains of steps in a per-run arena, made into lists only when an error is kept.
struct PathLink {
    // Key uses the key pointer and Index the index; Content needs neither, as a tagged value has
    // one content.
    enum class Step : std::uint8_t { Key, Index, Content } step;
    // Null at the first step below the starting value, where the base path of the run takes over.
    const PathLink* parent;
    const Value* key;
    std::size_t index;
};

struct Frame {
    // A Rule frame still has to be expanded, an Error frame waits to be recorded in its turn, and
    // a Choice frame judges an any-of after its alternatives are done. Fields that a kind does not
    // use are left null or zero.
    enum class Kind : std::uint8_t { Rule, Error, Choice } kind;
    SinkId sink;
    // Counts rule applications, not nesting of the value: a reference or an all-of member adds one
    // although the value stays the same.
    std::int64_t depth;
    std::string_view code;
    const Value* rule;
    const Value* value;
    const PathLink* path;
    SinkId firstAlternative;  // choice frames: sinks [firstAlternative, endAlternative)
    SinkId endAlternative;
};

// What the exclusion tests of one any-of rule's alternatives read of a value: its kind and, in a
// map, the members under the summaries' limit keys. Values that read the same are excluded alike.
struct AnyOfExclusions {
    // False until the first value has been tested and the keys gathered; before that no signature
    // can be made.
    bool planned = false;
    // Distinct keys in the order they were first met. The order must not change afterwards, as
    // signatures list the members by position.
    std::vector<std::string> keys;
    // One flag per alternative, in their order, 1 meaning excluded.
    std::unordered_map<std::string, std::vector<char>> bySignature;
};

// The length in front keeps neighbouring texts apart: without it "ab" followed by "c" would read
// like "a" followed by "bc". Its raw bytes depend on the machine, which does no harm because
// signatures are compared only within one run.
inline void appendSized(std::string& out, std::string_view text) {
    const std::size_t n = text.size();
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(text);
}

// A member that is exactly a text node or a tagged text node is fixed by its texts; anything
// else gives no signature.
inline bool appendMember(std::string& out, const Value* member) {
    // A missing member gets a mark of its own, so that it is never taken for an empty text.
    if (!member) {
        out.push_back('0');
        return true;
    }
    // All tests come before the first write, so a refused member adds nothing to the signature.
    if (!member->isList()) return false;
    const List& m = member->items();
    if (m.size() == 2 && m[0].isText() && m[0].asText() == "text" && m[1].isText()) {
        out.push_back('t');
        appendSized(out, m[1].asText());
        return true;
    }
    // Both the tag and the inner text go into the signature, since either may decide an exclusion.
    // The letter in front keeps a tagged text apart from a plain one.
    if (m.size() != 3 || !m[0].isText() || m[0].asText() != "tagged" || !m[1].isText() || !m[2].isList()) return false;
    const List& content = m[2].items();
    if (content.size() != 2 || !content[0].isText() || content[0].asText() != "text" || !content[1].isText()) return false;
    out.push_back('g');
    appendSized(out, m[1].asText());
    appendSized(out, content[1].asText());
    return true;
}

// Holds the state of a single walk: the stack, the tallies, the path arena and the caches keyed by
// node or rule address. Those keys hold only while the nodes stay alive.
class Run {
public:
    // The walk relies on the copy of errors sharing its list with the caller: record appends to
    // the copy, while the outer visit returns the caller's handle.
    Run(const Value& context, const Value& basePath, const Value& errors, std::int64_t budget, std::int64_t counter,
        bool shareExclusions)
        : _context(context), _basePath(r_list(basePath).items()), _errors(errors), _budget(budget),
          _counter(counter), _shareExclusions(shareExclusions) {
        // Creates sink 0, the result list, so the sinks of alternatives start at 1.
        _tallies.push_back(0);
    }

    void visit(const Value& rule, const Value& value);
    // Read after the walk and also after a throw, so that the steps already used can be written
    // back.
    std::int64_t counter() const { return _counter; }

private:
    const Rule& compiled(const Value& node);
    std::int64_t slotOf(const Value& alternative);
    const std::vector<char>* exclusions(const Rule& rule, const Value& value);
    bool signatureOf(const std::vector<std::string>& keys, const Value& value, std::string& out);
    void expand(const Rule& rule, const Value& value, const PathLink* path, SinkId sink, std::int64_t depth);
    Value materialise(const PathLink* path) const;
    void record(SinkId sink, const PathLink* path, std::string_view code);

    // Queues the error instead of recording it. It thus takes its place between the errors of the
    // sub-rules queued before and after it.
    void error(std::string_view code, const PathLink* path, SinkId sink) {
        _scratch.push_back(Frame{Frame::Kind::Error, sink, 0, code, nullptr, nullptr, path, 0, 0});
    }
    // Stores addresses, so a temporary must not be passed: both rule and value have to live until
    // the frame is popped.
    void apply(const Value& rule, const Value& value, const PathLink* path, SinkId sink, std::int64_t depth) {
        _scratch.push_back(Frame{Frame::Kind::Rule, sink, depth, {}, &rule, &value, path, 0, 0});
    }
    // A deque does not move its elements when it grows at the end, so earlier links keep their
    // addresses and can serve as parents.
    const PathLink* step(PathLink link) {
        _paths.push_back(link);
        return &_paths.back();
    }
    const PathLink* keyStep(const PathLink* path, const Value& key) {
        return step(PathLink{PathLink::Step::Key, path, &key, 0});
    }

    void expandMap(const Rule& rule, const Value& value, const PathLink* path, SinkId sink, std::int64_t depth);
    void expandSeq(const Rule& rule, const Value& value, const PathLink* path, SinkId sink, std::int64_t depth);
    void expandNumber(const Rule& rule, const Value& value, const PathLink* path, SinkId sink);

    detail::ContextView _context;
    detail::Lookup _lookup;
    List _basePath;
    Value _errors;
    std::int64_t _budget;
    std::int64_t _counter;
    // The rules sit behind pointers because refTarget is referred to by frames and the rule's
    // address is a key in _exclusions; neither may move when the map grows.
    std::unordered_map<const void*, std::unique_ptr<Rule>> _rules;
    std::unordered_map<const void*, std::int64_t> _slots;  // summary slot per any-of alternative
    std::deque<PathLink> _paths;
    std::vector<std::size_t> _tallies;  // errors per sink
    std::vector<Frame> _stack;
    // Frames made by one expansion in the order they should run; visit reverses them onto the
    // stack.
    std::vector<Frame> _scratch;
    bool _shareExclusions;
    std::unordered_map<const Rule*, AnyOfExclusions> _exclusions;
    std::vector<char> _unsigned;  // the exclusions of a value without a signature
    std::string _signature;       // the signature being read
};

// Caches by node identity and not by content: a node reached again through references or items is
// compiled once, while two equal rules in different places are compiled separately.
inline const Rule& Run::compiled(const Value& node) {
    const void* id = node.identity();
    if (!node.isList()) return *_rules.emplace(nullptr, compile(node, _context)).first->second;
    auto found = _rules.find(id);
    if (found != _rules.end()) return *found->second;
    return *_rules.emplace(id, compile(node, _context)).first->second;
}

// A node that is not a list is looked up afresh, as its identity is not used as a key. For the
// others one map operation both finds the slot and reserves it; a negative slot means that the
// alternative has no entry in the summaries table.
inline std::int64_t Run::slotOf(const Value& alternative) {
    if (!alternative.isList()) return detail::bareReferenceSlot(alternative, _context);
    auto [it, fresh] = _slots.try_emplace(alternative.identity(), -1);
    if (fresh) it->second = detail::bareReferenceSlot(alternative, _context);
    return it->second;
}

// For anything but a map the kind alone is the signature. A map adds its members under the planned
// keys, in their fixed order. After a false result the text is incomplete and must not be used as
// a key.
inline bool Run::signatureOf(const std::vector<std::string>& keys, const Value& value, std::string& out) {
    out.clear();
    const std::string_view kind = prelude::nodeKind(value);
    appendSized(out, kind);
    if (kind != "map") return true;
    for (const std::string& key : keys) {
        if (!appendMember(out, _lookup.member(value, key))) return false;
    }
    return true;
}

// The alternatives' exclusion tests for the value, each as `detail::excludes` answers it; worked
// out once per rule and signature. The first value of a rule is tested plainly, which also reads
// every alternative's summary and so gives the limit keys.
inline const std::vector<char>* Run::exclusions(const Rule& rule, const Value& value) {
    // References to the elements of an unordered_map survive later insertions, so this one and the
    // returned vectors stay valid while the run goes on.
    AnyOfExclusions& known = _exclusions[&rule];
    std::string& signature = _signature;  // its room is kept from one value to the next
    bool signed_ = false;
    if (known.planned) {
        signed_ = signatureOf(known.keys, value, signature);
        // Only a full signature may be looked up; a hit saves testing the alternatives again.
        if (signed_) {
            if (auto hit = known.bySignature.find(signature); hit != known.bySignature.end()) return &hit->second;
        }
    }
    std::vector<char> flags;
    flags.reserve(rule.anyOf->size());
    for (const Value& alternative : *rule.anyOf)
        flags.push_back(detail::excludes(alternative, slotOf(alternative), _context, value, _lookup) ? 1 : 0);
    if (!known.planned) {
        // Must come after the tests above. validateWithin starts the summaries as empty lists, and
        // reading item 1 of one that is still empty would throw.
        for (const Value& alternative : *rule.anyOf) {
            const std::int64_t slot = slotOf(alternative);
            const Value summary = slot >= 0 ? r_list(_context.summaries).items().at(static_cast<std::size_t>(slot))
                                            : detail::summary(alternative, _context);
            // Item 1 of a summary lists its limits, and item 0 of each limit is the key of the
            // member it looks at.
            for (const Value& limit : r_list(r_list(summary).items().at(1)).items()) {
                const std::string key(r_text(r_list(limit).items().at(0)).asText());
                if (std::find(known.keys.begin(), known.keys.end(), key) == known.keys.end()) known.keys.push_back(key);
            }
        }
        // From here on the keys are fixed. The signature is made at once so that the flags of this
        // first value are kept as well.
        known.planned = true;
        signed_ = signatureOf(known.keys, value, signature);
    }
    if (!signed_) {
        // Without a signature the flags cannot be shared. They sit in one reused member, so the
        // pointer holds only until the next such value; expand has finished with it by then.
        _unsigned = std::move(flags);
        return &_unsigned;
    }
    return &known.bySignature.emplace(signature, std::move(flags)).first->second;
}

// Links lead from the error up to the start, so they are gathered first and then read backwards
// behind the base path. A name inside the third item comes out as the step index 2 followed by the
// step key name.
inline Value Run::materialise(const PathLink* path) const {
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

// The path is built only for the result list. A failure within an alternative costs just a count,
// as its details are never reported.
inline void Run::record(SinkId sink, const PathLink* path, std::string_view code) {
    ++_tallies[sink];
    if (sink == 0) _errors.mutableItems().push_back(Value::list({materialise(path), word(code)}));
}

// The main loop. Because the stack is last in, first out, everything that comes from one frame is
// finished before the frame queued after it is looked at.
inline void Run::visit(const Value& rule, const Value& value) {
    _stack.push_back(Frame{Frame::Kind::Rule, 0, 0, {}, &rule, &value, nullptr, 0, 0});
    while (!_stack.empty()) {
        // Copied on purpose: the stack is popped and refilled below, which would leave a reference
        // dangling.
        const Frame frame = _stack.back();
        _stack.pop_back();
        if (frame.kind == Frame::Kind::Error) {
            record(frame.sink, frame.path, frame.code);
            continue;
        }
        if (frame.kind == Frame::Kind::Choice) {
            bool passed = false;
            // One alternative without errors is enough. With sinks 1 to 3 and the tallies 1, 0, 2,
            // sink 2 passes the choice and the errors of the others are forgotten.
            for (SinkId s = frame.firstAlternative; s < frame.endAlternative && !passed; ++s) passed = _tallies[s] == 0;
            // Everything made after these sinks is resolved by now.
            _tallies.resize(frame.firstAlternative);
            // Recording after the resize is fine, as the frame's own sink was made before its
            // alternatives and so still exists. It may itself belong to an outer alternative.
            if (!passed) record(frame.sink, frame.path, "any-of");
            continue;
        }
        // Only rule frames are counted; errors and choices are free.
        ++_counter;
        // Both limits are inclusive: a budget of 10 allows ten rules and the eleventh throws
        // before it is expanded. This is also what ends a definition that refers to itself, since
        // each reference goes one deeper on the same value.
        if (frame.depth > kValidationDepthLimit || _counter > _budget)
            throw ArgumentError("validation budget exceeded");
        _scratch.clear();
        expand(compiled(*frame.rule), *frame.value, frame.path, frame.sink, frame.depth);
        // Reversed so that the first queued frame ends on top: A, B, C are pushed as C, B, A, and
        // A runs first.
        _stack.insert(_stack.end(), _scratch.rbegin(), _scratch.rend());
    }
}

// Queues the work of one rule on one value. The order of the statements is the order of the
// reported errors, so moving a check changes the result even if the same errors are found.
inline void Run::expand(const Rule& rule, const Value& value, const PathLink* path, SinkId sink, std::int64_t depth) {
    // Does nothing when the run has no document, since there is then nothing to look the name up
    // in.
    const auto namesCheck = [&] {
        if (rule.names && _context.hasDocument &&
            !detail::named(*rule.names, _context.document, _context.scope, value, _lookup))
            error("name-undeclared", path, sink);
    };
    if (rule.hasRef) {
        // The target keeps the sink and path, so its errors read as if its rules stood here. The
        // names check is queued after it and reported after it.
        apply(rule.refTarget, value, path, sink, depth + 1);
        namesCheck();
        return;
    }
    const std::string_view kind = prelude::nodeKind(value);
    // A value of the wrong kind gives this one error and nothing else; the checks below may
    // therefore rely on a stated type.
    if (rule.type != "any" && rule.type != kind) {
        error("type", path, sink);
        return;
    }
    if (rule.anyOf) {
        // With sharing switched off the tests are made singly in the loop below, with the same
        // answers.
        const std::vector<char>* excluded = _shareExclusions ? exclusions(rule, value) : nullptr;
        const auto first = static_cast<SinkId>(_tallies.size());
        for (std::size_t i = 0; i < rule.anyOf->size(); ++i) {
            const Value& alternative = (*rule.anyOf)[i];
            // Each alternative gets a sink of its own, excluded ones too, so that the range in the
            // choice frame has no gaps.
            const auto own = static_cast<SinkId>(_tallies.size());
            _tallies.push_back(0);
            if (excluded ? (*excluded)[i] != 0 : detail::excludes(alternative, slotOf(alternative), _context, value, _lookup))
                _tallies[own] = 1;  // "excluded": counts as a failure, costs no frame
            else
                apply(alternative, value, path, own, depth + 1);
        }
        // Queued behind the alternatives, so it is popped when their tallies are final. If all
        // were excluded, it reports any-of without a single one having been walked.
        _scratch.push_back(Frame{Frame::Kind::Choice, sink, 0, {}, nullptr, nullptr, path, first,
                                 static_cast<SinkId>(_tallies.size())});
    }
    // Members share the rule's own sink, so each of their errors is reported, whereas those of
    // any-of alternatives are only counted.
    if (rule.allOf)
        for (const Value& member : *rule.allOf) apply(member, value, path, sink, depth + 1);
    namesCheck();
    if (rule.enumItems) {
        bool found = false;
        // Stops at the first equal item, leaving found true; otherwise it holds the last
        // comparison, which is false.
        for (const Value& item : *rule.enumItems)
            if ((found = prelude::f_vv_equal(item, value))) break;
        if (!found) error("enum", path, sink);
    }
    // The same two keys bound a number or a size, depending on the kind of the value.
    if (rule.min || rule.max) {
        Value measure;
        // Integers are measured by value, texts by code points, bytes by half the length of their
        // spelling, which takes two characters per byte, and containers by their entries. Other
        // kinds leave the measure unset.
        if (kind == "int") measure = r_decimal(nodeItem(value, 1));
        else if (kind == "text") measure = Value::integer(static_cast<std::int64_t>(r_text(nodeItem(value, 1)).textPoints()));
        else if (kind == "bytes") measure = Value::integer(static_cast<std::int64_t>(r_text(nodeItem(value, 1)).asText().size() / 2));
        else if (kind == "seq") measure = Value::integer(static_cast<std::int64_t>(seqItems(value).size()));
        else if (kind == "map") measure = Value::integer(static_cast<std::int64_t>(mapEntries(value).size()));
        // Skips the bounds for kinds that have no measure. Both bounds are inclusive.
        if (measure.isInt()) {
            if (rule.min && less(measure, rule.minValue)) error("min", path, sink);
            if (rule.max && less(rule.maxValue, measure)) error("max", path, sink);
        }
    }
    if (rule.bitsNode && kind == "float") {
        const std::string_view width = r_text(nodeItem(value, 1)).asText();
        // A width other than f16 or f32 counts as 64. Under a limit of 32 an f32 passes and an f64
        // fails.
        const int bits = width == "f16" ? 16 : width == "f32" ? 32 : 64;
        if (bits > rule.bits) error("bits", path, sink);
    }
    if (rule.form && kind == "text" && !f_vv_form(nodeItem(value, 1), rule.formWord)) error("form", path, sink);
    if (rule.octets && kind == "text") {
        // A canonical text is well-formed, so its stored bytes are its UTF-8 encoding.
        const auto length = static_cast<std::int64_t>(r_text(nodeItem(value, 1)).asText().size());
        // An upper limit in bytes, unlike max, which counts code points: a single é is 1 for max
        // but 2 here.
        if (less(rule.octetsValue, Value::integer(length))) error("octets", path, sink);
    }
    // Not limited to one kind, because expandNumber itself decides whether the value is a number.
    if (rule.digits || rule.places) expandNumber(rule, value, path, sink);
    if (kind == "tagged") {
        if (rule.tag && r_text(nodeItem(value, 1)).asText() != r_text(nodeItem(*rule.tag, 1)).asText())
            error("tag", path, sink);
        // Checked even if the tag was wrong, so one value can give both errors.
        if (rule.content)
            apply(*rule.content, nodeItem(value, 2), step(PathLink{PathLink::Step::Content, path, nullptr, 0}), sink,
                  depth + 1);
    } else if (kind == "map") {
        expandMap(rule, value, path, sink, depth);
    } else if (kind == "seq") {
        expandSeq(rule, value, path, sink, depth);
    }
}

// f_vv_number returns an empty list for a value that is not a number; that is reported as a type
// error, although the rule may state no type.
inline void Run::expandNumber(const Rule& rule, const Value& value, const PathLink* path, SinkId sink) {
    const Value profile = f_vv_number(value);
    if (profile.items().empty()) {
        error("type", path, sink);
        return;
    }
    const Value& whole = profile.items()[0];
    const Value& fraction = profile.items()[1];
    if (rule.places && less(rule.placesValue, fraction)) error("places", path, sink);
    // With places given, the whole part must leave room for all of them, whether used or not. For
    // digits 5 and places 2, a number with 4 whole and 1 fractional digit counts as 4 + 2 = 6 and
    // fails, though it has only five digits.
    const Value& carried = rule.places ? rule.placesValue : fraction;
    if (rule.digits && less(rule.digitsValue, r_add(whole, carried))) error("digits", path, sink);
}

inline void Run::expandMap(const Rule& rule, const Value& value, const PathLink* path, SinkId sink, std::int64_t depth) {
    // Missing fields are reported first, in the order of the required list and ahead of errors
    // from the entries. Their path ends in the missing name, taken from the rule as the value has
    // no such key.
    if (rule.required) {
        for (const Value& name : *rule.required)
            if (!_lookup.member(value, textOf(name))) error("required", keyStep(path, name), sink);
    }
    // Saves making a path step for each entry when no rule would look at them.
    if (!rule.fields && !rule.closed && !rule.values) return;
    int closed = -1;  // read on first need: -1 unknown, else 0 or 1
    for (const Value& entry : mapEntries(value)) {
        const Value& key = nodeItem(entry, 0);
        const Value& member = nodeItem(entry, 1);
        const PathLink* at = keyStep(path, key);
        const Value* fieldRule = nullptr;
        // A key that is not a text can have no field rule, so it goes on to the closed test as
        // unknown.
        if (rule.fields && hasKind(key, "text")) {
            auto found = rule.fieldRules.find(textOf(key));
            if (found != rule.fieldRules.end()) fieldRule = found->second;
        }
        if (fieldRule) {
            apply(*fieldRule, member, at, sink, depth + 1);
        } else if (rule.closed) {
            // Read once per map. Presence of the key is not enough: closed set to false lets
            // unknown fields pass.
            if (closed < 0) closed = r_bool(nodeItem(*rule.closed, 1)).asBool() ? 1 : 0;
            if (closed == 1) error("unknown-field", at, sink);
        }
        // Applies to each entry on top of its field rule, also to entries just reported as
        // unknown.
        if (rule.values) apply(*rule.values, member, at, sink, depth + 1);
    }
}

// The identity of a uniqueness key: texts and integers by their canonical spelling (a kind
// byte in front keeps kinds apart), anything else by its canonical encoding.
inline std::string uniqueKey(const Value& key) {
    // The text 1 becomes t1 and the integer 1 becomes i1, so they do not clash. The direct
    // spelling spares the encoder for the two kinds it covers.
    const std::string_view kind = prelude::nodeKind(key);
    std::string out;
    if (kind == "text" || kind == "int") {
        out.push_back(kind == "text" ? 't' : 'i');
        out.append(r_text(nodeItem(key, 1)).asText());
        return out;
    }
    const Value encoded = encoder::f_encode(key);
    out.push_back('c');
    out.append(encoded.asBytes().begin(), encoded.asBytes().end());
    return out;
}

inline void Run::expandSeq(const Rule& rule, const Value& value, const PathLink* path, SinkId sink, std::int64_t depth) {
    const List& items = seqItems(value);
    // A wrong length does not end the check: the positions that both sides have are still compared
    // below.
    if (rule.tuple && rule.tuple->size() != items.size()) error("tuple-length", path, sink);
    if (!rule.items && !rule.tuple && !rule.uniqueBy) return;
    std::unordered_set<std::string> seen;  // keys met so far in this seq
    for (std::size_t i = 0; i < items.size(); ++i) {
        // One step serves the item rule, the tuple rule and the uniqueness errors of this
        // position.
        const PathLink* at = step(PathLink{PathLink::Step::Index, path, nullptr, i});
        if (rule.items) apply(*rule.items, items[i], at, sink, depth + 1);
        // The guard matters for a sequence longer than the tuple; its surplus items have no rule
        // of their own.
        if (rule.tuple && i < rule.tuple->size()) apply((*rule.tuple)[i], items[i], at, sink, depth + 1);
        if (rule.uniqueBy) {
            // Follows the unique-by path into the item. Null means that the path leads nowhere,
            // which is an error of its own and not a key to compare.
            const Value* key = detail::select(items[i], *rule.uniqueBy, _lookup);
            if (!key) {
                error("unique-key-missing", at, sink);
                continue;
            }
            // The insertion fails if the key was there already, so the first holder is never
            // blamed: for keys a, b, a the error stands at index 2.
            if (!seen.insert(uniqueKey(*key)).second) error("unique", at, sink);
        }
    }
}

// A budget too large for the small form is held at the nearest end of the 64-bit range. A huge one
// thus becomes practically unlimited, and a hugely negative one stops the walk at the first rule.
inline std::int64_t budgetOf(const Value& budget) {
    const Value& b = r_int(budget);
    if (b.isSmall()) return b.asSmall();
    return b.toMpz() > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}


/// The walk of `f_vv_visit`, as the engine did it.
inline Value visit(const Value& rule, const Value& context, const Value& value, const Value& path, const Value& errors,
                   const Value& counter, const Value& budget, bool shareExclusions = true) {
    // Refers to the element inside the caller's list, so that the caller sees the final count.
    Value& slot = r_list(counter).mutableItems().at(0);
    Run run(context, path, r_list(errors), budgetOf(budget),
            r_int(slot).isSmall() ? slot.asSmall() : std::numeric_limits<std::int64_t>::max(), shareExclusions);
    // Writes the count back on leaving the function, also when the walk throws. It is declared
    // after run and so destroyed before it, which keeps the reference valid.
    struct WriteBack {
        Value& slot;
        const Run& run;
        ~WriteBack() { slot = Value::integer(run.counter()); }
    } writeBack{slot, run};
    run.visit(rule, value);
    return errors;
}

/// `f_vocabulary_validate_within` over the reference walk.
inline Value validateWithin(const Value& prepared, const Value& value, const Value& document, const Value& scope) {
    const Value root = prelude::f_vv_get(prepared, "root");
    const Value definitions = prelude::f_vv_get(prepared, "definitions");
    const Value order = prelude::f_vv_get(prepared, "order");
    Value positions;
    // A contract without an order gets it worked out here. Otherwise the integer nodes are turned
    // into the bare integers that f_vv_order would give.
    if (prelude::isAbsent(order)) {
        positions = f_vv_order(definitions);
    } else {
        List read;
        for (const Value& p : r_list(nodeItem(order, 1)).items()) read.push_back(r_decimal(nodeItem(p, 1)));
        positions = Value::list(std::move(read));
    }
    // The walk runs over this copy, and the budget is taken from its size, so both see the same
    // nodes.
    const Value copy = decoder::f_recode_shared(value);
    // Grows in step with the size of the value, on top of a fixed base that leaves even a tiny
    // value room for a large contract.
    const Value budget = r_add(Value::integer(kValidationBaseSteps),
                               r_mul(Value::integer(kValidationStepsPerNode), Value::integer(f_vv_size(copy))));
    // One entry per definition, so that a slot can be used directly as an index into the table.
    List summaries(r_list(nodeItem(definitions, 1)).items().size());
    for (Value& s : summaries) s = Value::list();
    // An empty list means that the value is its own document, and the recoded copy serves for
    // both. An absent document is handed on as it is, and a separate one is recoded like the
    // value.
    Value doc;
    if (document.isList() && document.items().empty())
        doc = copy;
    else if (prelude::isAbsent(document))
        doc = document;
    else
        doc = decoder::f_recode_shared(document);
    // The order of these five items is a contract with detail::ContextView, which is built from
    // this list when the run starts.
    const Value context =
        Value::list({definitions, positions, Value::list(std::move(summaries)), doc, r_text(scope)});
    // Starts with an empty base path, no errors and a count of zero, so nothing carries over from
    // one call to the next.
    return visit(root, context, copy, Value::list(), Value::list(), Value::list({Value::integer(0)}), budget);
}

}  // namespace programs::contract::reference
