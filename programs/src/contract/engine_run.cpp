// The validation engine: an explicit stack of rule, error and choice frames, visited depth
// first; each rule node is read once per run into a typed form.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "contract/engine_internal.hpp"
#include "contract/form_layout.hpp"
#include "contract/lookup.hpp"
#include "contract/names_internal.hpp"
#include "contract/rule_form.hpp"
#include "contract/size_count.hpp"
#include "programs/codec/codec.hpp"
#include "programs/codec/recode.hpp"
#include "programs/contract/contract.hpp"
#include "programs/contract/forms.hpp"
#include "programs/contract/validate.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract {

namespace {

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

bool less(const Value& a, const Value& b) {
    if (a.isSmall() && b.isSmall()) return a.asSmall() < b.asSmall();
    return r_lt(a, b).asBool();
}

// Node kinds as the engine tells them apart; `Other` for a kind text that is none of these.
enum class NodeKind : std::uint8_t { Null, Bool, Int, Float, Bytes, Text, Seq, Map, Tagged, Other };

using detail::sameText;
using detail::spelled;

// `f_vv_equal` with its common answers in line: nodes of two kinds, two text nodes, and two tagged
// texts under one tag; everything else is left to it.
bool enumEqual(const Value& a, const Value& b) {
    if (a.isList() && b.isList()) {
        const List& x = a.items();
        const List& y = b.items();
        if (!x.empty() && !y.empty() && x[0].isText() && y[0].isText()) {
            const std::string_view kind = x[0].asText();
            if (!sameText(kind, y[0].asText())) return false;
            if (spelled(kind, "text") && x.size() == 2 && y.size() == 2 && x[1].isText() && y[1].isText())
                return sameText(x[1].asText(), y[1].asText());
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

// `nodeItem`, `textOf`, `mapEntries` and `seqItems` with the common case in line; a fault is
// left to the prelude's own, which reports it.
[[gnu::always_inline]] inline const Value& itemOf(const Value& node, std::size_t index) {
    if (node.isList()) [[likely]] {
        const List& items = node.items();
        if (index < items.size()) [[likely]] return items[index];
    }
    return prelude::nodeItem(node, index);
}
[[gnu::always_inline]] inline const List& listAt(const Value& node) {
    const Value& list = itemOf(node, 1);
    if (list.isList()) [[likely]] return list.items();
    return r_list(list).items();
}
[[gnu::always_inline]] inline std::string_view textAt(const Value& node) {
    const Value& text = itemOf(node, 1);
    if (text.isText()) [[likely]] return text.asText();
    return r_text(text).asText();
}

// `prelude::nodeKind` with the common case in line: a list whose first item is a text.
[[gnu::always_inline]] inline std::string_view kindText(const Value& node) {
    if (node.isList()) {
        const List& items = node.items();
        if (!items.empty() && items[0].isText()) [[likely]]
            return items[0].asText();
    }
    return prelude::nodeKind(node);
}

NodeKind kindOfText(std::string_view k) {
    // By length and first letter, then the whole word.
    switch (k.size()) {
    case 3:
        if (k[0] == 'm') return spelled(k, "map") ? NodeKind::Map : NodeKind::Other;
        if (k[0] == 's') return spelled(k, "seq") ? NodeKind::Seq : NodeKind::Other;
        if (k[0] == 'i') return spelled(k, "int") ? NodeKind::Int : NodeKind::Other;
        break;
    case 4:
        if (k[0] == 't') return spelled(k, "text") ? NodeKind::Text : NodeKind::Other;
        if (k[0] == 'n') return spelled(k, "null") ? NodeKind::Null : NodeKind::Other;
        if (k[0] == 'b') return spelled(k, "bool") ? NodeKind::Bool : NodeKind::Other;
        break;
    case 5:
        if (k[0] == 'f') return spelled(k, "float") ? NodeKind::Float : NodeKind::Other;
        if (k[0] == 'b') return spelled(k, "bytes") ? NodeKind::Bytes : NodeKind::Other;
        break;
    case 6:
        if (spelled(k, "tagged")) return NodeKind::Tagged;
        break;
    default: break;
    }
    return NodeKind::Other;
}

// The kind word of each NodeKind but Other.
constexpr std::string_view kKindWords[] = {"null", "bool", "int", "float", "bytes", "text", "seq", "map", "tagged"};

struct Rule;

// A rule node as the rule above it holds it, with its compiled form once it has been taken.
struct Child {
    const Value* node = nullptr;
    mutable const Rule* rule = nullptr;
};

// A field's rule under the field's name.
struct Field {
    std::string_view name;
    Child child;
};

// A names target read once: its `in` path, its `by` and the collection the path leads to in the
// document (found on first use).
struct Target {
    const List* in = nullptr;
    bool hasBy = false;
    std::string_view by;
    bool selected = false;
    const Value* collection = nullptr;
    bool isMap = false;
    const detail::Lookup::Index* index = nullptr;  // of a seq collection large enough for one
};

// How an any-of rule's alternatives are ruled out for a value (see `Run::walked`): the limit
// keys its alternatives' summaries hold, and the summaries arranged to answer for a value with
// a signature without testing each alternative: each one's type word and, per limit key, which
// alternatives limit it and which member spellings each of them admits. Left unused (`usable`
// false) where a limit holds an item the arrangement does not read as the equality test does.
// It depends on the contract alone.
struct ExclusionPlan {
    // A spelling of `admits` read back: its kind byte ('t' a text, 'g' a tagged text), the tag of
    // a tagged text, and the alternatives admitting it. Kept under the spelling's text.
    struct Spelled {
        char kind;
        std::string tag;
        const std::vector<char>* admits;
        std::vector<std::uint32_t> walk;  // of a map with this member, where `keys` is one key
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    using SpelledByText = std::unordered_map<std::string, std::vector<Spelled>, TextHash, std::equal_to<>>;

    bool planned = false;
    std::vector<std::string> keys;
    bool usable = false;
    std::vector<std::string> types;
    std::vector<std::vector<char>> limited;                                  // [key][alternative]
    std::vector<std::unordered_map<std::string, std::vector<char>>> admits;  // [key][spelling][alternative]
    std::vector<SpelledByText> byText;                                       // [key], when usable
    // With one key: the walks of a map without a member under it, and with a member no limit
    // admits.
    std::vector<std::uint32_t> absentWalk, unadmittedWalk;
    // The alternatives walked for a value of each kind (by NodeKind, Other left out) where the
    // kind alone decides: a value other than a map, or any value where no limit has a key.
    bool byKindReady = false;
    std::array<std::vector<std::uint32_t>, 9> byKind;
};

// The alternatives an any-of rule walks for values that read alike, as one run has found them.
struct AnyOfExclusions {
    std::unordered_map<std::string, std::vector<std::uint32_t>> bySignature;
    // Signatures met again by the very nodes under the limit keys (sealed leaves a decoding
    // shares), so their texts need not be read again.
    struct Seen {
        std::vector<const void*> members;
        const std::vector<std::uint32_t>* walk;
    };
    std::vector<Seen> byIdentity;
    // The walks of values whose signature is their kind alone (values other than maps, or any
    // value where no limit has a key), found without writing the signature.
    std::vector<std::pair<std::string, const std::vector<std::uint32_t>*>> byKind;
    // The walks of maps by the rows of alternatives admitting their members, one per limit key.
    struct RowsHash {
        std::size_t operator()(const std::vector<const std::vector<char>*>& rows) const {
            std::size_t h = rows.size();
            for (const auto* row : rows) h = h * 1000003u ^ std::hash<const void*>()(row);
            return h;
        }
    };
    std::unordered_map<std::vector<const std::vector<char>*>, std::vector<std::uint32_t>, RowsHash> byRows;
};

// Rows of admitting alternatives kept per any-of rule.
constexpr std::size_t kRowSignatures = 4096;

// Kinds kept per any-of rule.
constexpr std::size_t kKindSignatures = 16;

// Members by identity kept per any-of rule.
constexpr std::size_t kIdentitySignatures = 16;

// Fields lists longer than this are found through a table.
constexpr std::size_t kFieldScan = 8;

// One rule node read once: which keys it holds and their values in usable form.
struct Rule {
    Value node;
    bool hasRef = false;
    Value refTarget;
    Child ref;
    const Value* names = nullptr;
    std::string type = "any";
    bool anyType = true;
    NodeKind typeKind = NodeKind::Other;
    const List* anyOf = nullptr;
    std::vector<Child> alternatives;
    std::vector<Child> allOf;
    const List* enumItems = nullptr;
    const Value* min = nullptr;
    const Value* max = nullptr;
    Value minValue, maxValue;
    const Value* bitsNode = nullptr;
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
    Child contentRule;
    const Value* values = nullptr;
    Child valuesRule;
    const Value* items = nullptr;
    Child itemsRule;
    const List* tuple = nullptr;
    std::vector<Child> tupleRules;
    const List* uniqueBy = nullptr;
    const Value* fields = nullptr;
    std::vector<Field> fieldRules;  // first entry of a name only
    std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> fieldIndex;  // long fields lists only
    const Value* closed = nullptr;
    const List* required = nullptr;

    // Numbers of the rule's state in a run: names rules' targets, any-of rules' exclusions.
    std::uint32_t namesIndex = 0;
    std::uint32_t anyOfIndex = 0;
    // Scalar kinds (a bit per NodeKind from Null to Text) whose values this rule walks alike,
    // whatever they hold, through an any-of: a run keeps that walk once and takes it again
    // (`Run::replayLeaf`). Set for a compiled contract's rules only; `leafIndex` numbers them.
    std::uint8_t leafReplay = 0;
    std::uint32_t leafIndex = 0;
    // Set where the rule's walk of a map passes an any-of: a run keeps its walks of small maps
    // and takes one again for a map of the same keys and shape (`Run::replayMap`); `mapIndex`
    // numbers them.
    bool mapReplay = false;
    std::uint32_t mapIndex = 0;

    // Read on first use, or all at once for a compiled form that runs share.
    mutable int closedFlag = -1;  // -1 unread, else 0 or 1
    mutable int targetsRead = 0;  // names targets: 0 unread, 1 read, -1 read by the plain test
    mutable std::vector<Target> targets;  // as read: none selected
    mutable ExclusionPlan plan;
    mutable bool slotsRead = false;
    mutable std::vector<std::int64_t> slots;  // the summary slot of each alternative

    const Child* fieldRule(std::string_view name) const {
        if (fieldIndex) {
            auto found = fieldIndex->find(name);
            return found == fieldIndex->end() ? nullptr : &fieldRules[found->second].child;
        }
        for (const Field& field : fieldRules)
            if (sameText(field.name, name)) return &field.child;
        return nullptr;
    }
};

Value integerOf(const Value& intNode) { return r_decimal(itemOf(intNode, 1)); }

std::vector<Child> childrenOf(const List& rules) {
    std::vector<Child> out;
    out.reserve(rules.size());
    for (const Value& rule : rules) out.push_back(Child{&rule});
    return out;
}

// The count of rules of each kind that keep state in a run, as rules are compiled.
struct RuleCounts {
    std::uint32_t names = 0;
    std::uint32_t anyOf = 0;
};

std::unique_ptr<Rule> compile(const Value& node, const detail::ContextView& context, RuleCounts& counts) {
    auto rule = std::make_unique<Rule>();
    rule->node = node;
    const detail::RuleMembers m(node);
    const Value* ref = m[detail::RuleKey::Ref];
    rule->names = m[detail::RuleKey::Names];
    if (rule->names) rule->namesIndex = counts.names++;
    if (ref) {
        rule->hasRef = true;
        rule->refTarget = context.ruleAt(context.position(r_text(itemOf(*ref, 1)).asText()));
        rule->ref.node = &rule->refTarget;
        return rule;
    }
    if (const Value* type = m[detail::RuleKey::Type]) rule->type = f_vv_word(*type).asText();
    rule->anyType = rule->type == "any";
    rule->typeKind = kindOfText(rule->type);
    if (const Value* v = m[detail::RuleKey::AnyOf]) {
        rule->anyOf = &listAt(*v);
        rule->alternatives = childrenOf(*rule->anyOf);
        rule->anyOfIndex = counts.anyOf++;
    }
    if (const Value* v = m[detail::RuleKey::AllOf]) rule->allOf = childrenOf(listAt(*v));
    if (const Value* v = m[detail::RuleKey::Enum]) rule->enumItems = &listAt(*v);
    if ((rule->min = m[detail::RuleKey::Min])) rule->minValue = integerOf(*rule->min);
    if ((rule->max = m[detail::RuleKey::Max])) rule->maxValue = integerOf(*rule->max);
    if ((rule->bitsNode = m[detail::RuleKey::Bits])) {
        const Value bits = integerOf(*rule->bitsNode);
        rule->bits = bits.isSmall() && bits.asSmall() >= 0 && bits.asSmall() < 64 ? static_cast<int>(bits.asSmall()) : 64;
    }
    if ((rule->form = m[detail::RuleKey::Form])) rule->formWord = f_vv_word(*rule->form).asText();
    if ((rule->octets = m[detail::RuleKey::Octets])) rule->octetsValue = integerOf(*rule->octets);
    if ((rule->digits = m[detail::RuleKey::Digits])) rule->digitsValue = integerOf(*rule->digits);
    if ((rule->places = m[detail::RuleKey::Places])) rule->placesValue = integerOf(*rule->places);
    rule->tag = m[detail::RuleKey::Tag];
    if ((rule->content = m[detail::RuleKey::Content])) rule->contentRule.node = rule->content;
    if ((rule->values = m[detail::RuleKey::Values])) rule->valuesRule.node = rule->values;
    if ((rule->items = m[detail::RuleKey::Items])) rule->itemsRule.node = rule->items;
    if (const Value* v = m[detail::RuleKey::Tuple]) {
        rule->tuple = &listAt(*v);
        rule->tupleRules = childrenOf(*rule->tuple);
    }
    if (const Value* v = m[detail::RuleKey::UniqueBy]) rule->uniqueBy = &listAt(*v);
    if ((rule->fields = m[detail::RuleKey::Fields])) {
        for (const Value& entry : listAt(*rule->fields)) {
            const Value& key = itemOf(entry, 0);
            if (!hasKind(key, "text")) continue;
            const std::string_view name = textAt(key);
            if (rule->fieldRule(name)) continue;  // the first entry of a name holds
            rule->fieldRules.push_back(Field{name, Child{&itemOf(entry, 1)}});
            if (rule->fieldIndex) {
                rule->fieldIndex->emplace(name, rule->fieldRules.size() - 1);
            } else if (rule->fieldRules.size() > kFieldScan) {
                rule->fieldIndex = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
                for (std::size_t i = 0; i < rule->fieldRules.size(); ++i)
                    rule->fieldIndex->emplace(rule->fieldRules[i].name, i);
            }
        }
    }
    rule->closed = m[detail::RuleKey::Closed];
    if (const Value* v = m[detail::RuleKey::Required]) rule->required = &listAt(*v);
    return rule;
}

// Errors of one rule go to a sink: sink 0 is the result list; every other sink is the tally
// of one any-of alternative. Alternatives' sinks are made and resolved in stack order.
using SinkId = std::uint32_t;

// Paths are chains of steps in a per-run arena, made into lists only when an error is kept.
struct PathLink {
    enum class Step : std::uint8_t { Key, Index, Content } step;
    const PathLink* parent;
    const Value* key;
    std::size_t index;
};

// Path links in blocks that never move.
class PathArena {
public:
    const PathLink* push(const PathLink& link) {
        if (_used == kBlock) {
            _blocks.emplace_back(new PathLink[kBlock]);
            _used = 0;
        }
        PathLink* at = &_blocks.back()[_used++];
        *at = link;
        return at;
    }

private:
    static constexpr std::size_t kBlock = 1024;
    std::vector<std::unique_ptr<PathLink[]>> _blocks;
    std::size_t _used = kBlock;
};

// The codes an error frame carries, by number.
enum class Code : std::uint8_t {
    Type, AnyOf, NameUndeclared, Enum, Min, Max, Bits, Form, Octets, Places, Digits, Tag, Required, UnknownField,
    TupleLength, UniqueKeyMissing, Unique
};

std::string_view codeText(Code code) {
    static constexpr std::string_view texts[] = {
        "type", "any-of", "name-undeclared", "enum", "min", "max", "bits", "form", "octets", "places", "digits",
        "tag", "required", "unknown-field", "tuple-length", "unique-key-missing", "unique"};
    return texts[static_cast<std::size_t>(code)];
}

// Where a rule or choice frame's value stands: a path link, or a link and the step below it,
// linked only when an error or a step further down needs it (most values pass, and most of
// those have nothing below them that is checked).
struct At {
    const PathLink* parent = nullptr;
    bool pending = false;
    PathLink::Step step = PathLink::Step::Key;
    std::uint64_t word = 0;  // a pending key step's key (a Value*), or an index step's index

    static At below(const PathLink* parent, PathLink::Step step, std::uint64_t word) {
        return At{parent, true, step, word};
    }
    // The byte a frame keeps of it: 0, or one more than the pending step.
    std::uint8_t byte() const { return pending ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(step) + 1) : 0; }
    static At of(std::uint8_t byte, const PathLink* parent, std::uint64_t word) {
        if (byte == 0) return At{parent};
        return At{parent, true, static_cast<PathLink::Step>(byte - 1), word};
    }
};

// A frame is five words, each written and read whole: a frame read right after it was written
// then comes from the stores as they were made.
struct Frame {
    enum class Kind : std::uint8_t { Rule, Error, Choice, LeafEnd, MapEnd };
    std::uint64_t head;  // kind, code (rule and choice frames: the pending step), depth (room
                         // enough: a rule frame past the limit stops the run), sink
    std::uint64_t item;  // rule frames: the rule (a Child); choice frames: their sinks [first, end)
    const Value* value;
    const PathLink* path;
    std::uint64_t step;  // rule and choice frames: the pending step's word

    static std::uint64_t headOf(Kind kind, std::uint8_t code, std::int64_t depth, SinkId sink) {
        return static_cast<std::uint64_t>(kind) | static_cast<std::uint64_t>(code) << 8 |
               static_cast<std::uint64_t>(depth & 0xffff) << 16 | static_cast<std::uint64_t>(sink) << 32;
    }
    static Kind kindOf(std::uint64_t head) { return static_cast<Kind>(head & 0xff); }
    static std::uint8_t byteOf(std::uint64_t head) { return static_cast<std::uint8_t>(head >> 8 & 0xff); }
    static Code codeOf(std::uint64_t head) { return static_cast<Code>(byteOf(head)); }
    static std::int64_t depthOf(std::uint64_t head) { return static_cast<std::int64_t>(head >> 16 & 0xffff); }
    static SinkId sinkOf(std::uint64_t head) { return static_cast<SinkId>(head >> 32); }
};
static_assert(sizeof(Frame) == 40);
static_assert(kValidationDepthLimit < 0xffff);

// The work stack: frames pushed and turned round word by word.
class FrameStack {
public:
    bool empty() const { return _top == 0; }
    std::size_t size() const { return _top; }
    [[gnu::always_inline]] void push(std::uint64_t head, std::uint64_t item, const Value* value, const PathLink* path,
                                     std::uint64_t step) {
        if (_top == _frames.size()) [[unlikely]] grow();
        Frame& f = _frames[_top++];
        f.head = head;
        f.item = item;
        f.value = value;
        f.path = path;
        f.step = step;
    }
    Frame& top() { return _frames[_top - 1]; }
    void pop() { --_top; }
    // Turns round the frames from `base` on.
    void reverseFrom(std::size_t base) {
        if (_top < 2) return;
        for (std::size_t i = base, j = _top - 1; i < j; ++i, --j) {
            Frame& a = _frames[i];
            Frame& b = _frames[j];
            std::swap(a.head, b.head);
            std::swap(a.item, b.item);
            std::swap(a.value, b.value);
            std::swap(a.path, b.path);
            std::swap(a.step, b.step);
        }
    }

private:
    [[gnu::noinline]] void grow() { _frames.resize(_frames.empty() ? 256 : 2 * _frames.size()); }

    std::vector<Frame> _frames;
    std::size_t _top = 0;
};

void appendSized(std::string& out, std::string_view text) {
    const std::size_t n = text.size();
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(text);
}

// A member that is exactly a text node or a tagged text node is fixed by its texts; anything
// else gives no signature.
// The spelling parts of a member that is exactly a text node ('t') or a tagged text node ('g'),
// as `appendMember` writes them; false for any other member.
bool memberParts(const Value& member, char& kind, std::string_view& tag, std::string_view& text) {
    if (!member.isList()) return false;
    const List& m = member.items();
    if (m.size() == 2 && m[0].isText() && spelled(m[0].asText(), "text") && m[1].isText()) {
        kind = 't';
        text = m[1].asText();
        return true;
    }
    if (m.size() != 3 || !m[0].isText() || !spelled(m[0].asText(), "tagged") || !m[1].isText() || !m[2].isList())
        return false;
    const List& content = m[2].items();
    if (content.size() != 2 || !content[0].isText() || !spelled(content[0].asText(), "text") || !content[1].isText())
        return false;
    kind = 'g';
    tag = m[1].asText();
    text = content[1].asText();
    return true;
}

bool appendMember(std::string& out, const Value* member) {
    if (!member) {
        out.push_back('0');
        return true;
    }
    char kind = 0;
    std::string_view tag, text;
    if (!memberParts(*member, kind, tag, text)) return false;
    out.push_back(kind);
    if (kind == 'g') appendSized(out, tag);
    appendSized(out, text);
    return true;
}

// A uniqueness key: a kind byte and a text (the canonical spelling of a text or an integer, or
// the canonical encoding of anything else).
struct UniqueKey {
    char kind;
    std::string_view text;
    bool operator==(const UniqueKey&) const = default;
};
struct UniqueKeyHash {
    std::size_t operator()(const UniqueKey& k) const {
        return std::hash<std::string_view>()(k.text) * 31u + static_cast<unsigned char>(k.kind);
    }
};

// Seqs this short compare their keys in turn.
constexpr std::size_t kUniqueScan = 16;

// The uniqueness keys met in a long seq: open addressing over their hashes, the texts viewed,
// room made for the whole seq at its start.
class SeenKeys {
public:
    void start(std::size_t count) {
        std::size_t size = 16;
        while (size < 2 * count) size *= 2;
        _slots.assign(size, Slot{});
        _used = 0;
    }
    // False when the key was met before.
    bool insert(const UniqueKey& key) {
        if (2 * (_used + 1) > _slots.size()) grow();
        return place(UniqueKeyHash()(key), key);
    }

private:
    struct Slot {
        std::size_t hash = 0;
        const char* data = nullptr;
        std::size_t size = 0;
        char kind = 0;
        bool used = false;
    };

    void grow() {
        std::vector<Slot> old = std::move(_slots);
        _slots.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
        _used = 0;
        for (const Slot& slot : old)
            if (slot.used) place(slot.hash, UniqueKey{slot.kind, std::string_view(slot.data, slot.size)});
    }
    bool place(std::size_t hash, const UniqueKey& key) {
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = _slots[i];
            if (!slot.used) {
                slot = Slot{hash, key.text.data(), key.text.size(), key.kind, true};
                ++_used;
                return true;
            }
            if (slot.hash == hash && slot.kind == key.kind && std::string_view(slot.data, slot.size) == key.text)
                return false;
        }
    }

    std::vector<Slot> _slots;
    std::size_t _used = 0;
};

// The digit profile of a number within 64 bits, as `f_vv_number` gives it (`number` false for
// its empty profile); false when the figures need more room, and `f_vv_number` is asked.
bool smallProfile(const Value& value, NodeKind kind, std::int64_t& whole, std::int64_t& fraction, bool& number) {
    number = true;
    fraction = 0;
    if (kind == NodeKind::Int) {
        whole = static_cast<std::int64_t>(f_vv_digit_count(r_text(itemOf(value, 1)).asText()));
        return true;
    }
    number = false;
    if (kind != NodeKind::Tagged || !spelled(r_text(itemOf(value, 1)).asText(), "4")) return true;
    const Value& content = itemOf(value, 2);
    if (!spelled(kindText(content), "seq")) return true;
    const List& items = r_list(itemOf(content, 1)).items();
    if (items.size() != 2 || !spelled(kindText(items[0]), "int") || !spelled(kindText(items[1]), "int"))
        return true;
    number = true;
    const Value exponent = r_decimal(itemOf(items[0], 1));
    constexpr std::int64_t kRoom = std::int64_t{1} << 40;
    if (!exponent.isSmall() || exponent.asSmall() <= -kRoom || exponent.asSmall() >= kRoom) return false;
    const std::int64_t e = exponent.asSmall();
    const auto d = static_cast<std::int64_t>(f_vv_digit_count(r_text(itemOf(items[1], 1)).asText()));
    const std::int64_t f = e < 0 ? -e : 0;
    if (d == 0) {
        whole = 0;
        fraction = f;
    } else if (e >= 0) {
        whole = d + e;
    } else {
        whole = d + e >= 0 ? d + e : 0;
        fraction = -e;
    }
    return true;
}

// Form tests of short ASCII texts read their code points into room on the stack.
constexpr std::size_t kFormRoom = 64;

bool formHolds(const Value& text, std::string_view word) {
    const std::string_view t = r_text(text).asText();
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

std::int64_t budgetOf(const Value& budget) {
    const Value& b = r_int(budget);
    if (b.isSmall()) return b.asSmall();
    return b.toMpz() > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The summary slot of each of an any-of rule's alternatives, read once.
void readSlots(const Rule& rule, const detail::ContextView& context) {
    if (rule.slotsRead) return;
    std::vector<std::int64_t> slots;
    slots.reserve(rule.anyOf->size());
    for (const Value& alternative : *rule.anyOf) slots.push_back(detail::bareReferenceSlot(alternative, context));
    rule.slots = std::move(slots);
    rule.slotsRead = true;
}

void arrange(ExclusionPlan& known, const std::vector<Value>& summaries);

// Plans an any-of rule's exclusions from its alternatives' summaries (those of references kept
// in the context's slots).
void planExclusions(const Rule& rule, const detail::ContextView& context) {
    const List& alternatives = *rule.anyOf;
    ExclusionPlan& known = rule.plan;
    std::vector<Value> summaries;
    summaries.reserve(alternatives.size());
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
        const std::int64_t slot = rule.slots[i];
        Value fresh;
        if (slot >= 0) {
            Value& cached = r_list(context.summaries).mutableItems().at(static_cast<std::size_t>(slot));
            if (r_list(cached).items().empty()) cached = detail::summary(alternatives[i], context);
            fresh = cached;
        } else {
            fresh = detail::summary(alternatives[i], context);
        }
        const Value& summary = summaries.emplace_back(std::move(fresh));
        for (const Value& limit : r_list(r_list(summary).items().at(1)).items()) {
            const std::string key(r_text(r_list(limit).items().at(0)).asText());
            if (std::find(known.keys.begin(), known.keys.end(), key) == known.keys.end()) known.keys.push_back(key);
        }
    }
    known.planned = true;
    // An alternative whose type is neither "any" nor the value's kind is excluded; for a value
    // other than a map, or where no limit has a key, nothing else is tested.
    for (std::size_t k = 0; k < known.byKind.size(); ++k) {
        std::vector<std::uint32_t>& walk = known.byKind[k];
        walk.clear();
        for (std::uint32_t i = 0; i < summaries.size(); ++i) {
            const std::string_view type = r_text(r_list(summaries[i]).items().at(0)).asText();
            if (spelled(type, "any") || sameText(type, kKindWords[k])) walk.push_back(i);
        }
    }
    known.byKindReady = true;
    arrange(known, summaries);
}

// A names rule's targets read once (`targetsRead` 1), or left to the plain test (-1) where one
// is not of the form read here.
void readTargets(const Rule& rule) {
    rule.targetsRead = -1;
    std::vector<Target> targets;
    bool plain = false;
    try {
        for (const Value& target : listAt(*rule.names)) {
            const Value* in = vvFind(target, "in");
            const Value* by = vvFind(target, "by");
            if (!in || !hasKind(*in, "seq") || (by && !hasKind(*by, "text"))) {
                plain = true;
                break;
            }
            Target t;
            t.in = &listAt(*in);
            for (const Value& s : *t.in)
                if (!hasKind(s, "text")) plain = true;
            if (by) {
                t.hasBy = true;
                t.by = textAt(*by);
            }
            targets.push_back(t);
        }
    } catch (const ArgumentError&) {
        plain = true;  // the plain test meets the same fault where it reads the target
    }
    if (!plain) {
        rule.targets = std::move(targets);
        rule.targetsRead = 1;
    }
}

// Maps of more nodes than this (keys counted) are walked afresh every time.
constexpr std::size_t kMapWalkNodes = 64;

// Map walks kept per rule; a run stops looking for one once its misses pass its hits by this.
constexpr std::size_t kMapWalksKept = 8;
constexpr std::uint32_t kMapWalkMisses = 8;

// A node of a map whose walk is kept, in walk order (the map, then each key and member).
struct MapNode {
    const Value* node;
    std::uint32_t end;  // past the nodes below it
    NodeKind kind;
    bool whole;  // compared whole: a key, or content the walk read
};

// The node's kind where it is well formed as the codec makes nodes, else false.
bool formedKind(const Value& node, NodeKind& kind) {
    if (!node.isList()) return false;
    const List& items = node.items();
    if (items.empty() || !items[0].isText()) return false;
    kind = kindOfText(items[0].asText());
    switch (kind) {
    case NodeKind::Null: return items.size() == 1;
    case NodeKind::Bool: return items.size() == 2 && items[1].isBool();
    case NodeKind::Int:
    case NodeKind::Bytes:
    case NodeKind::Text: return items.size() == 2 && items[1].isText();
    case NodeKind::Float: return items.size() == 3 && items[1].isText() && items[2].isText();
    case NodeKind::Seq: return items.size() == 2 && items[1].isList();
    case NodeKind::Map:
        if (items.size() != 2 || !items[1].isList()) return false;
        for (const Value& entry : items[1].items())
            if (!entry.isList() || entry.items().size() != 2) return false;
        return true;
    case NodeKind::Tagged: return items.size() == 3 && items[1].isText();
    default: return false;
    }
}

// Appends the node and those below it in walk order; false past `kMapWalkNodes` or at a node
// not well formed.
bool flattenNode(const Value& node, bool whole, std::vector<MapNode>& out) {
    NodeKind kind = NodeKind::Other;
    if (out.size() >= kMapWalkNodes || !formedKind(node, kind)) return false;
    const std::size_t at = out.size();
    out.push_back(MapNode{&node, 0, kind, whole});
    if (!whole) {
        const List& items = node.items();
        switch (kind) {
        case NodeKind::Seq:
            for (const Value& item : items[1].items())
                if (!flattenNode(item, false, out)) return false;
            break;
        case NodeKind::Map:
            for (const Value& entry : items[1].items())
                if (!flattenNode(entry.items()[0], true, out) || !flattenNode(entry.items()[1], false, out)) return false;
            break;
        case NodeKind::Tagged:
            if (!flattenNode(items[2], false, out)) return false;
            break;
        default: break;
        }
    }
    out[at].end = static_cast<std::uint32_t>(out.size());
    return true;
}

// `deepEqual` of a kept node (of `kMapWalkNodes` at most) and another, lists and texts in line.
bool sameNode(const Value& kept, const Value& value) {
    if (kept.isList() && value.isList()) {
        if (kept.identity() == value.identity()) return true;
        const List& a = kept.items();
        const List& b = value.items();
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameNode(a[i], b[i])) return false;
        return true;
    }
    if (kept.isText() && value.isText()) return kept.asText() == value.asText();
    return deepEqual(kept, value);
}

// Whether the value is alike the kept nodes from `at` on (then past them): the same kinds,
// sizes and tags, and equal where the node is compared whole.
bool alike(const std::vector<MapNode>& nodes, std::size_t& at, const Value& value) {
    const MapNode& n = nodes[at];
    const Value& kept = *n.node;
    if (kept.identity() == value.identity()) {
        at = n.end;
        return true;
    }
    if (n.whole) {
        at = n.end;
        return sameNode(kept, value);
    }
    NodeKind kind = NodeKind::Other;
    if (!formedKind(value, kind) || kind != n.kind) return false;
    ++at;
    const List& a = kept.items();
    const List& b = value.items();
    switch (kind) {
    case NodeKind::Seq: {
        const List& x = a[1].items();
        const List& y = b[1].items();
        if (x.size() != y.size()) return false;
        for (const Value& item : y)
            if (!alike(nodes, at, item)) return false;
        return true;
    }
    case NodeKind::Map: {
        const List& x = a[1].items();
        const List& y = b[1].items();
        if (x.size() != y.size()) return false;
        for (const Value& entry : y)
            if (!alike(nodes, at, entry.items()[0]) || !alike(nodes, at, entry.items()[1])) return false;
        return true;
    }
    case NodeKind::Tagged:
        return sameText(a[1].asText(), b[1].asText()) && alike(nodes, at, b[2]);
    default: return true;
    }
}

class Run {
public:
    Run(const Value& context, const Value& basePath, const Value& errors, std::int64_t budget, std::int64_t counter,
        bool shareExclusions)
        : _context(context), _basePath(r_list(basePath).items()), _errors(errors), _budget(budget),
          _counter(counter), _shareExclusions(shareExclusions) {
        _tallies.push_back(0);
    }

    void visit(const Value& rule, const Value& value);
    /// Lets a compiled contract's rules take again the walks they keep of scalar values.
    void replayLeaves(bool on) { _replayLeaves = on; }
    /// Lets a compiled contract's rules take again the walks they keep of small maps.
    void replayMaps(bool on) { _replayMaps = on; }
    /// `visit` from a rule compiled before, with every rule below it compiled.
    void visitCompiled(const Child& root, const Value& value);
    std::int64_t counter() const { return _counter; }
    // The budget of a value's size, the size counted only as far as the counter needs: a
    // budget from part of the count is less than the whole one, so the run stops only once the
    // count is whole (most values never need counting at all).
    void budgetBySize(const Value& value) {
        _sizing = true;
        _size.start(value);
        _budget = kValidationBaseSteps + kValidationStepsPerNode;  // a value has one node at least
    }

private:
    // Nodes counted past what the counter needs, so that counting goes in runs.
    static constexpr std::int64_t kSizeRun = 4096;

    // Counts enough of the size for a counter of `target`, where a budget from the count so far
    // would stop it.
    void raiseBudget(std::int64_t target) {
        const std::int64_t needed = (target - kValidationBaseSteps + kValidationStepsPerNode - 1) / kValidationStepsPerNode;
        _size.countTo(needed + kSizeRun);
        _budget = kValidationBaseSteps + kValidationStepsPerNode * _size.count();
        if (_size.whole()) _sizing = false;
    }

    const Rule& compiled(const Value& node);
    const std::vector<std::uint32_t>& walked(const Rule& rule, const Value& value);
    bool signatureOf(const std::vector<std::string>& keys, const Value& value, std::string& out);
    const Value* memberOf(const Value& map, std::string_view key);
    // `memberOf` of the limit key at `index`, found in its place when one pass read them all.
    const Value* limitMember(const Value& map, const std::vector<std::string>& keys, std::size_t index) {
        const std::string_view name = index < _members.size() ? _members[index].first : std::string_view();
        if (name.data() == keys[index].data() && name.size() == keys[index].size()) return _members[index].second;
        return memberOf(map, keys[index]);
    }
    void membersOf(const Value& map, const std::vector<std::string>& keys);
    void walkedBySpelling(const ExclusionPlan& plan, std::string_view kind, std::vector<std::uint32_t>& out);
    void walkedByAdmitting(const ExclusionPlan& plan, std::string_view kind, std::vector<std::uint32_t>& out);
    const std::vector<std::uint32_t>* walkedByMembers(const Rule& rule, const Value& value);
    AnyOfExclusions& exclusionsOf(const Rule& rule) {
        if (rule.anyOfIndex >= _exclusions.size()) _exclusions.resize(rule.anyOfIndex + 1);
        std::unique_ptr<AnyOfExclusions>& known = _exclusions[rule.anyOfIndex];
        if (!known) known = std::make_unique<AnyOfExclusions>();
        return *known;
    }
    std::vector<Target>& targetsOf(const Rule& rule) {
        if (rule.namesIndex >= _targets.size()) {
            _targets.resize(rule.namesIndex + 1);
            _targetsTaken.resize(rule.namesIndex + 1, 0);
        }
        if (!_targetsTaken[rule.namesIndex]) {
            _targets[rule.namesIndex] = rule.targets;
            _targetsTaken[rule.namesIndex] = 1;
        }
        return _targets[rule.namesIndex];
    }
    bool excludes(const Value& alternative, std::int64_t slot, const Value& value, std::string_view kind);
    bool named(const Rule& rule, const Value& value);
    void expand(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth);
    Value materialise(const PathLink* path) const;
    void record(SinkId sink, const PathLink* path, Code code);

    void error(Code code, const PathLink* path, SinkId sink) {
        _stack.push(Frame::headOf(Frame::Kind::Error, static_cast<std::uint8_t>(code), 0, sink), 0, nullptr, path, 0);
    }
    void apply(const Child& rule, const Value& value, const At& at, SinkId sink, std::int64_t depth) {
        _stack.push(Frame::headOf(Frame::Kind::Rule, at.byte(), depth, sink), reinterpret_cast<std::uintptr_t>(&rule),
                    &value, at.parent, at.word);
    }
    const PathLink* step(const PathLink& link) { return _paths.push(link); }
    // The link of a place, made on first need. Errors of an alternative (every sink but the
    // result's) are only counted, so nothing below one needs a path.
    const PathLink* here(At& at, SinkId sink) {
        if (sink != 0) return nullptr;
        if (at.pending) {
            const bool key = at.step == PathLink::Step::Key;
            const bool index = at.step == PathLink::Step::Index;
            at.parent = step(PathLink{at.step, at.parent, key ? reinterpret_cast<const Value*>(at.word) : nullptr,
                                      index ? static_cast<std::size_t>(at.word) : 0});
            at.pending = false;
            at.word = 0;
        }
        return at.parent;
    }
    const PathLink* keyStep(const PathLink* path, const Value& key) {
        return step(PathLink{PathLink::Step::Key, path, &key, 0});
    }

    void expandMap(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth);
    bool replayLeaf(const Rule& rule, const Value& value, std::uint64_t head, const PathLink* path, std::uint64_t stepWord);
    void keepLeaf();
    [[gnu::noinline]] bool replayMap(const Rule& rule, const Value& value, std::uint64_t head, const PathLink* path,
                                     std::uint64_t stepWord);
    [[gnu::noinline]] void keepMap();
    [[gnu::noinline]] void markReads(const Rule& rule, const Value& value);
    void expandSeq(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth);
    void expandNumber(const Rule& rule, const Value& value, NodeKind kind, At& at, SinkId sink);
    UniqueKey uniqueKey(const Value& key);

    detail::ContextView _context;
    detail::Lookup _lookup;
    List _basePath;
    Value _errors;
    std::int64_t _budget;
    std::int64_t _counter;
    Child _root;
    std::unordered_map<const void*, std::unique_ptr<Rule>> _rules;
    RuleCounts _counts;
    std::vector<std::unique_ptr<AnyOfExclusions>> _exclusions;  // by any-of rule
    std::vector<std::vector<Target>> _targets;                  // by names rule
    std::vector<char> _targetsTaken;
    PathArena _paths;
    std::vector<std::size_t> _tallies;  // errors per sink
    FrameStack _stack;
    bool _shareExclusions;
    bool _sizing = false;     // the budget grows with the count of the value's size
    // Walks of rules over scalar values that only their kind decides (see `Rule::leafReplay`):
    // the steps, the deepest frame below the first and the codes each gives its rule's sink.
    struct LeafWalk {
        std::uint8_t state = 0;  // 0 not met, 1 being walked, 2 kept
        std::int64_t steps = 0;
        std::int64_t depth = 0;
        std::vector<Code> codes;
    };
    struct LeafRun {
        std::size_t slot;
        std::int64_t counter;  // before the walk's first step
        std::int64_t depth;
        std::int64_t deepest;  // of the walks around it
        std::size_t codes;
        SinkId sink;
    };
    bool _replayLeaves = false;
    std::int64_t _deepest = 0;          // the deepest rule frame taken, within the leaf walk kept
    std::vector<LeafWalk> _leafWalks;   // by leaf index and kind
    std::vector<LeafRun> _leafRuns;     // walks being kept, innermost last
    std::vector<std::pair<SinkId, Code>> _leafCodes;  // recorded while one is
    // Walks of rules over small maps (see `Rule::mapReplay`), kept with the map walked: its
    // nodes in walk order, those whose content the walk read marked to be compared whole, so
    // that a map alike in every other node (kinds, keys, sizes, tags) is walked alike. Errors
    // that reach the walk's own sink keep their paths below the map, as entry and item indices.
    struct MapFound {
        Code code;
        std::vector<std::uint32_t> steps;  // below the map: an entry's or an item's index, or
                                           // kContentStep
        const Value* fixedKey;             // a last key step's key from the rule (`required`)
    };
    struct MapWalk {
        Value map;
        std::vector<MapNode> nodes;
        std::int64_t steps = 0;
        std::int64_t depth = 0;
        bool paths = false;  // kept from the result's sink, so the errors carry paths
        std::vector<MapFound> codes;
    };
    struct MapWalks {
        std::vector<MapWalk> kept;
        std::uint32_t hits = 0;
        std::uint32_t misses = 0;
        bool off = false;  // missed too often to be worth trying
    };
    struct MapRun {
        const Rule* rule;
        Value map;
        std::vector<MapNode> nodes;
        std::int64_t counter;  // before the walk's first step
        std::int64_t depth;
        std::int64_t deepest;  // of the walks around it
        SinkId sink;
        const PathLink* path;  // the first frame's
        bool pending;          // its step below `path` not linked yet
    };
    struct MapCode {
        SinkId sink;
        const PathLink* path;
        Code code;
    };
    static constexpr std::uint32_t kContentStep = 0xffffffffu;
    bool _replayMaps = false;
    bool _mapRunning = false;
    MapRun _mapRun{};
    std::vector<MapWalks> _mapWalks;          // by map index
    std::vector<const void*> _mapReads;       // nodes whose content the map walk kept reads
    std::vector<MapCode> _mapCodes;           // recorded while one is kept
    detail::SizeCount _size;  // until it is whole
    std::vector<std::uint32_t> _unsigned;  // the alternatives walked for a value without a signature
    std::string _signature;                // the signature being read
    std::vector<std::pair<std::string_view, const Value*>> _members;  // of the value an any-of rule reads
    std::vector<std::pair<std::size_t, std::size_t>> _spellings;  // of each key's member in the signature
    std::vector<const std::vector<char>*> _admitting;  // per key, the alternatives admitting the member
    std::vector<const void*> _identities;               // of the members under the limit keys
    std::vector<const Value*> _found;                   // members read in one pass
    const std::vector<char> _admitsNone;                // for a member no limit admits
    std::vector<UniqueKey> _seenList;      // keys met so far in a short seq
    SeenKeys _seenSet;                     // and in a long one
    std::deque<std::string> _encodedKeys;  // the encodings that uniqueness keys view
};

const Rule& Run::compiled(const Value& node) {
    const void* id = node.identity();
    if (!node.isList()) return *_rules.emplace(nullptr, compile(node, _context, _counts)).first->second;
    auto found = _rules.find(id);
    if (found != _rules.end()) return *found->second;
    return *_rules.emplace(id, compile(node, _context, _counts)).first->second;
}

// The value's member under a key whose text outlives the walk of one any-of rule, looked up once.
const Value* Run::memberOf(const Value& map, std::string_view key) {
    for (const auto& [name, member] : _members)
        if (sameText(name, key)) return member;
    const Value* member = _lookup.member(map, key);
    _members.emplace_back(key, member);
    return member;
}

// The members under the keys read in one pass over a small map whose keys are all plain text
// nodes (as `vvFind` reads such a map: the first entry of a text); other maps are left to
// `memberOf`.
void Run::membersOf(const Value& map, const std::vector<std::string>& keys) {
    const List& entries = listAt(map);
    if (entries.size() > detail::kMapIndexThreshold || !_members.empty()) return;
    if (keys.size() == 1) {
        // One key: the first entry under it, or none.
        _members.emplace_back(keys[0], nullptr);
        for (const Value& entry : entries) {
            const Value& key = itemOf(entry, 0);
            if (!key.isList()) return _members.clear();
            const List& k = key.items();
            if (k.size() != 2 || !k[0].isText() || !spelled(k[0].asText(), "text") || !k[1].isText())
                return _members.clear();
            if (!_members[0].second && sameText(keys[0], k[1].asText())) _members[0].second = &itemOf(entry, 1);
        }
        return;
    }
    _found.assign(keys.size(), nullptr);
    for (const Value& entry : entries) {
        const Value& key = itemOf(entry, 0);
        if (!key.isList()) return;
        const List& k = key.items();
        if (k.size() != 2 || !k[0].isText() || !spelled(k[0].asText(), "text") || !k[1].isText()) return;
        const std::string_view text = k[1].asText();
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!_found[i] && sameText(keys[i], text)) _found[i] = &itemOf(entry, 1);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) _members.emplace_back(keys[i], _found[i]);
}

bool Run::signatureOf(const std::vector<std::string>& keys, const Value& value, std::string& out) {
    out.clear();
    _spellings.clear();
    const std::string_view kind = kindText(value);
    appendSized(out, kind);
    if (!spelled(kind, "map")) return true;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::size_t start = out.size();
        if (!appendMember(out, limitMember(value, keys, k))) return false;
        _spellings.emplace_back(start, out.size() - start);
    }
    return true;
}

namespace {

// The spelling a signature gives a member equal to the item, as `f_vv_equal` compares a text or
// tagged text member with it: none (`spelling` left empty) for an item no such member equals;
// false for an item whose form this reading does not vouch for.
bool spellingOf(const Value& item, std::string& spelling) {
    spelling.clear();
    if (!item.isList()) return false;
    const List& a = item.items();
    if (a.empty() || !a[0].isText()) return false;
    const std::string_view kind = a[0].asText();
    if (spelled(kind, "text")) {
        if (a.size() != 2 || !a[1].isText()) return false;
        spelling.push_back('t');
        appendSized(spelling, a[1].asText());
        return true;
    }
    if (spelled(kind, "tagged")) {
        if (a.size() != 3 || !a[1].isText() || !a[2].isList()) return false;
        const List& content = a[2].items();
        if (content.empty() || !content[0].isText()) return false;
        if (!spelled(content[0].asText(), "text")) return true;
        if (content.size() != 2 || !content[1].isText()) return false;
        spelling.push_back('g');
        appendSized(spelling, a[1].asText());
        appendSized(spelling, content[1].asText());
        return true;
    }
    return true;  // a node of another kind equals no text or tagged text
}

}  // namespace

// The alternatives of the kind (or of any kind) that no limit excludes, given per limit key the
// alternatives admitting the value's member (null where it has none, empty where none admits it).
void admittedWalk(const ExclusionPlan& known, std::string_view kind,
                  const std::vector<const std::vector<char>*>& admitting, std::vector<std::uint32_t>& out) {
    out.clear();
    for (std::uint32_t i = 0; i < known.types.size(); ++i) {
        const std::string& type = known.types[i];
        if (!spelled(type, "any") && !sameText(type, kind)) continue;
        bool excluded = false;
        for (std::size_t k = 0; k < admitting.size() && !excluded; ++k) {
            const std::vector<char>* admits = admitting[k];
            excluded = admits && known.limited[k][i] && (admits->empty() || !(*admits)[i]);
        }
        if (!excluded) out.push_back(i);
    }
}

// Arranges the summaries (one per alternative) for `walkedBySpelling`.
void arrange(ExclusionPlan& known, const std::vector<Value>& summaries) {
    const std::size_t n = summaries.size();
    const std::size_t keys = known.keys.size();
    known.types.clear();
    known.limited.assign(keys, std::vector<char>(n, 0));
    known.admits.assign(keys, {});
    std::string spelling;
    for (std::size_t i = 0; i < n; ++i) {
        const List& parts = r_list(summaries[i]).items();
        known.types.emplace_back(r_text(parts.at(0)).asText());
        // Per key, the spellings every limit of this alternative on it admits.
        std::vector<std::vector<std::string>> admitted(keys);
        for (const Value& limit : r_list(parts.at(1)).items()) {
            const List& row = r_list(limit).items();
            const std::string_view key = r_text(row.at(0)).asText();
            const auto k = static_cast<std::size_t>(std::find(known.keys.begin(), known.keys.end(), key) - known.keys.begin());
            std::vector<std::string> spellings;
            for (const Value& item : r_list(row.at(1)).items()) {
                if (!spellingOf(item, spelling)) return;
                if (!spelling.empty()) spellings.push_back(spelling);
            }
            if (known.limited[k][i]) {
                std::erase_if(admitted[k], [&](const std::string& a) {
                    return std::find(spellings.begin(), spellings.end(), a) == spellings.end();
                });
            } else {
                admitted[k] = std::move(spellings);
            }
            known.limited[k][i] = 1;
        }
        for (std::size_t k = 0; k < keys; ++k)
            for (const std::string& a : admitted[k]) {
                std::vector<char>& row = known.admits[k][a];
                row.resize(n, 0);
                row[i] = 1;
            }
    }
    // The spellings read back, so that a member is found by its text without writing its own.
    known.byText.assign(keys, {});
    for (std::size_t k = 0; k < keys; ++k)
        for (const auto& admitted : known.admits[k]) {
            const std::string& a = admitted.first;  // a named copy: clang 14 captures no bindings
            std::size_t at = 1;
            const auto sized = [&] {
                std::size_t n = 0;
                std::memcpy(&n, a.data() + at, sizeof n);
                const std::string_view text(a.data() + at + sizeof n, n);
                at += sizeof n + n;
                return text;
            };
            const std::string tag(a[0] == 'g' ? sized() : std::string_view());
            const std::string_view text = sized();
            known.byText[k][std::string(text)].push_back(ExclusionPlan::Spelled{a[0], tag, &admitted.second, {}});
        }
    if (keys == 1) {
        // One key: every walk a map can get, worked out here.
        const std::vector<char> none;
        admittedWalk(known, "map", {nullptr}, known.absentWalk);
        admittedWalk(known, "map", {&none}, known.unadmittedWalk);
        for (auto& [text, spellings] : known.byText[0])
            for (ExclusionPlan::Spelled& spelling : spellings) admittedWalk(known, "map", {spelling.admits}, spelling.walk);
    }
    known.usable = true;
}

// The alternatives `plain` would walk for a value whose signature was just read: those of its
// kind (or of any kind) whose limits all admit the members the value has.
void Run::walkedBySpelling(const ExclusionPlan& known, std::string_view kind, std::vector<std::uint32_t>& out) {
    out.clear();
    const bool map = spelled(kind, "map");
    _admitting.clear();
    if (map) {
        for (std::size_t k = 0; k < known.keys.size(); ++k) {
            const std::string_view spelling(_signature.data() + _spellings[k].first, _spellings[k].second);
            if (spelled(spelling, "0")) {
                _admitting.push_back(nullptr);  // no member: the limit does not apply
                continue;
            }
            const auto found = known.admits[k].find(std::string(spelling));
            _admitting.push_back(found == known.admits[k].end() ? &_admitsNone : &found->second);
        }
    }
    walkedByAdmitting(known, kind, out);
}

// The alternatives of the kind (or of any kind) that no limit excludes, `_admitting` holding per
// limit key the alternatives admitting the value's member (null where it has none).
void Run::walkedByAdmitting(const ExclusionPlan& known, std::string_view kind, std::vector<std::uint32_t>& out) {
    admittedWalk(known, kind, _admitting, out);
}

// What `walkedBySpelling` answers for a map value, its members found by their texts instead of
// a written signature, and kept per run by the rows of alternatives admitting them; null where
// a member gives no signature (the value is then tested plainly).
const std::vector<std::uint32_t>* Run::walkedByMembers(const Rule& rule, const Value& value) {
    const ExclusionPlan& plan = rule.plan;
    membersOf(value, plan.keys);
    if (plan.keys.size() == 1) {
        const Value* member = limitMember(value, plan.keys, 0);
        if (!member) return &plan.absentWalk;
        char kind = 0;
        std::string_view tag, text;
        if (!memberParts(*member, kind, tag, text)) return nullptr;
        if (const auto found = plan.byText[0].find(text); found != plan.byText[0].end())
            for (const ExclusionPlan::Spelled& s : found->second)
                if (s.kind == kind && (kind == 't' || sameText(s.tag, tag))) return &s.walk;
        return &plan.unadmittedWalk;
    }
    _admitting.clear();
    for (std::size_t k = 0; k < plan.keys.size(); ++k) {
        const Value* member = limitMember(value, plan.keys, k);
        if (!member) {
            _admitting.push_back(nullptr);  // no member: the limit does not apply
            continue;
        }
        char kind = 0;
        std::string_view tag, text;
        if (!memberParts(*member, kind, tag, text)) return nullptr;
        const std::vector<char>* admits = &_admitsNone;
        if (const auto found = plan.byText[k].find(text); found != plan.byText[k].end())
            for (const ExclusionPlan::Spelled& s : found->second)
                if (s.kind == kind && (kind == 't' || sameText(s.tag, tag))) {
                    admits = s.admits;
                    break;
                }
        _admitting.push_back(admits);
    }
    AnyOfExclusions& known = exclusionsOf(rule);
    if (const auto hit = known.byRows.find(_admitting); hit != known.byRows.end()) return &hit->second;
    std::vector<std::uint32_t> walk;
    walkedByAdmitting(plan, "map", walk);
    if (known.byRows.size() < kRowSignatures) return &known.byRows.emplace(_admitting, std::move(walk)).first->second;
    _unsigned = std::move(walk);
    return &_unsigned;
}

// `detail::excludes` of one alternative, its slot known, with the value's members looked up
// once for all alternatives.
bool Run::excludes(const Value& alternative, std::int64_t slot, const Value& value, std::string_view kind) {
    Value fresh;
    const Value* summary = &fresh;
    if (slot < 0) {
        fresh = detail::summary(alternative, _context);
    } else {
        Value& cached = r_list(_context.summaries).mutableItems().at(static_cast<std::size_t>(slot));
        if (r_list(cached).items().empty()) cached = detail::summary(alternative, _context);
        summary = &cached;
    }
    const List& parts = r_list(*summary).items();
    const std::string_view type = r_text(parts.at(0)).asText();
    if (!spelled(type, "any") && !sameText(type, kind)) return true;
    if (!spelled(kind, "map")) return false;
    for (const Value& limit : r_list(parts.at(1)).items()) {
        const List& row = r_list(limit).items();
        // A fresh summary's keys die with it, so they are not kept.
        const std::string_view key = r_text(row.at(0)).asText();
        const Value* member = slot >= 0 ? memberOf(value, key) : _lookup.member(value, key);
        if (!member) continue;
        bool matched = false;
        for (const Value& allowed : r_list(row.at(1)).items()) {
            if (prelude::f_vv_equal(*member, allowed)) {
                matched = true;
                break;
            }
        }
        if (!matched) return true;
    }
    return false;
}

// The alternatives of an any-of rule that the exclusion tests (as `detail::excludes` answers
// them) leave to walk for the value, in order; worked out once per rule and signature. The
// first value of a rule is tested plainly, which also reads every alternative's summary and so
// gives the limit keys.
const std::vector<std::uint32_t>& Run::walked(const Rule& rule, const Value& value) {
    const List& alternatives = *rule.anyOf;
    _members.clear();
    readSlots(rule, _context);
    const auto plain = [&](std::vector<std::uint32_t>& out) {
        out.clear();
        const std::string_view kind = kindText(value);
        for (std::uint32_t i = 0; i < alternatives.size(); ++i)
            if (!excludes(alternatives[i], rule.slots[i], value, kind)) out.push_back(i);
    };
    if (!_shareExclusions) {
        plain(_unsigned);
        return _unsigned;
    }
    const ExclusionPlan& plan = rule.plan;
    if (plan.byKindReady) {
        const NodeKind k = kindOfText(kindText(value));
        if (k != NodeKind::Other && (plan.keys.empty() || k != NodeKind::Map))
            return plan.byKind[static_cast<std::size_t>(k)];
        if (k == NodeKind::Map && plan.usable)
            if (const std::vector<std::uint32_t>* walk = walkedByMembers(rule, value)) return *walk;
    }
    AnyOfExclusions& known = exclusionsOf(rule);
    std::string& signature = _signature;  // its room is kept from one value to the next
    bool signed_ = false;
    const std::string_view kind = kindText(value);
    const auto kindOnly = [&] { return plan.planned && (plan.keys.empty() || !spelled(kind, "map")); };
    if (kindOnly())
        for (const auto& [seen, walk] : known.byKind)
            if (sameText(seen, kind)) return *walk;
    // The same nodes under the limit keys as a value met before: the same signature.
    bool byIdentity = false;
    if (plan.planned && !plan.keys.empty() && spelled(kindText(value), "map")) {
        membersOf(value, plan.keys);
        byIdentity = true;
        _identities.clear();
        for (std::size_t k = 0; k < plan.keys.size(); ++k) {
            const Value* member = limitMember(value, plan.keys, k);
            if (member && !member->sealed()) {
                byIdentity = false;
                break;
            }
            _identities.push_back(member ? member->identity() : nullptr);
        }
        if (byIdentity)
            for (const AnyOfExclusions::Seen& seen : known.byIdentity)
                if (seen.members == _identities) return *seen.walk;
    }
    const auto remember = [&](const std::vector<std::uint32_t>& walk) -> const std::vector<std::uint32_t>& {
        if (byIdentity && known.byIdentity.size() < kIdentitySignatures)
            known.byIdentity.push_back(AnyOfExclusions::Seen{_identities, &walk});
        if (kindOnly() && known.byKind.size() < kKindSignatures) known.byKind.emplace_back(kind, &walk);
        return walk;
    };
    if (plan.planned) {
        signed_ = signatureOf(plan.keys, value, signature);
        if (signed_) {
            if (auto hit = known.bySignature.find(signature); hit != known.bySignature.end()) return remember(hit->second);
        }
    }
    std::vector<std::uint32_t> walk;
    if (signed_ && plan.usable) {
        walkedBySpelling(plan, kindText(value), walk);
    } else {
        plain(walk);
    }
    if (!plan.planned) {
        planExclusions(rule, _context);
        signed_ = signatureOf(plan.keys, value, signature);
    }
    if (!signed_) {
        _unsigned = std::move(walk);
        return _unsigned;
    }
    return remember(known.bySignature.emplace(signature, std::move(walk)).first->second);
}

// `detail::named` with the rule's targets read once and their collections found once per run.
bool Run::named(const Rule& rule, const Value& value) {
    const Value* node = &value;
    if (hasKind(*node, "tagged")) node = &itemOf(*node, 2);
    if (!hasKind(*node, "text")) return true;
    if (rule.targetsRead == 0) readTargets(rule);
    if (rule.targetsRead < 0) return detail::named(*rule.names, _context.document, _context.scope, value, _lookup);

    const std::string_view name = textAt(*node);
    std::vector<std::vector<std::string_view>> candidates;  // made when first needed
    for (Target& target : targetsOf(rule)) {
        const std::string_view* by = target.hasBy ? &target.by : nullptr;
        if (!target.selected) {
            target.collection = detail::select(_context.document, *target.in, _lookup);
            target.selected = true;
            if (target.collection) {
                target.isMap = hasKind(*target.collection, "map");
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
        if (candidates.empty()) {
            candidates.push_back(detail::steps(name));
            const auto& whole = candidates.front();
            const std::string_view scope = _context.scope;
            if (!scope.empty() && whole.size() >= 2 && whole.front() == scope)
                candidates.emplace_back(whole.begin() + 1, whole.end());
        }
        const List& in = *target.in;
        for (const auto& candidate : candidates) {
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

void Run::record(SinkId sink, const PathLink* path, Code code) {
    if (!_leafRuns.empty()) _leafCodes.emplace_back(sink, code);
    if (_mapRunning) _mapCodes.push_back(MapCode{sink, path, code});
    ++_tallies[sink];
    if (sink == 0) _errors.mutableItems().push_back(Value::list({materialise(path), word(codeText(code))}));
}

void Run::visit(const Value& rule, const Value& value) {
    _root.node = &rule;
    visitCompiled(_root, value);
}

void Run::visitCompiled(const Child& root, const Value& value) {
    apply(root, value, At{}, 0, 0);
    while (!_stack.empty()) {
        Frame& frame = _stack.top();
        const std::uint64_t head = frame.head;
        const std::uint64_t item = frame.item;
        const Value* const framed = frame.value;
        const PathLink* const path = frame.path;
        const std::uint64_t stepWord = frame.step;
        _stack.pop();
        const Frame::Kind kind = Frame::kindOf(head);
        if (kind == Frame::Kind::Error) {
            record(Frame::sinkOf(head), path, Frame::codeOf(head));
            continue;
        }
        if (kind == Frame::Kind::Choice) {
            bool passed = false;
            const auto first = static_cast<SinkId>(item);
            const auto end = static_cast<SinkId>(item >> 32);
            for (SinkId s = first; s < end && !passed; ++s) passed = _tallies[s] == 0;
            // Everything made after these sinks is resolved by now.
            _tallies.resize(first);
            if (!passed) {
                At at = At::of(Frame::byteOf(head), path, stepWord);
                record(Frame::sinkOf(head), here(at, Frame::sinkOf(head)), Code::AnyOf);
            }
            continue;
        }
        if (kind == Frame::Kind::LeafEnd) {
            keepLeaf();
            continue;
        }
        if (kind == Frame::Kind::MapEnd) {
            keepMap();
            continue;
        }
        const std::int64_t depth = Frame::depthOf(head);
        ++_counter;
        const Child& child = *reinterpret_cast<const Child*>(static_cast<std::uintptr_t>(item));
        if (!child.rule) child.rule = &compiled(*child.node);
        const Rule& rule = *child.rule;
        if (rule.leafReplay && _replayLeaves && replayLeaf(rule, *framed, head, path, stepWord)) continue;
        if (rule.mapReplay && _replayMaps && replayMap(rule, *framed, head, path, stepWord)) continue;
        if (_counter > _budget && _sizing) raiseBudget(_counter);
        if (depth > kValidationDepthLimit || _counter > _budget) throw ArgumentError("validation budget exceeded");
        if (depth > _deepest) _deepest = depth;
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

// A rule frame of a rule that keeps its walks of scalar values of this kind: the walk kept is
// taken again (true), its steps, depth and errors as the frames would give them, unless it
// would pass the budget or the depth limit, where the frames meet the stop themselves. A walk
// not kept yet is kept as its frames go (false: the frame is expanded as ever).
bool Run::replayLeaf(const Rule& rule, const Value& value, std::uint64_t head, const PathLink* path,
                     std::uint64_t stepWord) {
    const auto kind = static_cast<std::size_t>(kindOfText(kindText(value)));
    if (kind > static_cast<std::size_t>(NodeKind::Text) || !(rule.leafReplay >> kind & 1)) return false;
    const std::size_t slot = rule.leafIndex * 6 + kind;
    if (slot >= _leafWalks.size()) _leafWalks.resize(slot + 1);
    LeafWalk& walk = _leafWalks[slot];
    const std::int64_t depth = Frame::depthOf(head);
    const SinkId sink = Frame::sinkOf(head);
    if (walk.state == 2) {
        const std::int64_t before = _counter - 1;  // this frame's step is the walk's first
        const std::int64_t after = before + walk.steps;
        if (after > _budget && _sizing) raiseBudget(after);
        if (after > _budget || depth + walk.depth > kValidationDepthLimit) return false;
        _counter = after;
        if (depth + walk.depth > _deepest) _deepest = depth + walk.depth;
        if (!walk.codes.empty()) {
            At at = At::of(Frame::byteOf(head), path, stepWord);
            for (const Code code : walk.codes) record(sink, here(at, sink), code);
        }
        return true;
    }
    if (walk.state == 0) {
        walk.state = 1;
        _leafRuns.push_back(LeafRun{slot, _counter - 1, depth, _deepest, _leafCodes.size(), sink});
        _deepest = depth;
        _stack.push(Frame::headOf(Frame::Kind::LeafEnd, 0, 0, 0), 0, nullptr, nullptr, 0);
    }
    return false;
}

// The end of a leaf walk being kept: everything its first frame made has been visited.
void Run::keepLeaf() {
    const LeafRun run = _leafRuns.back();
    _leafRuns.pop_back();
    LeafWalk& walk = _leafWalks[run.slot];
    walk.steps = _counter - run.counter;
    walk.depth = _deepest - run.depth;
    for (std::size_t i = run.codes; i < _leafCodes.size(); ++i)
        if (_leafCodes[i].first == run.sink) walk.codes.push_back(_leafCodes[i].second);
    walk.state = 2;
    if (run.deepest > _deepest) _deepest = run.deepest;
    if (_leafRuns.empty()) _leafCodes.clear();
}

// A rule frame of a rule that keeps its walks of small maps, over a map: a walk kept of a map
// alike is taken again (true), its steps, depth and errors as the frames would give them,
// unless it would pass the budget or the depth limit, where the frames meet the stop
// themselves. Otherwise the walk may be kept as its frames go (false: the frame is expanded
// as ever). One walk is kept at a time, and none taken again inside it.
bool Run::replayMap(const Rule& rule, const Value& value, std::uint64_t head, const PathLink* path,
                    std::uint64_t stepWord) {
    if (_mapRunning || (rule.mapIndex < _mapWalks.size() && _mapWalks[rule.mapIndex].off) ||
        !spelled(kindText(value), "map"))
        return false;
    if (rule.mapIndex >= _mapWalks.size()) _mapWalks.resize(rule.mapIndex + 1);
    MapWalks& walks = _mapWalks[rule.mapIndex];
    const std::int64_t depth = Frame::depthOf(head);
    const SinkId sink = Frame::sinkOf(head);
    for (const MapWalk& walk : walks.kept) {
        std::size_t at = 0;
        if (!alike(walk.nodes, at, value)) continue;
        const std::int64_t before = _counter - 1;  // this frame's step is the walk's first
        const std::int64_t after = before + walk.steps;
        if (after > _budget && _sizing) raiseBudget(after);
        if (after > _budget || depth + walk.depth > kValidationDepthLimit) return false;
        if (sink == 0 && !walk.paths && !walk.codes.empty()) return false;
        ++walks.hits;
        _counter = after;
        if (depth + walk.depth > _deepest) _deepest = depth + walk.depth;
        if (walk.codes.empty()) return true;
        At here0 = At::of(Frame::byteOf(head), path, stepWord);
        for (const MapFound& found : walk.codes) {
            if (sink != 0) {
                record(sink, nullptr, found.code);
                continue;
            }
            const PathLink* link = here(here0, sink);
            const Value* node = &value;
            for (const std::uint32_t s : found.steps) {
                if (s == kContentStep) {
                    link = step(PathLink{PathLink::Step::Content, link, nullptr, 0});
                    node = &itemOf(*node, 2);
                } else if (spelled(kindText(*node), "map")) {
                    const Value& entry = listAt(*node)[s];
                    link = keyStep(link, itemOf(entry, 0));
                    node = &itemOf(entry, 1);
                } else {
                    link = step(PathLink{PathLink::Step::Index, link, nullptr, s});
                    node = &listAt(*node)[s];
                }
            }
            if (found.fixedKey) link = keyStep(link, *found.fixedKey);
            record(sink, link, found.code);
        }
        return true;
    }
    ++walks.misses;
    if (walks.misses > walks.hits + kMapWalkMisses) walks.off = true;
    if (walks.kept.size() >= kMapWalksKept) return false;
    _mapRun.nodes.clear();
    if (!flattenNode(value, false, _mapRun.nodes)) return false;
    _mapRun.rule = &rule;
    _mapRun.map = value;
    _mapRun.counter = _counter - 1;
    _mapRun.depth = depth;
    _mapRun.deepest = _deepest;
    _mapRun.sink = sink;
    _mapRun.path = path;
    _mapRun.pending = Frame::byteOf(head) != 0;
    _mapRunning = true;
    _mapReads.clear();
    _mapCodes.clear();
    _deepest = depth;
    _stack.push(Frame::headOf(Frame::Kind::MapEnd, 0, 0, 0), 0, nullptr, nullptr, 0);
    return false;
}

// The end of a map walk being kept: everything its first frame made has been visited.
void Run::keepMap() {
    _mapRunning = false;
    MapRun& run = _mapRun;
    MapWalk walk;
    walk.steps = _counter - run.counter;
    walk.depth = _deepest - run.depth;
    if (run.deepest > _deepest) _deepest = run.deepest;
    walk.paths = run.sink == 0;
    std::sort(_mapReads.begin(), _mapReads.end());
    for (MapNode& node : run.nodes)
        if (std::binary_search(_mapReads.begin(), _mapReads.end(), node.node->identity())) node.whole = true;
    std::vector<const PathLink*> links;
    for (const MapCode& c : _mapCodes) {
        if (c.sink != run.sink) continue;
        MapFound found{c.code, {}, nullptr};
        if (walk.paths) {
            // The links below the map's own place, read back as indices from the map down.
            links.clear();
            const PathLink* link = c.path;
            for (; link && link != run.path; link = link->parent) links.push_back(link);
            if (link != run.path || (run.pending && links.empty())) return;  // not below the map: kept none
            if (run.pending) links.pop_back();
            const Value* node = &run.map;
            for (auto it = links.rbegin(); it != links.rend(); ++it) {
                const PathLink& l = **it;
                if (!node) return;
                if (l.step == PathLink::Step::Content) {
                    found.steps.push_back(kContentStep);
                    node = &itemOf(*node, 2);
                } else if (l.step == PathLink::Step::Index) {
                    found.steps.push_back(static_cast<std::uint32_t>(l.index));
                    node = &listAt(*node)[l.index];
                } else {
                    const List& entries = listAt(*node);
                    std::size_t e = 0;
                    while (e < entries.size() && &itemOf(entries[e], 0) != l.key) ++e;
                    if (e < entries.size()) {
                        found.steps.push_back(static_cast<std::uint32_t>(e));
                        node = &itemOf(entries[e], 1);
                    } else {
                        found.fixedKey = l.key;  // a key the rule names, not one the map holds
                        node = nullptr;
                    }
                }
            }
        }
        walk.codes.push_back(std::move(found));
    }
    _mapCodes.clear();
    walk.nodes = std::move(run.nodes);
    walk.map = std::move(run.map);
    _mapWalks[run.rule->mapIndex].kept.push_back(std::move(walk));
}

// While a map walk is kept: the nodes whose content the rule's expansion reads beyond their
// kind, their keys and sizes and their tags, those of an any-of's limit keys among them. A key
// of a rule that reads more of a value must be told here too, or maps apart in it would be
// walked alike.
void Run::markReads(const Rule& rule, const Value& value) {
    const NodeKind kind = kindOfText(kindText(value));
    const bool sized = kind == NodeKind::Int || kind == NodeKind::Text || kind == NodeKind::Bytes;
    if (rule.enumItems || (rule.names && (kind == NodeKind::Text || kind == NodeKind::Tagged)) ||
        ((rule.min || rule.max) && sized) || (rule.bitsNode && kind == NodeKind::Float) ||
        ((rule.form || rule.octets) && kind == NodeKind::Text) ||
        ((rule.digits || rule.places) && (kind == NodeKind::Int || kind == NodeKind::Tagged)) ||
        (rule.uniqueBy && kind == NodeKind::Seq))
        _mapReads.push_back(value.identity());
    if (rule.anyOf && kind == NodeKind::Map) {
        const std::vector<std::string>& keys = rule.plan.keys;
        for (const Value& entry : listAt(value)) {
            const Value& key = itemOf(entry, 0);
            const bool text = spelled(kindText(key), "text");
            if (!rule.plan.planned || !text ||
                std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return sameText(k, textAt(key)); }) !=
                    keys.end())
                _mapReads.push_back(itemOf(entry, 1).identity());
        }
    }
}

void Run::expand(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth) {
    if (_mapRunning) [[unlikely]]
        markReads(rule, value);
    const auto namesCheck = [&] {
        if (rule.names && _context.hasDocument && !named(rule, value)) error(Code::NameUndeclared, here(at, sink), sink);
    };
    if (rule.hasRef) {
        apply(rule.ref, value, at, sink, depth + 1);
        namesCheck();
        return;
    }
    const std::string_view kindWord = kindText(value);
    const NodeKind kind = kindOfText(kindWord);
    if (!rule.anyType &&
        (rule.typeKind == NodeKind::Other || kind == NodeKind::Other ? rule.type != kindWord : rule.typeKind != kind)) {
        error(Code::Type, here(at, sink), sink);
        return;
    }
    if (rule.anyOf) {
        const std::vector<std::uint32_t>& walk = walked(rule, value);
        const auto first = static_cast<SinkId>(_tallies.size());
        // An excluded alternative counts as failed and costs no frame, so it needs no sink.
        for (const std::uint32_t i : walk) {
            const auto own = static_cast<SinkId>(_tallies.size());
            _tallies.push_back(0);
            apply(rule.alternatives[i], value, at, own, depth + 1);
        }
        _stack.push(Frame::headOf(Frame::Kind::Choice, at.byte(), 0, sink),
                    first | static_cast<std::uint64_t>(_tallies.size()) << 32, nullptr, at.parent, at.word);
    }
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
            if (rule.min && less(measure, rule.minValue)) error(Code::Min, here(at, sink), sink);
            if (rule.max && less(rule.maxValue, measure)) error(Code::Max, here(at, sink), sink);
        }
    }
    if (rule.bitsNode && kind == NodeKind::Float) {
        const std::string_view width = r_text(itemOf(value, 1)).asText();
        const int bits = width == "f16" ? 16 : width == "f32" ? 32 : 64;
        if (bits > rule.bits) error(Code::Bits, here(at, sink), sink);
    }
    if (rule.form && kind == NodeKind::Text && !formHolds(itemOf(value, 1), rule.formWord)) error(Code::Form, here(at, sink), sink);
    if (rule.octets && kind == NodeKind::Text) {
        // A canonical text is well-formed, so its stored bytes are its UTF-8 encoding.
        const auto length = static_cast<std::int64_t>(r_text(itemOf(value, 1)).asText().size());
        if (less(rule.octetsValue, Value::integer(length))) error(Code::Octets, here(at, sink), sink);
    }
    if (rule.digits || rule.places) expandNumber(rule, value, kind, at, sink);
    switch (kind) {
    case NodeKind::Tagged:
        if (rule.tag && r_text(itemOf(value, 1)).asText() != r_text(itemOf(*rule.tag, 1)).asText())
            error(Code::Tag, here(at, sink), sink);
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
        if (!number) {
            error(Code::Type, here(at, sink), sink);
            return;
        }
        const Value f = Value::integer(fraction);
        if (rule.places && less(rule.placesValue, f)) error(Code::Places, here(at, sink), sink);
        const Value& carried = rule.places ? rule.placesValue : f;
        if (rule.digits && less(rule.digitsValue, r_add(Value::integer(whole), carried))) error(Code::Digits, here(at, sink), sink);
        return;
    }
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
        const Child* fieldRule =
            rule.fields && spelled(kindText(key), "text") ? rule.fieldRule(textAt(key)) : nullptr;
        if (fieldRule) {
            apply(*fieldRule, member, below, sink, depth + 1);
        } else if (rule.closed) {
            if (rule.closedFlag < 0) rule.closedFlag = r_bool(itemOf(*rule.closed, 1)).asBool() ? 1 : 0;
            if (rule.closedFlag == 1) error(Code::UnknownField, here(below, sink), sink);
        }
        if (rule.values) apply(rule.valuesRule, member, below, sink, depth + 1);
    }
}

// The identity of a uniqueness key: texts and integers by their canonical spelling (a kind
// byte in front keeps kinds apart), anything else by its canonical encoding.
UniqueKey Run::uniqueKey(const Value& key) {
    const std::string_view kind = kindText(key);
    if (spelled(kind, "text")) return UniqueKey{'t', r_text(itemOf(key, 1)).asText()};
    if (spelled(kind, "int")) return UniqueKey{'i', r_text(itemOf(key, 1)).asText()};
    const Value encoded = encoder::f_encode(key);
    const std::string& kept = _encodedKeys.emplace_back(encoded.asBytes().begin(), encoded.asBytes().end());
    return UniqueKey{'c', kept};
}

void Run::expandSeq(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth) {
    const List& items = listAt(value);
    if (rule.tuple && rule.tuple->size() != items.size()) error(Code::TupleLength, here(at, sink), sink);
    if (!rule.items && !rule.tuple && !rule.uniqueBy) return;
    if (items.empty()) return;
    const PathLink* const path = here(at, sink);
    // Keys met so far in this seq.
    const bool scan = items.size() <= kUniqueScan;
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
            const Value* key = detail::select(items[i], *rule.uniqueBy, _lookup);
            if (!key) {
                error(Code::UniqueKeyMissing, here(below, sink), sink);
                continue;
            }
            const UniqueKey k = uniqueKey(*key);
            bool repeated;
            if (scan) {
                repeated = std::find(_seenList.begin(), _seenList.end(), k) != _seenList.end();
                if (!repeated) _seenList.push_back(k);
            } else {
                repeated = !_seenSet.insert(k);
            }
            if (repeated) error(Code::Unique, here(below, sink), sink);
        }
    }
}


// A contract's rules compiled all at once, the state they read on first use read as well, so
// that runs over the contract share them and change nothing in them.
struct CompiledContract {
    Value prepared;  // keeps every node the rules view alive
    Value root;
    Value definitions;
    Value positions;
    Value summaries;  // of every alternative that is a reference
    Child rootRule;
    std::unordered_map<const void*, std::unique_ptr<Rule>> rules;
};

// Sets `leafReplay` and `leafIndex` of every rule, all compiled. A rule's walk of a scalar value
// (null, bool, int, float, bytes or text) reads the value's kind, and its content only through
// the keys tested below (a rule of another type stops at its kind); it goes on, to the same
// value, into the rule of a `ref`, the alternatives of `any-of` (those walked are chosen by the
// kind alone, for a value other than a map) and the members of `all-of`. Where no rule reached so
// reads the content, values of that kind are walked alike; the walk is kept only where it passes
// an any-of, which costs more than taking it again.
void markLeafReplays(const std::unordered_map<const void*, std::unique_ptr<Rule>>& rules) {
    constexpr std::size_t kScalarKinds = 6;  // NodeKind::Null to NodeKind::Text
    struct Marks {
        std::uint8_t reads = 0;  // kinds whose content the walk from here reads
        std::uint8_t anyOf = 0;  // kinds for which it passes an any-of
    };
    std::unordered_map<const Rule*, Marks> marks;
    const auto same = [](const Rule& rule, std::size_t kind, const auto& each) {
        if (rule.hasRef) return each(*rule.ref.rule);
        if (!rule.anyType && static_cast<std::size_t>(rule.typeKind) != kind) return;
        for (const Child& c : rule.alternatives) each(*c.rule);
        for (const Child& c : rule.allOf) each(*c.rule);
    };
    const auto own = [](const Rule& rule, std::size_t kind, Marks& m) {
        const auto k = static_cast<NodeKind>(kind);
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << kind);
        if (rule.typeKind == NodeKind::Other && !rule.anyType) m.reads |= bit;
        if (rule.names && k == NodeKind::Text) m.reads |= bit;
        if (rule.hasRef) return;
        if (!rule.anyType && rule.typeKind != k) return;
        if (rule.anyOf) m.anyOf |= bit;
        const bool sized = k == NodeKind::Int || k == NodeKind::Text || k == NodeKind::Bytes;
        if (rule.enumItems || ((rule.min || rule.max) && sized) || (rule.bitsNode && k == NodeKind::Float) ||
            ((rule.form || rule.octets) && k == NodeKind::Text) || ((rule.digits || rule.places) && k == NodeKind::Int))
            m.reads |= bit;
    };
    for (const auto& [id, rule] : rules)
        for (std::size_t kind = 0; kind < kScalarKinds; ++kind) own(*rule, kind, marks[rule.get()]);
    // What a rule reaches marks it too, until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [id, rule] : rules) {
            Marks& m = marks[rule.get()];
            for (std::size_t kind = 0; kind < kScalarKinds; ++kind) {
                const std::uint8_t bit = static_cast<std::uint8_t>(1u << kind);
                same(*rule, kind, [&](const Rule& next) {
                    const Marks& n = marks[&next];
                    const std::uint8_t before = m.reads | static_cast<std::uint8_t>(m.anyOf << kScalarKinds);
                    m.reads |= n.reads & bit;
                    m.anyOf |= n.anyOf & bit;
                    if ((m.reads | static_cast<std::uint8_t>(m.anyOf << kScalarKinds)) != before) changed = true;
                });
            }
        }
    }
    std::uint32_t index = 0;
    for (const auto& [id, rule] : rules) {
        const Marks& m = marks[rule.get()];
        rule->leafReplay = static_cast<std::uint8_t>(m.anyOf & ~m.reads);
        if (rule->leafReplay) rule->leafIndex = index++;
    }
}

// Sets `mapReplay` and `mapIndex` of every rule, all compiled: of those whose walk of a map
// goes on, to the same map, into an any-of (through `ref`, `any-of` alternatives and `all-of`
// members), which costs more than comparing the map with one walked before.
void markMapReplays(const std::unordered_map<const void*, std::unique_ptr<Rule>>& rules) {
    std::unordered_map<const Rule*, bool> reaches;
    for (const auto& [id, rule] : rules)
        reaches[rule.get()] = !rule->hasRef && rule->anyOf && (rule->anyType || rule->typeKind == NodeKind::Map);
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [id, rule] : rules) {
            bool& mine = reaches[rule.get()];
            if (mine) continue;
            const auto reach = [&](const Rule& next) {
                if (!mine && reaches[&next]) mine = changed = true;
            };
            if (rule->hasRef) {
                reach(*rule->ref.rule);
            } else if (rule->anyType || rule->typeKind == NodeKind::Map) {
                for (const Child& c : rule->alternatives) reach(*c.rule);
                for (const Child& c : rule->allOf) reach(*c.rule);
            }
        }
    }
    std::uint32_t index = 0;
    for (const auto& [id, rule] : rules) {
        rule->mapReplay = reaches[rule.get()];
        if (rule->mapReplay) rule->mapIndex = index++;
    }
}

// The compiled form, or null where some rule cannot be compiled or read ahead of a value (the
// run then meets the fault where it reads the rule).
std::unique_ptr<CompiledContract> compileContract(const Value& prepared, const Value& root, const Value& definitions,
                                                  const Value& positions) {
    auto out = std::make_unique<CompiledContract>();
    out->prepared = prepared;
    out->root = root;
    out->definitions = definitions;
    out->positions = positions;
    try {
        List summaries(r_list(nodeItem(definitions, 1)).items().size());
        for (Value& slot : summaries) slot = Value::list();
        out->summaries = Value::list(std::move(summaries));
        const Value context = Value::list({definitions, positions, out->summaries, Value::list({Value::text("absent")}),
                                             Value::text("")});
        const detail::ContextView view(context);
        RuleCounts counts;
        out->rootRule.node = &out->root;
        std::vector<const Child*> work{&out->rootRule};
        const auto add = [&](const Child& child) { work.push_back(&child); };
        while (!work.empty()) {
            const Child& child = *work.back();
            work.pop_back();
            if (child.rule) continue;
            const Value& node = *child.node;
            if (!node.isList()) return nullptr;
            auto [it, fresh] = out->rules.try_emplace(node.identity());
            if (fresh) {
                it->second = compile(node, view, counts);
                const Rule& rule = *it->second;
                if (rule.closed) rule.closedFlag = r_bool(itemOf(*rule.closed, 1)).asBool() ? 1 : 0;
                if (rule.names) readTargets(rule);
                if (rule.anyOf) {
                    readSlots(rule, view);
                    planExclusions(rule, view);
                }
                if (rule.hasRef) add(rule.ref);
                for (const Child& c : rule.alternatives) add(c);
                for (const Child& c : rule.allOf) add(c);
                if (rule.content) add(rule.contentRule);
                if (rule.values) add(rule.valuesRule);
                if (rule.items) add(rule.itemsRule);
                for (const Child& c : rule.tupleRules) add(c);
                for (const Field& f : rule.fieldRules) add(f.child);
            }
            child.rule = it->second.get();
        }
        markLeafReplays(out->rules);
        markMapReplays(out->rules);
    } catch (const std::exception&) {
        return nullptr;
    }
    return out;
}

// Compiled forms by the prepared contract they were compiled from, the contract held so that
// its identity stays its own; a few at once, the oldest let go first. A prepared contract is
// never changed in place, so the same contract gives the same compiled form.
class CompiledContracts {
public:
    // The compiled form (null for a contract left to the runs), or nothing where the contract
    // is not kept.
    std::optional<std::shared_ptr<const CompiledContract>> find(const Value& prepared) {
        const std::lock_guard lock(_mutex);
        for (const auto& [kept, compiled] : _kept)
            if (kept.identity() == prepared.identity()) return compiled;
        return std::nullopt;
    }
    std::shared_ptr<const CompiledContract> keep(const Value& prepared, std::shared_ptr<const CompiledContract> compiled) {
        const std::lock_guard lock(_mutex);
        for (const auto& [kept, other] : _kept)
            if (kept.identity() == prepared.identity()) return other;
        if (_kept.size() == kKept) _kept.erase(_kept.begin());
        _kept.emplace_back(prepared, compiled);
        return compiled;
    }

private:
    static constexpr std::size_t kKept = 32;
    std::mutex _mutex;
    std::vector<std::pair<Value, std::shared_ptr<const CompiledContract>>> _kept;
};

CompiledContracts& compiledContracts() {
    static CompiledContracts* contracts = new CompiledContracts();  // outlives every run
    return *contracts;
}

}  // namespace

namespace detail {

Value definitionPositions(const Value& definitions, const Value& order) {
    if (prelude::isAbsent(order)) return f_vv_order(definitions);
    List read;
    for (const Value& p : r_list(nodeItem(order, 1)).items()) read.push_back(r_decimal(nodeItem(p, 1)));
    return Value::list(std::move(read));
}

std::shared_ptr<const void> compiledFormOf(const Value& prepared) {
    if (!prepared.isList()) return nullptr;
    if (auto found = compiledContracts().find(prepared)) return *found;
    const Value root = prelude::f_vv_get(prepared, "root");
    const Value definitions = prelude::f_vv_get(prepared, "definitions");
    const Value positions = definitionPositions(definitions, prelude::f_vv_get(prepared, "order"));
    std::shared_ptr<const CompiledContract> compiled = compileContract(prepared, root, definitions, positions);
    return compiledContracts().keep(prepared, std::move(compiled));
}

Value validateCompiled(const std::shared_ptr<const void>& form, const Value& value, const Value& document,
                       const Value& scope, bool shareExclusions, bool replayLeaves) {
    const auto& compiled = *static_cast<const CompiledContract*>(form.get());
    const Value copy = decoder::f_recode_shared(value);
    Value doc;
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
    run.budgetBySize(copy);
    run.replayLeaves(replayLeaves);
    run.replayMaps(replayLeaves);
    run.visitCompiled(compiled.rootRule, copy);
    return errors;
}

Value visitCompiledWith(const std::shared_ptr<const void>& form, const Value& value, std::int64_t budget,
                        std::int64_t& counter, bool replayLeaves, bool replayMaps) {
    const auto& compiled = *static_cast<const CompiledContract*>(form.get());
    const Value summaries = Value::list(List(r_list(compiled.summaries).items()));
    const Value context = Value::list({compiled.definitions, compiled.positions, summaries, value, Value::text("")});
    const Value errors = Value::list();
    Run run(context, Value::list(), errors, budget, counter, true);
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
    List steps = r_list(path).items();
    steps.push_back(step);
    return Value::list(std::move(steps));
}

Value f_vv_definition(const Value& context, const Value& name) {
    const detail::ContextView view(context);
    return view.ruleAt(view.position(r_text(name).asText()));
}

}  // namespace programs::contract
