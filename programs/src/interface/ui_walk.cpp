// The user-interface program's element walk, derived elements and entry.
//
// The walk keeps explicit frames instead of recursing: an element frame resumes its member loop
// (and its children cursor) once a child's walk is done, and an expansion frame pops the name of
// the derived element whose body it walked. Findings come in the order a recursive walk gives.

#include <utility>

#include "interface/reading.hpp"
#include "interface/ui_state.hpp"
#include "programs/interface/interface.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/errors.hpp"

namespace programs::ui {

namespace detail {

using namespace interface_reading;
using prelude::f_pg_block;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

// Lets callers loop over a node that may not be a map: any other shape yields a shared empty list,
// so it means zero rounds rather than a finding. The list is static because the function returns a
// reference to it.
const List& pairsOrNone(const Value& node) {
    static const List none;
    const List* pairs = pairsOf(node);
    return pairs ? *pairs : none;
}

// One entry of the walk's stack, in two forms. An expansion frame uses just the flag and stands
// for one name in the state's `expanding`; an element frame uses the other fields to remember
// where its member loop and its children cursor stopped.
struct Frame {
    bool expansion = false;  // an expansion frame: pops `expanding` when its body is done
    Value element;           // the element map (element frames)
    std::string role;
    const ContractRow* row = nullptr;
    std::size_t member = 0;  // next member to dispatch
    // Set by member() and drained by advance(). Being non-null is the signal that children must be
    // walked before the next member is dispatched.
    Value children;          // the seq node being walked, null when none
    std::size_t child = 0;
};

// Walks one element tree depth first on its own stack, so deep documents do not use up the call
// stack. begin() checks an element up to its members, advance() dispatches those members, and
// run() alternates between the two. Findings and claims go straight into the shared State, which
// must outlive the walk.
class Walk {
public:
    explicit Walk(State& state) : _state(state) {}

    // Returns the role of the root element. Each finished element frame overwrites `last`, and the
    // root's frame lies below those of its descendants, so it writes last. A derived root gives
    // the role of the element it expanded to, because expansion frames leave `last` alone. The
    // result is empty when the root never got an element frame.
    std::string run(const Value& root) {
        std::string last;
        begin(root, last);
        while (!_frames.empty()) {
            if (_frames.back().expansion) {
                // Each expansion frame was pushed together with one name, so the two stacks must
                // shrink together. Popping too early would miss a cycle; popping too late would
                // refuse a sibling that uses the same derived element.
                _state.expanding.pop_back();
                _frames.pop_back();
                continue;
            }
            if (!advance()) continue;  // a child pushed a frame first
            last = _frames.back().role;
            _frames.pop_back();
        }
        return last;
    }

private:
    void count() {
        // The element that brings the count exactly to the limit still passes, and the next one
        // throws. This is an exception and not a finding, so it abandons the whole check. The
        // count also bounds derived elements whose bodies multiply as they expand.
        if (++_state.walked > kUiElementLimit) throw ArgumentError(std::string(kUiElementLimitMessage));
    }

    // Steps 1 to 8 of one element, following `instead` and expansions in place. True when the
    // walk is done with `result`; false when an element frame now runs its member loop.
    bool begin(Value node, std::string& result);
    // Runs the top element frame's members; false when a child pushed a frame first.
    bool advance();
    // Walks one child; false when it left frames to run (its own, or expansions to pop).
    bool child(const Value& node) {
        const std::size_t before = _frames.size();
        std::string ignored;
        // The size must be compared as well, because begin() can return true after pushing
        // expansion frames, for instance when a derived body is not a map. Those frames have to go
        // back to run() to be popped before the parent goes on.
        return begin(node, ignored) && _frames.size() == before;
    }
    void member(Frame& frame, const Value& pair);

    State& _state;
    std::vector<Frame> _frames;
};

// Takes the node by value because the loop replaces it, either with an expanded body or with an
// `instead`. Paths that return true leave `result` empty, which is how a refused root comes to
// have no role.
bool Walk::begin(Value node, std::string& result) {
    result.clear();
    for (;;) {
        // Counted per round, not per authored element: a derived reference that expands to a plain
        // element costs two, and each `instead` followed costs one more.
        count();
        std::vector<std::string> names = f_pgu_names(node);
        const Value element = f_pgu_one(node);
        // Something that is not a map ends here without a finding, though it has already been
        // counted.
        if (!isKind(element, "map")) return true;
        // When a node carries several names, the last one is its identifier for collisions and for
        // label claims. An empty string stands for no identifier.
        const std::string identifier = names.empty() ? std::string() : names.back();
        const Value* role = memberOf(element, "role");
        if (!role) {
            f_pgu_refuse(_state, "required-key", "an element with no :role");
            return true;
        }
        std::string_view roleName;
        // The form of :role decides the path: a symbol names a kernel role and is checked in
        // place, a bare reference names a derived element and is expanded, and anything else is
        // refused.
        if (!taggedText(*role, prelude::kSymbolTag, roleName)) {
            std::string_view reference;
            if (!bareReference(*role, reference)) {
                f_pgu_refuse(_state, "unknown-role", ":role is neither a kernel role nor a derived reference");
                return true;
            }
            // Expansion of a derived element.
            requireScalars(reference);
            // The prefix is optional and 8 characters long, so `derived.card` and `card` both look
            // up `card`.
            const std::string name(reference.starts_with("derived.") ? reference.substr(8) : reference);
            // `expanding` holds the derived elements whose bodies are still being walked. If the
            // body of a uses b and the body of b uses a, the list is [a, b] when a turns up again,
            // and the walk stops there instead of looping.
            if (contains(_state.expanding, name)) {
                f_pgu_refuse(_state, "derived-cycle", "cycle among derived elements at " + name);
                return true;
            }
            auto def = _state.derivedDefs.find(name);
            // A name with no definition ends the element without a finding at this point.
            if (def == _state.derivedDefs.end()) return true;
            const Value definition = f_pg_block(def->second);
            const Value* body = isKind(definition, "map") ? memberOf(definition, "body") : nullptr;
            if (!body) {
                f_pgu_refuse(_state, "required-key", "derived " + name + " has no :body");
                return true;
            }
            List arguments;
            std::vector<std::string> supplied;
            if (has(element, "with")) {
                for (const Value& pair : pairsOrNone(f_pg_block(f_pg_get(element, "with")))) {
                    const std::string key(f_pgu_keytext(pairKey(pair)));
                    bool replaced = false;
                    for (Value& existing : arguments) {
                        // A repeated key replaces the earlier value and keeps its position: a=1,
                        // b=2, a=3 becomes a=3, b=2. Substitution therefore finds one value per
                        // name.
                        if (textOrEmpty(existing.items()[0]) == key) {
                            existing.mutableItems()[1] = pairValue(pair);
                            replaced = true;
                        }
                    }
                    if (!replaced) {
                        arguments.push_back(node::pair(node::text(key), pairValue(pair)));
                        supplied.push_back(key);
                    }
                }
            }
            if (has(definition, "params")) {
                for (const Value& pair : pairsOrNone(f_pg_block(f_pg_get(definition, "params")))) {
                    // One finding for each declared parameter that was not supplied. The expansion
                    // still goes ahead, and the unresolved reference simply stays in the body.
                    if (!contains(supplied, f_pgu_keytext(pairKey(pair)))) {
                        f_pgu_refuse(_state, "derived-parameter", "derived " + name + ": a parameter is not supplied");
                    }
                }
            }
            // The name and its frame are pushed as a pair, before the body's own frame, so the
            // expansion frame is reached only after the body and its descendants are done.
            _state.expanding.push_back(name);
            Frame frame;
            frame.expansion = true;
            _frames.push_back(std::move(frame));
            // The body goes round the loop like an authored element, with its arguments already in
            // place. It may itself be a derived reference, which then stacks a second expansion
            // frame.
            node = f_pgu_subst(*body, node::map(std::move(arguments)));
            continue;
        }
        const std::string r(roleName);
        const ContractRow* row = f_pgu_spec(_state.kernel, r);
        if (!row) {
            f_pgu_refuse(_state, "unknown-role", "unknown role :" + r);
            return true;
        }
        // Returns before the identifier is claimed or a frame is pushed, so the members and
        // children of such an element are not walked.
        if (row->arrangement == "not-authored") {
            f_pgu_refuse(_state, "radio-authored", ":" + r + " may not be authored");
            return true;
        }
        // Reported on each claim after the first, so three uses of one identifier give two
        // findings. The element is still checked in full.
        if (!identifier.empty() && _state.identifierClaims.bump(identifier) > 1) {
            f_pgu_refuse(_state, "identifier-collision", "identifier @" + identifier + " claimed twice");
        }
        if (has(element, "span") && r != "table-cell" && r != "table-header") {
            f_pgu_refuse(_state, "key-not-for-role", ":span is permitted on :table-cell and :table-header only");
        }
        for (const std::string& key : row->requiredKeys) {
            if (has(element, key)) continue;
            if (key == "name") {
                // A missing name cannot be judged yet, since a label further on may claim this
                // element. The identifier is kept for f_pg_ui to settle after the walk. An element
                // without an identifier is kept as an empty string, which no label can satisfy
                // there.
                if (!has(element, "labels")) _state.unclaimed.push_back(identifier);
            } else {
                f_pgu_refuse(_state, "required-key", ":" + r + " requires :" + key);
            }
        }
        if (!row->alternativeKeys.empty()) {
            bool any = false;
            for (const std::string& key : row->alternativeKeys) any = any || has(element, key);
            if (!any) f_pgu_refuse(_state, "required-key", ":" + r + " requires one of its alternatives");
        }
        // This comes after the identifier and key checks, so an element that is about to be
        // replaced has already made its claim and reported its findings.
        if (const Value* requires_ = memberOf(element, "requires")) {
            std::size_t missing = 0;
            const Value items = rich_document::f_rd_seq(*requires_);
            for (const Value& item : items.items()) {
                if (!contains(_state.kernel.capabilityNames, f_pgu_sym(item))) ++missing;
            }
            if (missing > 0) {
                if (const Value* instead = memberOf(element, "instead")) {
                    // The replacement takes the element's place and starts again from the first
                    // step, so it may be derived or have an `instead` of its own. The members of
                    // the replaced element are never dispatched.
                    node = *instead;
                    continue;
                }
                f_pgu_refuse(_state, "capability-refused",
                             "requires a capability the vocabulary does not list, and no :instead");
                return true;
            }
        }
        Frame frame;
        frame.element = element;
        frame.role = r;
        frame.row = row;
        // Members are left to advance(), which keeps begin() from nesting calls as the tree
        // deepens.
        _frames.push_back(std::move(frame));
        return false;
    }
}

// Works on the top frame until its members run out. A member that sets `children` suspends the
// remaining members until those children are walked, which keeps findings in recursive order.
bool Walk::advance() {
    for (;;) {
        // Children first: each one may push a frame, after which this frame waits.
        while (!_frames.back().children.isNull()) {
            Frame& frame = _frames.back();
            const List& items = prelude::seqItems(frame.children);
            if (frame.child >= items.size()) {
                frame.children = Value();
                break;
            }
            // The cursor moves and the item is copied before child() runs, because child() may
            // push a frame and so move the stack's storage. `frame` must not be used after that
            // call.
            const Value item = items[frame.child++];
            if (!child(item)) return false;
        }
        // Fetched again because the children loop may have grown the stack. member() pushes no
        // frames, so this reference stays valid through the call below.
        Frame& frame = _frames.back();
        const List& pairs = prelude::mapEntries(frame.element);
        if (frame.member >= pairs.size()) return true;
        const Value pair = pairs[frame.member++];
        member(frame, pair);
    }
}

// Checks one key of an element by its meaning. Keys without a branch here pass without a finding.
// Children are not walked from here: the branches that have them store them in the frame for
// advance().
void Walk::member(Frame& frame, const Value& pair) {
    const std::string_view key = f_pgu_keytext(pairKey(pair));
    const Value& value = pairValue(pair);
    const std::string& r = frame.role;
    const Value& element = frame.element;
    std::string_view ref;
    if (key == "name" || key == "placeholder" || key == "description" || key == "text") {
        f_pgu_text(_state, value);
    } else if (key == "children") {
        // With :each present, that key's own branch queues the children, so they are walked once
        // and follow the checks of :each.
        if (has(element, "each")) return;
        const Value children = f_pg_unwrap(value);
        if (!isKind(children, "seq")) return;
        // The refusal does not stop the walk; the children are still queued and checked.
        if (!frame.row->takesChildren) f_pgu_refuse(_state, "child-refused", ":" + r + " does not take children");
        frame.children = children;
        frame.child = 0;
    } else if (key == "value" || key == "sort") {
        // Both keys accept a reference to a binding. Failing that, :value is checked as an
        // expression, while a :sort of another form gets no check here.
        if (f_pgu_ref_text(f_pgu_one(value), ref)) {
            f_pgu_check_ref(_state, ref);
        } else if (key == "value") {
            f_pgu_expr(_state, value);
        }
    } else if (key == "options") {
        if (f_pgu_ref_text(f_pgu_one(value), ref)) {
            f_pgu_check_ref(_state, ref);
            if (!has(element, "option-label")) {
                f_pgu_refuse(_state, "required-key", ":options from a binding requires :option-label");
            }
            if (!has(element, "option-value")) {
                f_pgu_refuse(_state, "required-key", ":options from a binding requires :option-value");
            }
        }
    } else if (key == "labels") {
        // Counts the text of the reference as a claim. f_pg_ui later compares it with the
        // identifiers of unnamed elements, and reports any name with more than one claim.
        if (r == "label" && f_pgu_ref_text(value, ref)) _state.labelClaims.bump(std::string(ref));
    } else if (key == "when" || key == "enabled-when" || key == "reveal-when") {
        f_pgu_expr(_state, value);
    } else if (key == "highlight" || key == "section") {
        if (r != "figure") {
            f_pgu_refuse(_state, "key-not-for-role", cat({":", key, " is a :figure's"}));
        } else if (key == "section") {
            f_pgu_expr(_state, value);
        } else {
            const Value highlight = f_pg_block(value);
            if (isKind(highlight, "map")) {
                if (const Value* k = memberOf(highlight, "key")) f_pgu_expr(_state, *k);
                if (const Value* within = memberOf(highlight, "within")) f_pgu_expr(_state, *within);
            }
        }
    } else if (key == "constraints") {
        const Value items = rich_document::f_rd_seq(value);
        for (const Value& item : items.items()) {
            const Value constraint = f_pg_unwrap(item);
            // Items that are not maps are skipped. For the rest :message is mandatory, while a
            // missing :must gives no finding here.
            if (!isKind(constraint, "map")) continue;
            if (const Value* must = memberOf(constraint, "must")) f_pgu_expr(_state, *must);
            if (const Value* message = memberOf(constraint, "message")) {
                f_pgu_text(_state, *message);
            } else {
                f_pgu_refuse(_state, "required-key", "a constraint requires :message");
            }
        }
        if (!frame.row->isControl) {
            f_pgu_refuse(_state, "key-not-for-role", ":constraints is permitted on control roles only");
        }
    } else if (key == "on") {
        for (const Value& p : pairsOrNone(f_pg_block(value))) f_pgu_effects(_state, pairValue(p));
    } else if (key == "state") {
        for (const Value& p : pairsOrNone(f_pg_block(value))) {
            const std::string s(f_pgu_keytext(pairKey(p)));
            // A state computed everywhere is refused on any role, so it is tested before the
            // per-role list. Only a state that passes both tests has its value checked as an
            // expression.
            if (contains(_state.kernel.computedEverywhere, s)) {
                f_pgu_refuse(_state, "state-computed", "state :" + s + " is computed and may not be authored");
            } else if (f_pgu_computed_here(_state.kernel, s, r)) {
                f_pgu_refuse(_state, "state-computed", "state :" + s + " is computed on a :" + r);
            } else {
                f_pgu_expr(_state, pairValue(p));
            }
        }
    } else if (key == "each") {
        const Value each = f_pg_block(value);
        if (!isKind(each, "map")) return;
        const Value* of = memberOf(each, "of");
        // A missing :of and an :of that is not a reference give the same finding.
        if (of && f_pgu_ref_text(f_pgu_one(*of), ref)) {
            f_pgu_check_ref(_state, ref);
        } else {
            f_pgu_refuse(_state, "required-key", ":each requires :of, a binding");
        }
        const Value* as = memberOf(each, "as");
        if (!as || !isBareSymbol(*as)) f_pgu_refuse(_state, "required-key", ":each requires :as, a symbol");
        if (const Value* k = memberOf(each, "key")) {
            f_pgu_expr(_state, *k);
        } else {
            f_pgu_refuse(_state, "required-key", ":each requires :key");
        }
        // The children serve as a template and are walked once, whatever the binding would yield.
        const Value children = f_pg_get(element, "children");
        if (isKind(children, "seq")) {
            frame.children = children;
            frame.child = 0;
        }
    } else if (key == "initially") {
        if (r != "disclosure") {
            f_pgu_refuse(_state, "key-not-for-role", ":initially is a disclosure's, and this is a :" + r);
        }
    } else if (key == "activated") {
        // Looks two maps deep: for an entry {x: {activate: E}} it checks E as effects. Other inner
        // keys are passed over.
        for (const Value& p : pairsOrNone(f_pg_block(value))) {
            const Value inner = f_pg_unwrap(pairValue(p));
            for (const Value& q : pairsOrNone(inner)) {
                if (f_pgu_keytext(pairKey(q)) == "activate") f_pgu_effects(_state, pairValue(q));
            }
        }
    }
}

// Libraries: the member values of a document annotated with the identifier `name`.
void f_pgu_holders(List& holders, const Value& document, std::string_view name) {
    const Value doc = f_pg_block(document);
    for (const Value& pair : pairsOrNone(doc)) {
        const Value& value = pairValue(pair);
        const Value* inner = taggedContent(value, prelude::kAnnotationTag);
        const List* items = inner ? seqOf(*inner) : nullptr;
        // An annotated node holds a sequence of exactly two items, the annotations and then the
        // value. Other shapes cannot carry the name and are skipped.
        if (!items || items->size() != 2) continue;
        const List* annotations = seqOf((*items)[0]);
        if (!annotations) continue;
        bool named = false;
        for (const Value& annotation : *annotations) {
            std::string_view id;
            if (taggedText(annotation, prelude::kIdentifierTag, id) && id == name) named = true;
        }
        if (!named) continue;
        Value stripped = f_pg_unwrap(value);
        if (isKind(stripped, "map")) holders.push_back(std::move(stripped));
    }
}

}  // namespace

// Looks in the context's own document first and then in its other documents. Several holders of
// the name are accepted as long as they are equal in value; if any differs, the name is ambiguous
// and the result is absent, as it is when nothing is found.
Value f_pgu_library(const Value& context, std::string_view name) {
    List holders;
    f_pgu_holders(holders, f_pg_get(context, "document"), name);
    const Value documents = rich_document::f_rd_seq(f_pg_get(context, "documents"));
    for (const Value& document : documents.items()) f_pgu_holders(holders, document, name);
    if (holders.empty()) return prelude::absentNode();
    for (const Value& holder : holders) {
        if (!prelude::f_vv_equal(holder, holders[0])) return prelude::absentNode();
    }
    return holders[0];
}

// Fills `derivedDefs`, which begin() reads, so it must run before the walk. Library definitions go
// in first and the block's own second, so a local definition replaces a library's of the same name
// without a finding.
void collectDefinitions(State& state, const Value& block, const Value& context) {
    std::vector<std::string> taken;
    const Value uses = rich_document::f_rd_seq(f_pg_get(block, "uses"));
    for (const Value& item : uses.items()) {
        std::string_view name;
        if (!bareReference(item, name) || name.empty()) continue;
        const Value library = f_pgu_library(context, name);
        if (!isKind(library, "map")) continue;
        for (const Value& pair : pairsOrNone(f_pg_get(library, "derived"))) {
            const std::string n(f_pgu_keytext(pairKey(pair)));
            // The first library to declare a name keeps it, and a later one is reported and
            // dropped. `taken` tracks library names alone, which is why local overrides do not
            // count as collisions.
            if (contains(taken, n)) {
                f_pgu_refuse(state, "uses-collision", n + " is declared by two libraries");
                continue;
            }
            taken.push_back(n);
            state.derivedDefs[n] = pairValue(pair);
        }
    }
    for (const Value& pair : pairsOrNone(f_pg_block(f_pg_get(block, "derived")))) {
        state.derivedDefs[std::string(f_pgu_keytext(pairKey(pair)))] = pairValue(pair);
    }
}

std::string f_pgu_element(State& state, const Value& node) { return Walk(state).run(node); }

}  // namespace detail

// ---- Substitution ----

namespace {

using namespace interface_reading;

// The argument of a parameter reference one layer down, or null.
const Value* parameter(const Value& node, const List& arguments) {
    // Drops the 7 characters of `params.`, so `params.title` looks for the argument `title`. A
    // name with no argument gives null, and the reference then stays in the tree as written.
    std::string_view text;
    if (!bareReference(detail::f_pgu_one(node), text)) return nullptr;
    requireScalars(text);
    if (!text.starts_with("params.")) return nullptr;
    const std::string_view rest = text.substr(7);
    for (const Value& pair : arguments) {
        if (textOrEmpty(pairKey(pair)) == rest) return &pairValue(pair);
    }
    return nullptr;
}

// A node whose children are being rebuilt. `out` collects the finished children in order, and
// `next` is the position of the next source item; for an annotated node it just tells whether the
// single child has been taken.
struct SubstFrame {
    enum class Shape { Annotated, Map, Seq } shape;
    const Value* source;   // the node being rebuilt (kept alive by its parent)
    Value holder;          // keeps `source` alive for the root
    const List* items = nullptr;
    std::size_t next = 0;
    List out;
    bool changed = false;  // unchanged nodes are shared, not rebuilt
};

}  // namespace

// Replaces parameter references by their arguments, bottom up and with an explicit stack. Inserted
// arguments are not searched for further references. In nested expansions that is enough, because
// the outer body, including the values it passes on, was substituted before the inner element is
// reached.
Value f_pgu_subst(const Value& root, const Value& argumentsMap) {
    const List& arguments = prelude::mapEntries(argumentsMap);
    if (arguments.empty()) return root;  // no parameter reference can resolve
    std::vector<SubstFrame> stack;
    // Either gives the result at once or pushes a frame that builds it.
    auto start = [&](const Value& node, Value& result) -> bool {
        if (const Value* argument = parameter(node, arguments)) {
            result = *argument;
            return true;
        }
        if (!detail::f_pgu_names(node).empty()) {
            SubstFrame frame{SubstFrame::Shape::Annotated, &node, node, nullptr, 0, {}};
            stack.push_back(std::move(frame));
            return false;
        }
        if (const List* pairs = pairsOf(node)) {
            SubstFrame frame{SubstFrame::Shape::Map, &node, node, pairs, 0, {}};
            stack.push_back(std::move(frame));
            return false;
        }
        if (const List* items = seqOf(node)) {
            SubstFrame frame{SubstFrame::Shape::Seq, &node, node, items, 0, {}};
            stack.push_back(std::move(frame));
            return false;
        }
        result = node;
        return true;
    };
    auto deliver = [&](Value v, const Value& from) {
        SubstFrame& top = stack.back();
        // Identity, not equality, tells whether a child was replaced. One changed child forces a
        // rebuild of each node above it, while untouched subtrees stay shared.
        if (v.identity() != from.identity()) top.changed = true;
        if (top.shape == SubstFrame::Shape::Map) {
            // `next` has already moved past this entry, hence the minus one. Keys are taken from
            // the source as they are; only values are substituted.
            top.out.push_back(node::pair(pairKey((*top.items)[top.next - 1]), std::move(v)));
        } else {
            top.out.push_back(std::move(v));
        }
    };
    Value result;
    if (start(root, result)) return result;
    for (;;) {
        SubstFrame& top = stack.back();
        const Value* childNode = nullptr;
        if (top.shape == SubstFrame::Shape::Annotated) {
            if (top.next == 0) {
                ++top.next;
                childNode = &detail::f_pgu_one(top.holder);
            }
        } else if (top.next < top.items->size()) {
            const Value& item = (*top.items)[top.next++];
            if (top.shape == SubstFrame::Shape::Map) {
                childNode = &pairValue(item);
            } else if (const Value* argument = parameter(item, arguments); argument && isKind(*argument, "seq")) {
                // Inside a sequence, an argument that is itself a sequence is spliced in: [a,
                // params.items, b] with items [x, y] becomes [a, x, y, b]. As a map value the same
                // argument would stay one nested sequence.
                for (const Value& spliced : prelude::seqItems(*argument)) top.out.push_back(spliced);
                // Set by hand because splicing bypasses deliver(). It matters even for an empty
                // argument, which removes the item.
                top.changed = true;
                continue;
            } else {
                childNode = &item;
            }
        }
        if (childNode) {
            // Copied because start() may push a frame and move the stack, after which `top` and
            // anything reached through it may no longer be valid.
            const Value child = *childNode;
            Value value;
            if (start(child, value)) deliver(std::move(value), child);
            continue;
        }
        // Done: build this node (or share it unchanged) and hand it to the parent.
        Value built;
        if (!top.changed) {
            // Handing back the original keeps its identity, so the parent's deliver() sees no
            // change either.
            built = top.holder;
        } else if (top.shape == SubstFrame::Shape::Annotated) {
            const List& pair = prelude::seqItems(prelude::nodeItem(top.holder, 2));
            // The annotations are carried over as they were, so a substituted body keeps its
            // identifiers.
            built = node::tagged(prelude::kAnnotationTag, node::seq({pair[0], std::move(top.out[0])}));
        } else if (top.shape == SubstFrame::Shape::Map) {
            built = node::map(std::move(top.out));
        } else {
            built = node::seq(std::move(top.out));
        }
        // Saved before the pop destroys the frame, since deliver() compares the result with the
        // node it came from.
        const Value source = top.holder;
        stack.pop_back();
        if (stack.empty()) return built;
        deliver(std::move(built), source);
    }
}

// ---- Entry ----

Value f_pg_ui(const Value& block, const Value& context) {
    using namespace detail;
    State state;
    state.kernel = f_pgu_kernel(context);
    const bool hasSurface = has(block, "surface");
    // A block with derived elements and no surface is a library. One that has both is checked as a
    // document.
    const bool library = has(block, "derived") && !hasSurface;
    checkLocale(state, block, library);
    checkTitle(state, block);
    checkStates(state, block);
    checkMessages(state, block);
    checkIntents(state, block);
    collectDefinitions(state, block, context);
    if (!hasSurface) {
        if (!library) f_pgu_refuse(state, "required-key", "document: :surface is required");
        // A library ends here: its derived bodies are not walked on their own, only where a
        // document expands them.
        return Value::list(std::move(state.findings));
    }
    const std::string root = f_pgu_element(state, *memberOf(block, "surface"));
    // An empty role means the walk got no element at the root, so there is no role to compare.
    if (!root.empty() && root != "surface") {
        f_pgu_refuse(state, "surface-root", "the root element's role must be :surface");
    }
    // Must follow the walk, since a label may come after the element it claims. An element without
    // an identifier is reported in any case, as no label can refer to it.
    for (const std::string& name : state.unclaimed) {
        if (name.empty() || state.labelClaims.count(name) == 0) {
            f_pgu_refuse(state, "name-unclaimed", "an element with no :name and no :label claiming it");
        }
    }
    for (const auto& [identifier, count] : state.labelClaims.pairs()) {
        // One finding per name however many labels claim it, in the order the names were first
        // claimed.
        if (count > 1) f_pgu_refuse(state, "label-collision", "two labels claim @" + identifier);
    }
    checkScripts(state, block);
    return Value::list(std::move(state.findings));
}

}  // namespace programs::ui
