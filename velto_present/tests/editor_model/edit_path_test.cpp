// The state after each edit of a drawn sequence against the same state built from scratch: what
// the editor keeps between edits (program forms of its documents, runs by address, field
// models) never goes stale.

#include <random>

#include "editor/plain_entries.hpp"
#include "editor_harness.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/key_edits.hpp"
#include "velto_present/observables/observables.hpp"

namespace present::testing {
namespace {

const char* kBlocks = R"({ block :paragraph, content [ "first line" ] },
    { block :paragraph, content [ "with ", { kind :link, to "https://example.org", content [ { kind :text, text "a link" } ] }, " inside" ] },
    { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "one" ] } ] },
        { block :list-item, format { weight 700 }, children [ { block :paragraph, content [ "two" ] } ] } ] },
    { block :paragraph, content [ "last" ] })";

::testing::AssertionResult sameObservables(const Observables& a, const Observables& b) {
    if (!programs::deepEqual(a.contentTree, b.contentTree)) return ::testing::AssertionFailure() << "content tree";
    if (!programs::deepEqual(a.formatTable, b.formatTable)) return ::testing::AssertionFailure() << "format table";
    if (a.undecided.size() != b.undecided.size()) return ::testing::AssertionFailure() << "undecided";
    if (a.notes.size() != b.notes.size()) return ::testing::AssertionFailure() << "notes";
    for (std::size_t i = 0; i < a.notes.size(); ++i) {
        if (a.notes[i].name != b.notes[i].name || a.notes[i].number != b.notes[i].number ||
            !programs::deepEqual(programs::Value::list(a.notes[i].children), programs::Value::list(b.notes[i].children)))
            return ::testing::AssertionFailure() << "note " << i;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameRuns(const std::map<std::string, Value>& a, const std::map<std::string, Value>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " runs against " << b.size();
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || !programs::deepEqual(i->second, j->second))
            return ::testing::AssertionFailure() << "run at " << i->first;
    }
    return ::testing::AssertionSuccess();
}

// The document with every block that has no :format given an empty one of its own: no value
// changes, and no two blocks read through the same maps, so nothing one block's row holds can
// stand in for another's.
Value withOwnFormats(const Value& node) {
    namespace pn = programs::node;
    if (!node.isList()) return node;
    const programs::List& items = node.items();
    programs::List out;
    if (pn::kindOf(node) == "map") {
        bool block = false;
        bool format = false;
        for (const Value& pair : items.at(1).items()) {
            const auto key = Node::text(pair.items().at(0));
            block = block || key == "block";
            format = format || key == "format";
            out.push_back(pn::pair(pair.items()[0], withOwnFormats(pair.items().at(1))));
        }
        if (block && !format) out.push_back(pn::pair(pn::text("format"), pn::map({})));
        return pn::map(std::move(out));
    }
    for (const Value& item : items) out.push_back(withOwnFormats(item));
    return Value::list(std::move(out));
}

// Every top-level block and the first child of each has a field, as the view makes them.
std::vector<EditorField*> fieldsOf(DocumentEditorState& state) {
    std::vector<EditorField*> out;
    const auto blocks = Node::items(*valueAt(state.document(), {std::string("content")}));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto at = static_cast<std::int64_t>(i);
        if (Node::member(blocks[i], "content")) out.push_back(&state.field({std::string("content"), at}, "content"));
        if (Node::member(blocks[i], "children"))
            out.push_back(&state.field({std::string("content"), at, std::string("children"), std::int64_t{0}}, "content"));
    }
    return out;
}

// One edit as a person makes it: a character typed, a range deleted, Enter, or Backspace at a start.
void drawnEdit(DocumentEditorState& state, std::mt19937& rng) {
    std::vector<EditorField*> fields = fieldsOf(state);
    if (fields.empty()) return;
    EditorField& field = *fields[rng() % fields.size()];
    const std::u16string text = field.controller.value().text;
    const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    caretInto(state, field, at);
    switch (rng() % 5) {
        case 0:
        case 1: {
            std::u16string next = text;
            next.insert(at, 1, static_cast<char16_t>(u'a' + rng() % 26));
            typeInto(field, std::move(next), at + 1);
            break;
        }
        case 2: {
            std::u16string next = text;
            const std::size_t end = std::min(text.size(), at + 1 + rng() % 4);
            next.erase(at, end - at);
            typeInto(field, std::move(next), at);
            break;
        }
        case 3: {
            std::u16string next = text;
            next.insert(at, 1, u'\n');
            typeInto(field, std::move(next), at + 1);
            break;
        }
        default: {
            caretInto(state, field, 0);
            KeyEvent backspace;
            backspace.key = EditorKey::backspace;
            state._key(field, backspace);
        }
    }
}

TEST(EditPath, EveryStateOfADrawnSequenceIsTheOneBuiltFromScratch) {
    for (const unsigned seed : {7u, 36u, 2116u}) {
        EditorHarness harness;
        DocumentEditorState state(harness.config(notesOf(kBlocks)));
        std::mt19937 rng(seed);
        int changed = 0;
        for (int step = 0; step < 40; ++step) {
            const Value before = state.document();
            drawnEdit(state, rng);
            if (!programs::deepEqual(before, state.document())) ++changed;
            const Value document = state.document();
            // A copy holds no list the editor has seen, so nothing kept can stand in for it.
            Observables held = state.observables();
            held.contentTree = detail::fullTree(held.contentTree);
            EXPECT_TRUE(sameObservables(held, resolve(detail::deepCopy(document)))) << seed << " " << step;
            // Blocks alike share rows while resolving; each with inputs of its own gives the same table.
            const Observables own = resolve(withOwnFormats(document));
            EXPECT_TRUE(programs::deepEqual(state.observables().formatTable, own.formatTable)) << seed << " " << step;
            EXPECT_EQ(state.observables().undecided.size(), own.undecided.size()) << seed << " " << step;
            EditorHarness other;
            const DocumentEditorState fresh(other.config(detail::deepCopy(document)));
            EXPECT_TRUE(sameRuns(state.runsByAddress(), fresh.runsByAddress())) << seed << " " << step;
            for (EditorField* field : fieldsOf(state)) {
                const FieldModel model = FieldModel::of(document, field->model.path, field->model.key);
                EXPECT_EQ(field->model.text, model.text) << seed << " " << step << " " << field->id;
                EXPECT_EQ(field->controller.value().text, model.text) << seed << " " << step << " " << field->id;
            }
            // The next edit answers the same for the document as kept and for a copy of it.
            const FieldModel first = FieldModel::of(document, {std::string("content"), std::int64_t{0}}, "content");
            const auto commands = first.commandsFor(0, 0, u"x");
            const EditContext context = state._context(false);
            const EditAnswer kept = applyCommands(document, commands, context);
            const EditAnswer copied = applyCommands(detail::deepCopy(document), commands, context);
            ASSERT_EQ(kept.document.has_value(), copied.document.has_value()) << seed << " " << step;
            if (kept.document) {
                EXPECT_TRUE(programs::deepEqual(*kept.document, *copied.document)) << seed << " " << step;
            }
            ASSERT_EQ(kept.refusals.size(), copied.refusals.size()) << seed << " " << step;
            for (std::size_t i = 0; i < kept.refusals.size(); ++i) {
                EXPECT_EQ(kept.refusals[i].rule, copied.refusals[i].rule);
                EXPECT_EQ(kept.refusals[i].message, copied.refusals[i].message);
            }
        }
        // Most drawn edits go through, so the comparison covers changed documents.
        EXPECT_GT(changed, 20) << seed;
    }
}

}  // namespace
}  // namespace present::testing
