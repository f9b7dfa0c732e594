// The refusal walk of a :content that resolves to its own blocks (conditions drop some, nothing
// is expanded or spliced), done on the document's own nodes: no resolved sequences, walk frames or
// block paths are built; a path is made only for a reference it records. It stops at the first
// derived use or include, or at any other reading it does not follow, and the full walk takes over.

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/resolution_internal.hpp"

namespace programs::rich_document::detail {

namespace {

// Thrown inside the walk where the document leaves the plain subset.
struct Outside {};

// One step of a path kept as a tree of steps: a key step or an index step under its parent.
struct Step {
    std::int32_t parent;
    std::string_view key;  // empty for an index step
    std::int64_t index;
};

// A block to visit: the node as written, or one a short form stands for (a kind and a content
// value as written).
constexpr std::size_t kMemberCount = 10;

struct Frame {
    const Value* written;
    std::string_view kind;
    const Value* content;
    std::int32_t path;
    bool main;
    bool listNumbered;
    Value numbering;
    std::array<const Value*, kMemberCount> found;  // a written block's members, read once
    // A sequence whose items are taken one at a time, each visited before the next is read: the
    // stack then holds the open sequences, not every block of them.
    const List* items = nullptr;
    std::size_t next = 0;
    std::int64_t place = 0;  // of the next item kept
    PlainParagraphs plain = {};
};

struct RunFrame {
    Value identifier;  // a register frame when a text
    const List* items;
    std::size_t next;
    std::int32_t path;
};

class Walk {
public:
    explicit Walk(const Value& context) : _context(context) {
        const List& slots = r_list(context).items();
        for (const Value& k : slots.at(context_slot::kHolders).items()) {
            if (k.isText()) _holders.push_back(k.asText());
        }
        for (const Value& pair : slots.at(context_slot::kPlainChildren).items()) {
            const List& p = pair.items();
            if (p.at(0).isText()) _plain.emplace_back(p[0].asText(), p.at(1).asText());
        }
        // A paragraph read as a holder would stand for another paragraph without end.
        if (holds("paragraph")) throw Outside{};
        _steps.push_back({-1, {}, 0});
    }

    void content(const Value& items) {
        _shapes = ItemShapes(r_list(items).items());
        _quiet.assign(_shapes.count(), Quiet::kUnknown);
        // Items of identified shapes record one destination each, as a rule.
        destinations.reserve(_shapes.identifiedItems());
        sequence(r_list(items).items(), step(0, "content"), true, false, Value::text(""));
        while (!_stack.empty()) {
            if (_stack.back().items) {
                nextItem();
                continue;
            }
            Frame frame = std::move(_stack.back());
            _stack.pop_back();
            if (frame.written) {
                visitWritten(frame);
            } else {
                visitStanding(frame);
            }
        }
    }

    // A destination as f_rr_walk records it, [identifier, numbered], made a list only where a
    // reference reads it.
    struct Destination {
        Value identifier;
        bool numbered;
    };
    std::vector<Destination> destinations;
    List references;

private:
    bool holds(std::string_view kind) const {
        for (std::string_view k : _holders) {
            if (k == kind) return true;
        }
        return false;
    }

    std::string_view plainOf(std::string_view kind) const {
        std::string_view found;
        for (const auto& [k, plain] : _plain) {
            if (k == kind) found = plain;
        }
        return found;
    }

    std::int32_t step(std::int32_t parent, std::string_view key, std::int64_t index = 0) {
        _steps.push_back({parent, key, index});
        return static_cast<std::int32_t>(_steps.size() - 1);
    }

    Value pathOf(std::int32_t at) const {
        std::vector<std::int32_t> chain;
        for (std::int32_t s = at; s > 0; s = _steps[static_cast<std::size_t>(s)].parent) chain.push_back(s);
        Value path = Value::list();
        for (auto s = chain.rbegin(); s != chain.rend(); ++s) {
            const Step& st = _steps[static_cast<std::size_t>(*s)];
            path = st.key.empty() ? f_rd_index(path, st.index) : f_rd_key(path, st.key);
        }
        return path;
    }

    // The members the walk and the resolution read, in one scan.
    enum Member : std::size_t { kName, kContent, kSource, kDescription, kLines, kInstead, kChildren, kBlock,
                                kNumbering, kOnlyWhen };
    static constexpr std::string_view kMembers[kMemberCount] = {"name",     "content", "source",   "description",
                                                                "lines",    "instead", "children", "block",
                                                                "numbering", "only-when"};

    // Pushes a written item at its place in the resolved sequence, unless its :only-when drops
    // it; answers whether the sequence keeps it. An item that is no map is kept and passed over.
    bool pushWritten(const Value& item, std::int32_t key, std::int64_t place, bool main, bool listNumbered,
                     const Value& numbering) {
        const Value& bare = prelude::f_pg_unwrapped(item);
        if (!isKind(bare, "map")) return true;
        std::array<const Value*, kMemberCount> found{};
        findMembers(bare, kMembers, found);
        if (found[kOnlyWhen] && !f_rr_keep(item, _context)) return false;
        _stack.push_back({&item, {}, nullptr, step(key, {}, place), main, listNumbered, numbering, found});
        return true;
    }

    // Opens a sequence whose items are read as the resolved sequence gives them back, in order.
    void sequence(const List& items, std::int32_t key, bool main, bool listNumbered, const Value& numbering) {
        Frame open{nullptr, {}, nullptr, key, main, listNumbered, numbering, {}};
        open.items = &items;
        open.plain = PlainParagraphs(items);
        _stack.push_back(std::move(open));
    }

    // Pushes the next item of the open sequence on top, unless it is dropped or left as it is.
    void nextItem() {
        const std::size_t at = _stack.size() - 1;
        Frame& open = _stack[at];
        // Back at :content, the item read last is walked to its end.
        if (at == 0 && _walked.shape != 0) settle();
        if (open.next >= open.items->size()) {
            _stack.pop_back();
            return;
        }
        const std::size_t i = open.next++;
        // A plain paragraph is kept and records nothing: only its place counts.
        if (open.plain.at(i) != PlainParagraph::kNone) {
            ++open.place;
            return;
        }
        // Nor does a :content item of a shape another item recorded nothing in.
        const std::uint32_t shape = at == 0 ? _shapes.at(i) : 0;
        if (shape != 0) {
            // An item of an identified shape records its own identifier where the one walked did.
            const Value* own = _shapes.identifier(i);
            if (_quiet[shape] != Quiet::kUnknown) {
                if (_quiet[shape] != Quiet::kDropped) ++open.place;
                if (own && (_quiet[shape] == Quiet::kKeptNumbered || _quiet[shape] == Quiet::kKeptUnnumbered)) {
                    destinations.push_back({*own, _quiet[shape] == Quiet::kKeptNumbered});
                }
                return;
            }
            _walked = {shape, false, destinations.size(), references.size(), own ? own->asText() : std::string_view{}};
        }
        const Value numbering = open.numbering;
        if (pushWritten((*open.items)[i], open.path, open.place, open.main, open.listNumbered, numbering)) {
            ++_stack[at].place;
            if (at == 0) _walked.kept = true;
        }
    }

    // What the :content item walked last left for the items of its shape.
    void settle() {
        if (references.size() == _walked.references) {
            if (destinations.size() == _walked.destinations) {
                _quiet[_walked.shape] = _walked.kept ? Quiet::kKept : Quiet::kDropped;
            } else if (!_walked.own.empty() && _walked.kept && destinations.size() == _walked.destinations + 1) {
                // Its own identifier alone, recorded as a destination.
                const Destination& recorded = destinations.back();
                if (recorded.identifier.isText() && recorded.identifier.asText() == _walked.own) {
                    _quiet[_walked.shape] = recorded.numbered ? Quiet::kKeptNumbered : Quiet::kKeptUnnumbered;
                }
            }
        }
        _walked.shape = 0;
    }

    // A block a short form stands for: kind and content, nothing else.
    void pushStanding(std::string_view kind, const Value* content, std::int32_t path, bool main, bool listNumbered,
                      const Value& numbering) {
        if (kind == "include") throw Outside{};
        _stack.push_back({nullptr, kind, content, path, main, listNumbered, numbering, {}});
    }

    void visitWritten(Frame& frame) {
        const auto& found = frame.found;
        const auto bare = [&](Member m) -> const Value* { return found[m] ? &prelude::f_pg_unwrapped(*found[m]) : nullptr; };
        const auto seqAt = [&](Member m) -> const Value* {
            const Value* value = bare(m);
            return value && isKind(*value, "seq") ? value : nullptr;
        };
        // Derived uses and includes are the full walk's.
        const Value* block = bare(kBlock);
        if (block && !prelude::f_pg_ref(*block).asText().empty()) throw Outside{};
        const std::string kind = block ? symbolOf(*block) : std::string();
        if (kind == "include") throw Outside{};

        const bool counts = !kind.empty() && frame.main;
        const bool holder = holds(kind) && found[kContent] && !found[kChildren];
        Value numbering = frame.numbering;
        if (counts) {
            const Value identifier = f_rd_identifier(*frame.written);
            bool numbered = false;
            if (kind == "section") {
                const std::string own = found[kNumbering] ? referenceOf(*bare(kNumbering)) : std::string();
                if (!own.empty()) numbering = Value::text(own);
                numbered = !numbering.asText().empty();
            } else if (kind == "figure" || kind == "table") {
                numbered = true;
            } else if (kind == "list-item") {
                numbered = frame.listNumbered;
            }
            if (!identifier.asText().empty()) destinations.push_back({identifier, numbered});
            for (Member m : {kName, kContent, kSource, kDescription}) {
                if (m == kContent && holder) continue;
                if (const Value* value = seqAt(m)) runs(payload(*value), step(frame.path, kMembers[m]));
            }
            if (const Value* lines = seqAt(kLines)) {
                const std::int32_t linesPath = step(frame.path, "lines");
                const List& items = payload(*lines);
                for (std::size_t i = 0; i < items.size(); ++i) {
                    const Value& line = prelude::f_pg_unwrapped(items[i]);
                    if (isKind(line, "seq")) runs(payload(line), step(linesPath, {}, static_cast<std::int64_t>(i)));
                }
            }
        }
        if (const Value* instead = seqAt(kInstead)) {
            sequence(payload(*instead), step(frame.path, "instead"), false, false, numbering);
        }
        const bool listNumbered = kind == "list" && found[kNumbering] && !referenceOf(*bare(kNumbering)).empty();
        const Value* children = seqAt(kChildren);
        if (holder) {
            pushStanding("paragraph", found[kContent], step(step(frame.path, "children"), {}, 0), counts, listNumbered,
                         numbering);
        } else if (children) {
            childItems(payload(*children), plainOf(kind), step(frame.path, "children"), counts, listNumbered, numbering);
        }
    }

    // A block's children as the child items give them: a bare text or sequence among the children
    // of a kind with a plain child kind stands for a block of that kind.
    void childItems(const List& items, std::string_view plain, std::int32_t key, bool main, bool listNumbered,
                    const Value& numbering) {
        if (plain.empty()) {
            sequence(items, key, main, listNumbered, numbering);
            return;
        }
        const std::size_t base = _stack.size();
        std::int64_t place = 0;
        for (const Value& child : items) {
            const std::string_view childKind = node::kindOf(child);
            if (childKind == "text" || childKind == "seq") {
                pushStanding(plain, childKind == "seq" ? &child : nullptr, step(key, {}, place++), main, listNumbered,
                             numbering);
            } else if (pushWritten(child, key, place, main, listNumbered, numbering)) {
                ++place;
            }
        }
        std::reverse(_stack.begin() + static_cast<std::ptrdiff_t>(base), _stack.end());
    }

    // A block that a short form stands for; a null content is a sequence of one bare text, which
    // holds nothing the walk records.
    void visitStanding(const Frame& frame) {
        const bool holder = holds(frame.kind);
        if (holder) {
            pushStanding("paragraph", frame.content, step(step(frame.path, "children"), {}, 0), frame.main, false,
                         frame.numbering);
            return;
        }
        if (!frame.main || !frame.content) return;
        const Value& value = prelude::f_pg_unwrapped(*frame.content);
        if (isKind(value, "seq")) runs(payload(value), step(frame.path, "content"));
    }

    void runs(const List& items, std::int32_t path) {
        static constexpr std::string_view kRunMembers[] = {"kind", "content", "name", "reading", "base"};
        _runs.clear();
        _runs.push_back({Value(), &items, 0, path});
        while (!_runs.empty()) {
            RunFrame& top = _runs.back();
            if (top.identifier.isText()) {
                destinations.push_back({top.identifier, false});
                _runs.pop_back();
                continue;
            }
            if (top.next >= top.items->size()) {
                _runs.pop_back();
                continue;
            }
            const std::size_t i = top.next++;
            const std::int32_t listPath = top.path;
            const Value& run = (*top.items)[i];
            const Value& map = prelude::f_pg_unwrapped(run);
            if (!isKind(map, "map")) continue;
            const Value* found[std::size(kRunMembers)] = {};
            findMembers(map, kRunMembers, found);
            const auto bare = [&](std::size_t m) -> const Value* {
                return found[m] ? &prelude::f_pg_unwrapped(*found[m]) : nullptr;
            };
            const std::string kind = found[0] ? symbolOf(*bare(0)) : std::string();
            Value identifier = f_rd_identifier(run);
            if (!identifier.asText().empty()) _runs.push_back({std::move(identifier), nullptr, 0, 0});
            std::int32_t madePath = -1;
            const auto runPath = [&] {
                if (madePath < 0) madePath = step(listPath, {}, static_cast<std::int64_t>(i));
                return madePath;
            };
            // The member's items as a member read twice without its annotations (none unless a seq).
            const auto push = [&](std::size_t m) {
                const Value* value = bare(m);
                if (!value) return;
                const Value& twice = prelude::f_pg_unwrapped(*value);
                if (isKind(twice, "seq")) _runs.push_back({Value(), &payload(twice), 0, step(runPath(), kRunMembers[m])});
            };
            if (kind == "link") {
                push(1);
            } else if (kind == "reference") {
                const Value target = f_rr_destination(map, _context);
                if (!target.asText().empty()) references.push_back(Value::list({pathOf(runPath()), target}));
            } else if (kind == "image") {
                if (bare(2) && isKind(*bare(2), "seq")) push(2);
            } else if (kind == "ruby") {
                push(3);
                push(4);
            }
        }
    }

    // What a :content item of a shape did when it recorded nothing.
    // An item of an identified shape may record its own identifier alone, numbered or not.
    enum class Quiet : std::uint8_t { kUnknown, kKept, kDropped, kKeptNumbered, kKeptUnnumbered };
    // The :content item of a shape being walked, and what was recorded before it.
    struct Walked {
        std::uint32_t shape = 0;
        bool kept = false;
        std::size_t destinations = 0;
        std::size_t references = 0;
        std::string_view own;  // its identifier, when of an identified shape
    };

    const Value& _context;
    ItemShapes _shapes;
    std::vector<Quiet> _quiet;
    Walked _walked;
    std::vector<std::string_view> _holders;
    std::vector<std::pair<std::string_view, std::string_view>> _plain;
    std::vector<Step> _steps;
    std::vector<Frame> _stack;
    std::vector<RunFrame> _runs;
};

}  // namespace

bool walkUnresolved(const Value& contentItems, const Value& context) {
    try {
        Walk walk(context);
        walk.content(contentItems);
        List& destinations = r_list(context).items().at(context_slot::kDestinations).mutableItems();
        List& references = r_list(context).items().at(context_slot::kReferences).mutableItems();
        references.insert(references.end(), std::make_move_iterator(walk.references.begin()),
                          std::make_move_iterator(walk.references.end()));
        // Only the references read the destinations, after the walk.
        if (!references.empty()) {
            destinations.reserve(destinations.size() + walk.destinations.size());
            for (Walk::Destination& d : walk.destinations) {
                destinations.push_back(Value::list({std::move(d.identifier), Value::boolean(d.numbered)}));
            }
        }
        return true;
    } catch (const Outside&) {
        return false;
    } catch (const std::exception&) {
        // A malformed node: the full walk meets it and fails as it does.
        return false;
    }
}

}  // namespace programs::rich_document::detail
