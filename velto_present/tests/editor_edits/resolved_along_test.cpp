// The editor resolves a document that changed in one paragraph of bare texts, or where such a
// paragraph was split or two were joined, from the last resolution: along random edits on
// generated notes, what it holds after every step is what resolving the whole document gives;
// so are the fields' models and the identifiers that fresh ids must avoid.

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edits_fixture.hpp"
#include "editor/plain_entries.hpp"
#include "editor/resolved_along.hpp"
#include "editor/view_blocks.hpp"
#include "velto_present/document/format.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/observables/observables.hpp"

namespace present::testing {
namespace {

// Blocks of every kind the resolution treats apart; "#" stands for a number of its own, so
// identifiers do not collide.
const char* const kBlocks[] = {
    R"({ block :paragraph, content [ "plain words" ] })",
    R"({ block :paragraph, content [ "two ", "texts" ] })",
    R"(@p# { block :paragraph, content [ "with an identifier" ] })",
    R"({ block :paragraph, content [ ] })",
    R"({ block :paragraph, content [ "one ", { kind :link, to "https://example.org", content [ "two" ] }, { kind :text, text " three", format { weight 700 } } ] })",
    R"({ block :paragraph, content [ "see ", { kind :link, to -> @first, content [ "the first" ] } ] })",
    R"({ block :paragraph, content [ "a note", { kind :note, to -> @notes.n1 } ] })",
    R"({ block :paragraph, format { size pt 9 }, content [ "formatted" ] })",
    R"(@s# { block :section, name [ "Top" ], children [ { block :paragraph, content [ "inside" ] } ] })",
    R"({ block :list, numbering -> @numbering.decimal, children [ "milk", "bread" ] })",
    R"({ block :code, lines [ "a", "b" ] })",
};

// What the blocks refer to.
const char* const kHeader = R"(numbering { decimal { doc "plain numbers", style :decimal } }
  notes { n1 { doc "a note", children [ { block :paragraph, content [ "the note" ] } ] } }
  )";

const char16_t* const kTyped[] = {u"x", u" ", u"word ", u"é", u"\U0001F600", u"content[0]", u""};

class Notes {
public:
    explicit Notes(unsigned seed) : _random(seed) {}

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(_random); }

    std::string block() {
        // Most blocks are plain paragraphs, as most of a note is; some notes hold nothing else.
        const std::size_t kinds = _plain ? 4 : _referring ? std::size(kBlocks) : 6;
        std::string text = below(3) == 0 ? kBlocks[below(kinds)] : kBlocks[below(3)];
        for (std::size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at)) {
            text.replace(at, 1, std::to_string(++_ids));
        }
        return text;
    }

    Value note(std::size_t blocks) {
        _referring = below(3) == 0;
        _plain = !_referring && below(2) == 0;
        return made(blocks);
    }

    /// One block for the note made last.
    Value replacement() { return Node::items(valueAt(made(1), {std::string("content")}).value()).at(1); }

private:
    Value made(std::size_t blocks) {
        std::string more = _referring ? kHeader : "";
        // The first block is one that others link to.
        more += "content [\n    @first { block :paragraph, content [ \"first\" ] },\n";
        for (std::size_t i = 0; i < blocks; ++i) more += "    " + block() + (i + 1 < blocks ? ",\n" : "\n");
        return expandSpelling(testing::note(more + "  ]"));
    }

    std::mt19937 _random;
    int _ids = 0;
    bool _referring = true;
    bool _plain = false;
};

std::string differences(const Observables& kept, const Observables& fresh) {
    std::string out;
    // The kept tree holds plain paragraphs' entries as stand-ins: compared as the entries they make.
    const Value tree = detail::fullTree(kept.contentTree);
    if (!programs::deepEqual(tree, fresh.contentTree)) {
        out += "content tree:\n  kept  " + shown(tree) + "\n  fresh " + shown(fresh.contentTree) + "\n";
    }
    if (!programs::deepEqual(kept.formatTable, fresh.formatTable)) out += "format table differs\n";
    if (kept.notes.size() != fresh.notes.size()) out += "notes differ\n";
    if (kept.undecided.size() != fresh.undecided.size()) out += "undecided facts differ\n";
    return out;
}

// The editor's tree holds a stand-in wherever leaning the fresh tree over the document gives one,
// and each stand-in at its address. (A stand-in kept through an edit that gave the same entry
// may stand where the new block gives that entry another way, its white space collapsed.)
std::string standInsDifference(const Value& kept, const Observables& fresh, const Value& document) {
    const Value lean = detail::heldTree(fresh.contentTree, document);
    const auto items = Node::items(kept);
    const auto leanItems = Node::items(lean);
    if (items.size() != leanItems.size()) return "the number of entries";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (detail::isStandIn(leanItems[i]) && !detail::isStandIn(items[i])) return "an entry where a stand-in stands, at " + std::to_string(i);
        if (detail::isStandIn(items[i]) && detail::addressOf(items[i]) != detail::addressOf(fresh.contentTree.items()[1].items()[i])) {
            return "the stand-in at " + std::to_string(i);
        }
    }
    return "";
}

// The top-level paragraphs' content fields of a document.
std::vector<Path> paragraphsOf(const Value& document) {
    std::vector<Path> out;
    const auto content = valueAt(document, {std::string("content")});
    if (!content) return out;
    const auto blocks = Node::items(*content);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Path path{std::string("content"), static_cast<std::int64_t>(i)};
        if (blockKind(valueAt(document, path)) == "paragraph") out.push_back(path);
    }
    return out;
}

// Every identifier annotation of the tree, with how often it stands there, walked afresh.
void identifiersOf(const Value& node, std::map<std::string, int>& out) {
    if (!node.isList()) return;
    const auto& items = node.items();
    if (items.size() == 3 && items[0].isText() && items[0].asText() == "tagged" && items[1].isText() &&
        items[1].asText() == "70102") {
        if (const auto id = Node::text(items[2])) ++out[*id];
    }
    for (const Value& item : items) identifiersOf(item, out);
}

// Where a field's model differs from the one read afresh from the document.
std::string modelDifference(const FieldModel& model, const Value& document) {
    const FieldModel fresh = FieldModel::of(document, model.path, model.key);
    if (model.text != fresh.text || model.kind != fresh.kind || model.missing != fresh.missing) return "text";
    if (model.runs.size() != fresh.runs.size() || model.segments.size() != fresh.segments.size()) return "runs";
    for (std::size_t i = 0; i < model.runs.size(); ++i) {
        if (!programs::deepEqual(model.runs[i], fresh.runs[i])) return "run " + std::to_string(i);
    }
    for (std::size_t i = 0; i < model.segments.size(); ++i) {
        const Segment& a = model.segments[i];
        const Segment& b = fresh.segments[i];
        if (!samePath(model.containerOf(a), fresh.containerOf(b)) || a.key != b.key || a.run != b.run || a.text != b.text || a.start != b.start ||
            a.offset != b.offset || a.inner != b.inner || a.link != b.link || a.isText != b.isText ||
            !programs::deepEqual(a.node, b.node)) {
            return "segment " + std::to_string(i);
        }
    }
    return "";
}

// How many rows of the format table are the last table's own values.
std::size_t sharedRows(const Value& table, const Value& before) {
    std::set<const void*> had;
    for (const auto& [at, row] : Node::entries(before)) had.insert(row.identity());
    std::size_t shared = 0;
    for (const auto& [at, row] : Node::entries(table)) shared += row.identity() && had.count(row.identity());
    return shared;
}

// Where blocks came or went, the view's format keys made from the last table's (the moved blocks
// keep theirs) against those made afresh from the whole table.
std::string movedKeysDifference(const Value& tree, const Value& table, const Observables& now, const detail::ResolvedAlone& alone) {
    static const ResolvedLook look(ColourScheme{}, TextStyle{});
    const auto addresses = [](const Value& contentTree) {
        std::vector<std::optional<std::string>> out;
        for (const Value& block : Node::items(contentTree)) out.push_back(detail::addressOf(block));
        return out;
    };
    const auto named = [](const std::vector<std::optional<std::string>>& all) {
        std::vector<std::string> out;
        for (const auto& at : all) {
            if (at) out.push_back(*at);
        }
        return out;
    };
    const auto lastAddresses = addresses(tree);
    const auto nowAddresses = addresses(now.contentTree);
    const Format lastFormat(table, look);
    const detail::FormatKeys last = detail::formatKeysOf(table, lastFormat, named(lastAddresses));
    const Format format(now.formatTable, look);
    const detail::FormatKeys fresh = detail::formatKeysOf(now.formatTable, format, named(nowAddresses));
    const detail::FormatKeys moved = detail::formatKeysMoved(last, now.formatTable, format, detail::BlockAddresses(lastAddresses),
                                                             detail::BlockAddresses(nowAddresses),
                                                             alone.index, alone.replaced, alone.blocks.size());
    if (moved.blocks != fresh.blocks) return "the blocks' keys";
    // Reading only the rows the kept resolution put the new blocks' rows in gives the same keys.
    const detail::FormatKeys placed = detail::formatKeysMoved(last, now.formatTable, format, detail::BlockAddresses(lastAddresses),
                                                              detail::BlockAddresses(nowAddresses), alone.index, alone.replaced,
                                                              alone.blocks.size(), std::pair{alone.rowsFrom, alone.rowsTo});
    if (placed.blocks != fresh.blocks) return "the blocks' keys, from the new blocks' rows alone";
    if (moved.loose != fresh.loose) return "the rows under no block";
    if (moved.rest != fresh.rest) return "what every block reads";
    if (moved.whole == last.whole || moved.whole == fresh.whole) return "the whole table's key";
    return "";
}

// After a step's frame, the kept resolution and every field read as a fresh resolution of the document does.
Observables expectKeptAsFresh(DocumentEditorState& state, EditorHarness& harness) {
    frame(state, harness);
    Observables fresh = resolve(state.document());
    EXPECT_EQ(differences(state.observables(), fresh), "");
    EXPECT_EQ(standInsDifference(state.observables().contentTree, fresh, state.document()), "");
    for (const auto& field : state.fields()) EXPECT_EQ(modelDifference(field->model, state.document()), "") << field->id;
    return fresh;
}

TEST(ResolvedAlong, KeptResolutionIsTheWholeResolutionAlongRandomEdits) {
    int keyed = 0;
    int kept = 0;
    int moved = 0;
    int whole = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        Notes notes(seed);
        EditorHarness harness;
        // No lect: the notes use what the prose lect leaves out.
        DocumentEditor config = harness.config(notes.note(1 + notes.below(12)));
        config.lect.reset();
        DocumentEditorState state(std::move(config));
        harness.attach(state);
        for (int step = 0; step < 30; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            const Value tree = state.observables().contentTree;
            const Value table = state.observables().formatTable;
            const Value was = state.document();
            const std::vector<Path> fields = paragraphsOf(state.document());
            // Every paragraph has its field, as in a view, so that blocks moving move their models.
            for (const Path& path : fields) state.field(path, "content");
            const std::size_t choice = notes.below(12);
            if (choice < 6 && !fields.empty()) {
                // Typing or deleting in a paragraph, as a field sends it.
                const Path& path = fields[notes.below(fields.size())];
                EditorField& field = state.field(path, "content");
                const std::size_t length = field.model.text.size();
                const std::size_t start = notes.below(length + 1);
                const std::size_t end = std::min(length, start + (notes.below(3) == 0 ? notes.below(4) : 0));
                const std::u16string typed = kTyped[notes.below(std::size(kTyped))];
                state._run(field.model.commandsFor(start, end, typed));
            } else if (choice < 7 && !fields.empty()) {
                // A paragraph another block takes the place of.
                const Path& path = fields[notes.below(fields.size())];
                const Value block = notes.replacement();
                state._run({command("remove-block", {{"at", DocumentPosition{path, "content", std::nullopt, std::nullopt}.node()}}),
                            command("insert-block", {{"at", DocumentPosition{path, "content", std::nullopt, std::nullopt}.node()}, {"block", block}})});
            } else if (choice < 8 && fields.size() > 1) {
                const Path& path = fields[1 + notes.below(fields.size() - 1)];
                state._run({command("merge-blocks", {{"at", DocumentPosition{path, "content", 0, 0}.node()}})});
            } else if (choice < 9 && !fields.empty()) {
                // Enter in a paragraph, at its start, its end or between.
                EditorField& field = state.field(fields[notes.below(fields.size())], "content");
                const std::size_t length = field.model.text.size();
                const std::size_t at = notes.below(3) == 0 ? length : notes.below(length + 1);
                state._run(field.model.splitCommands(state.document(), at).commands);
            } else if (choice < 10 && fields.size() > 1) {
                // Delete at the end of a paragraph joins the next one to it.
                EditorField& field = state.field(fields[notes.below(fields.size() - 1)], "content");
                state._run({command("merge-blocks", {{"at", field.model.blockPositionAt(field.model.text.size()).node()},
                                                     {"direction", symbol("next")}})});
            } else if (choice < 11 && state.historyAt() > 0) {
                state._undo();
            } else {
                state._redo();
            }
            const Observables fresh = expectKeptAsFresh(state, harness);
            // The identifiers fresh ids must avoid, counted from the last document's, are the document's.
            std::map<std::string, int> identifiers;
            identifiersOf(state.document(), identifiers);
            EXPECT_EQ(state.heldIds(state.document()), identifiers);
            if (const detail::ResolvedAlone* alone = state.resolvedAlone();
                alone && alone->blocks.size() != alone->replaced && alone->from.identity() == tree.identity() &&
                alone->fromTable.identity() == table.identity() &&
                alone->formatTable.identity() == state.observables().formatTable.identity()) {
                ++keyed;
                EXPECT_EQ(movedKeysDifference(tree, table, state.observables(), *alone), "");
            }
            // A changed document resolved from the last resolution shares all its blocks but at most one.
            if (state.document().identity() == was.identity()) continue;
            const auto items = Node::items(state.observables().contentTree);
            const auto before = Node::items(tree);
            const bool shares = items.size() == before.size() && items.size() > 1;
            std::size_t sharedItems = 0;
            for (std::size_t i = 0; shares && i < items.size(); ++i) {
                if (items[i].identity() == before[i].identity()) ++sharedItems;
            }
            if (shares && sharedItems + 1 >= items.size()) {
                ++kept;
            } else if (items.size() != before.size() && sharedRows(state.observables().formatTable, table) > 0) {
                // A split or a join moved the later blocks' rows.
                ++moved;
            } else {
                ++whole;
            }
        }
    }
    // Every way was taken often.
    std::printf("kept %d, moved %d, whole %d, format keys moved %d\n", kept, moved, whole, keyed);
    EXPECT_GT(keyed, 100);
    EXPECT_GT(kept, 100);
    EXPECT_GT(moved, 100);
    EXPECT_GT(whole, 100);
}

// Runs of keys into one paragraph (each answer resolved from the one before), among splits,
// joins, undo and redo, with fields made and let go of as a scrolling view does and values set
// in fields that make no edit (a composition under way): after every step the resolution and
// every field's model are what they are read afresh, every field's generation is the state's,
// and after every edit every field shows its model's text.
TEST(ResolvedAlong, FieldsAndResolutionAlongRunsOfKeysReadAsAfresh) {
    int composed = 0;
    int moved = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        Notes notes(seed);
        EditorHarness harness;
        DocumentEditor config = harness.config(notes.note(20 + notes.below(20)));
        config.lect.reset();
        DocumentEditorState state(std::move(config));
        harness.attach(state);
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            const std::vector<Path> fields = paragraphsOf(state.document());
            if (fields.empty()) break;
            // Fields come for some paragraphs, and some go.
            for (std::size_t k = 0; k < 3; ++k) state.field(fields[notes.below(fields.size())], "content");
            if (notes.below(4) == 0 && !state.fields().empty()) {
                const std::string id = state.fields()[notes.below(state.fields().size())]->id;
                state.disposeField(id);
            }
            const std::int64_t before = state.generation();
            const std::size_t choice = notes.below(10);
            if (choice < 5) {
                // Keys one after another into one paragraph.
                EditorField& field = state.field(fields[notes.below(fields.size())], "content");
                const std::size_t keys = 1 + notes.below(5);
                for (std::size_t k = 0; k < keys; ++k) {
                    const std::size_t at = notes.below(field.model.text.size() + 1);
                    const std::u16string typed = notes.below(4) == 0 ? u"" : kTyped[notes.below(3)];
                    const std::size_t end = typed.empty() ? std::min(field.model.text.size(), at + 1) : at;
                    state._run(field.model.commandsFor(at, end, typed));
                }
            } else if (choice < 6) {
                // A composition under way in one field, then an edit in another.
                EditorField& composing = state.field(fields[notes.below(fields.size())], "content");
                const std::u16string text = composing.model.text.str() + u"ka";
                const std::size_t at = text.size();
                composing.controller.set(FieldValue{text, std::pair{at, at}, std::pair{at - 2, at}});
                ++composed;
                EditorField& other = state.field(fields[notes.below(fields.size())], "content");
                state._run(other.model.commandsFor(0, 0, u"y"));
            } else if (choice < 8) {
                // A split or a join.
                EditorField& field = state.field(fields[notes.below(fields.size())], "content");
                if (notes.below(2) == 0) {
                    state._run(field.model.splitCommands(state.document(), notes.below(field.model.text.size() + 1)).commands);
                } else if (fields.size() > 1) {
                    state._run({command("merge-blocks", {{"at", DocumentPosition{fields[1 + notes.below(fields.size() - 1)],
                                                                                   "content", 0, 0}.node()}})});
                }
                ++moved;
            } else if (choice < 9 && state.historyAt() > 0) {
                state._undo();
            } else {
                state._redo();
            }
            const Observables fresh = expectKeptAsFresh(state, harness);
            for (const auto& field : state.fields()) {
                EXPECT_EQ(static_cast<std::int64_t>(field->generation), state.generation()) << field->id;
                if (state.generation() != before) {
                    EXPECT_TRUE(field->controller.value().text == field->model.text) << field->id;
                    EXPECT_FALSE(field->controller.value().composingNow()) << field->id;
                }
            }
        }
    }
    EXPECT_GT(composed, 40);
    EXPECT_GT(moved, 100);
}

// A stand-in kept through an edit that gave its paragraph the same entry (white space the
// resolution collapses) holds the block it was made for; moved by a split before it, it still
// gives that entry, not one read from the block now at its place.
TEST(ResolvedAlong, AStandInKeptThroughASameEntryMovesWithItsOwnBlock) {
    const auto with = [](const std::string& words, const std::string& first) {
        return expandSpelling(note("content [ " + first + R"(, { block :paragraph, content [ ")" + words +
                                   R"(" ] }, { block :paragraph, content [ "last" ] } ])"));
    };
    const std::string whole = R"({ block :paragraph, content [ "ab" ] })";
    const std::string split = R"({ block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] })";
    const Value d0 = with("plain words", whole);
    const Value d1 = with("plain  words", whole);
    const Value d2 = with("plain  words", split);
    Observables held = resolve(d0);
    held.contentTree = detail::heldTree(held.contentTree, d0);
    std::optional<detail::ResolvedAlone> memo;
    const auto spaced = detail::resolvedAlong(d0, held, d1, memo, true);
    ASSERT_TRUE(spaced);
    // The premise: the entry was the same, so the stand-in stayed.
    ASSERT_EQ(Node::items(spaced->contentTree)[1].identity(), Node::items(held.contentTree)[1].identity());
    const auto moved = detail::resolvedAlong(d1, *spaced, d2, memo, true);
    ASSERT_TRUE(moved);
    const Observables fresh = resolve(d2);
    EXPECT_EQ(differences(*moved, fresh), "");
    EXPECT_EQ(standInsDifference(moved->contentTree, fresh, d2), "");
}

// Cases where the changed paragraphs must not be resolved alone, each beside one that may: one
// changed, or one split or two joined where every block is such a paragraph.
TEST(ResolvedAlong, AnswersOnlyForParagraphsOfBareTextsChangedSplitOrJoined) {
    const auto with = [](const std::string& blocks, const std::string& header = "") {
        return expandSpelling(note(header + "content [ " + blocks + " ]"));
    };
    const std::string rest = R"({ block :paragraph, content [ "rest" ] })";
    std::string tens;
    for (int i = 0; i < 9; ++i) tens += R"({ block :paragraph, content [ "p" ] }, )";
    // Enough blocks after the change that they move in parts, each block's text its own.
    std::string many;
    for (int i = 0; i < 2500; ++i) many += R"(, { block :paragraph, content [ "p)" + std::to_string(i) + R"(" ] })";
    struct Case {
        const char* name;
        Value before;
        Value now;
        bool answers;
    };
    const Case cases[] = {
        {"a bare paragraph's text", with(R"({ block :paragraph, content [ "a" ] }, )" + rest),
         with(R"({ block :paragraph, content [ "ab" ] }, )" + rest), true},
        {"an identified paragraph's text", with(R"(@p { block :paragraph, content [ "a" ] }, )" + rest),
         with(R"(@p { block :paragraph, content [ "ab" ] }, )" + rest), true},
        {"the identifier changed", with(R"(@p { block :paragraph, content [ "a" ] }, )" + rest),
         with(R"(@q { block :paragraph, content [ "a" ] }, )" + rest), false},
        {"a styled run", with(R"({ block :paragraph, content [ "a" ] }, )" + rest),
         with(R"({ block :paragraph, content [ { kind :text, text "a", format { weight 700 } } ] }, )" + rest), false},
        {"a style", with(R"({ block :paragraph, content [ "a" ] }, )" + rest),
         with(R"({ block :paragraph, style -> @styles.base, content [ "a" ] }, )" + rest, "styles { base { applies-to :text, properties { } } }\n"),
         false},
        {"two paragraphs", with(R"({ block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] })"),
         with(R"({ block :paragraph, content [ "A" ] }, { block :paragraph, content [ "B" ] })"), false},
        {"a heading", with(R"({ block :section, name [ "a" ], children [ ] }, )" + rest),
         with(R"({ block :section, name [ "ab" ], children [ ] }, )" + rest), false},
        {"a block more", with(rest), with(rest + ", " + rest), true},
        {"two paragraphs joined", with(R"(@a { block :paragraph, content [ "a" ] }, @b { block :paragraph, content [ "b" ] }, )" + rest),
         with(R"(@a { block :paragraph, content [ "a", "b" ] }, )" + rest), true},
        {"a paragraph split", with(rest + R"(, { block :paragraph, content [ "ab" ] }, )" + rest),
         with(rest + R"(, { block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] }, )" + rest), true},
        {"a split moving the tenth block to eleventh", with(tens + R"({ block :paragraph, content [ "ab" ] }, )" + rest),
         with(tens + R"({ block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] }, )" + rest), true},
        {"a split before blocks moved in parts", with(R"({ block :paragraph, content [ "ab" ] })" + many),
         with(R"({ block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] })" + many), true},
        {"a join before blocks moved in parts", with(R"({ block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] })" + many),
         with(R"({ block :paragraph, content [ "a", "b" ] })" + many), true},
        {"three paragraphs joined", with(rest + ", " + rest + ", " + rest), with(R"({ block :paragraph, content [ "rest", "rest", "rest" ] })"),
         false},
        {"a join beside a link", with(rest + ", " + rest + R"(, { block :paragraph, content [ { kind :link, to "https://example.org", content [ "x" ] } ] })"),
         with(R"({ block :paragraph, content [ "rest", "rest" ] }, { block :paragraph, content [ { kind :link, to "https://example.org", content [ "x" ] } ] })"),
         false},
        {"a join beside a section", with(rest + ", " + rest + R"(, { block :section, name [ "s" ], children [ ] })"),
         with(R"({ block :paragraph, content [ "rest", "rest" ] }, { block :section, name [ "s" ], children [ ] })"), false},
        {"a split in a note with notes", with(rest, R"(notes { n1 { doc "a note", children [ { block :paragraph, content [ "the note" ] } ] } }
  )"),
         with(rest + ", " + rest, R"(notes { n1 { doc "a note", children [ { block :paragraph, content [ "the note" ] } ] } }
  )"),
         false},
        {"the header", with(rest, "title2 \"x\"\n"), with(rest, "title2 \"y\"\n"), false},
        {"a line's text", with(R"({ block :paragraph, content [ "a", { kind :break }, "b" ] }, )" + rest),
         with(R"({ block :paragraph, content [ "a", { kind :break }, "bc" ] }, )" + rest), true},
        {"a styled run put among lines", with(R"({ block :paragraph, content [ "a", { kind :break }, "b" ] }, )" + rest),
         with(R"({ block :paragraph, content [ "a", { kind :break }, { kind :text, text "b", format { weight 700 } } ] }, )" + rest),
         false},
        {"a styled run taken out of lines",
         with(R"({ block :paragraph, content [ "a", { kind :break }, { kind :text, text "b", format { weight 700 } } ] }, )" + rest),
         with(R"({ block :paragraph, content [ "a", { kind :break }, "b" ] }, )" + rest), false},
        {"a tab put among lines", with(R"({ block :paragraph, content [ "a", { kind :break }, "b" ] }, )" + rest),
         with(R"({ block :paragraph, content [ "a", { kind :break }, { kind :tab }, "b" ] }, )" + rest), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto along = detail::resolvedAlong(c.before, resolve(c.before), c.now);
        EXPECT_EQ(along.has_value(), c.answers);
        if (along) {
            EXPECT_EQ(differences(*along, resolve(c.now)), "");
        }
        // From a tree of stand-ins, as the editor holds it: the same answer, held the same way.
        Observables held = resolve(c.before);
        held.contentTree = detail::heldTree(held.contentTree, c.before);
        std::optional<detail::ResolvedAlone> memo;
        const auto heldAlong = detail::resolvedAlong(c.before, held, c.now, memo, true);
        EXPECT_EQ(heldAlong.has_value(), c.answers);
        if (heldAlong) {
            const Observables fresh = resolve(c.now);
            EXPECT_EQ(differences(*heldAlong, fresh), "");
            EXPECT_EQ(standInsDifference(heldAlong->contentTree, fresh, c.now), "");
        }
    }
}


// Paragraphs of lines (bare texts kept apart by line breaks, as a plain-text note becomes; some
// under identifiers, some lines empty or of two texts), among other blocks.
class LineNotes {
public:
    explicit LineNotes(unsigned seed) : _random(seed) {}

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(_random); }

    Value note() {
        std::string blocks = "content [\n";
        const std::size_t count = 1 + below(4);
        for (std::size_t i = 0; i < count; ++i) {
            blocks += i ? ",\n    " : "    ";
            blocks += below(4) == 0 ? kBlocks[below(5)] : lines();
            for (std::size_t at = blocks.find('#'); at != std::string::npos; at = blocks.find('#', at)) {
                blocks.replace(at, 1, std::to_string(++_ids));
            }
        }
        return expandSpelling(testing::note(blocks + "\n  ]"));
    }

    /// A run that a line holds.
    std::string text() {
        static const char* const kTexts[] = {"plain words", "", "  spaced  ", "é", "two", "word ", "\U0001F600"};
        return std::string("\"") + kTexts[below(std::size(kTexts))] + "\"";
    }

private:
    std::string lines() {
        std::string runs;
        const std::size_t count = 1 + below(8);
        for (std::size_t i = 0; i < count; ++i) {
            if (i) runs += ", { kind :break }";
            // A line of no run, of one, or of two texts side by side.
            const std::size_t texts = below(5) == 0 ? 0 : below(4) == 0 ? 2 : 1;
            for (std::size_t k = 0; k < texts; ++k) runs += std::string(runs.empty() ? "" : ", ") + text();
        }
        if (runs.substr(0, 2) == ", ") runs.erase(0, 2);
        return std::string(below(3) == 0 ? "@p# " : "") + "{ block :paragraph, content [ " + runs + " ] }";
    }

    std::mt19937 _random;
    int _ids = 0;
};

// A line break run, as a note's spelling holds it.
Value breakRun() {
    static const Value run = valueAt(doc(R"({ block :paragraph, content [ { kind :break } ] })"),
                                     {std::string("content"), std::int64_t{0}, std::string("content"), std::int64_t{0}})
                                 .value();
    return run;
}

// Runs other than bare texts and line breaks: a paragraph holding one is resolved whole.
Value otherRun(std::size_t which) {
    static const char* const kRuns[] = {
        R"({ kind :text, text "bold", format { weight 700 } })",
        R"({ kind :link, to "https://example.org", content [ "a link" ] })",
        R"({ kind :tab })",
    };
    return valueAt(doc(std::string("{ block :paragraph, content [ ") + kRuns[which % std::size(kRuns)] + " ] }"),
                   {std::string("content"), std::int64_t{0}, std::string("content"), std::int64_t{0}})
        .value();
}

// The run entries of a content-tree entry.
std::vector<Value> runEntriesOf(const Value& item) {
    const Value entry = detail::entryOf(item);
    for (const auto& [key, value] : Node::entries(entry)) {
        if (key == "content") return Node::items(value);
    }
    return {};
}

// Typing, deleting (across line breaks too), line breaks put in and taken out, Enter, joins,
// undo and redo in paragraphs of lines: after every step the resolution kept from the last one
// line by line is the whole resolution, and every field's model is read afresh; the lines'
// shortcut was taken often, with runs coming and going too.
TEST(ResolvedAlong, ParagraphsOfLinesKeptLineByLineAreTheWholeResolutionAlongRandomEdits) {
    int lined = 0;
    int linedMoved = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        LineNotes notes(seed);
        EditorHarness harness;
        DocumentEditor config = harness.config(notes.note());
        config.lect.reset();
        DocumentEditorState state(std::move(config));
        harness.attach(state);
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            const Value tree = state.observables().contentTree;
            const std::vector<Path> fields = paragraphsOf(state.document());
            if (fields.empty()) break;
            for (const Path& path : fields) state.field(path, "content");
            EditorField& field = state.field(fields[notes.below(fields.size())], "content");
            const std::size_t length = field.model.text.size();
            const std::size_t choice = notes.below(12);
            if (choice < 5) {
                // A key, or a deletion that may reach over line breaks, as the field sends it.
                const std::size_t start = notes.below(length + 1);
                const std::size_t end = std::min(length, start + (notes.below(3) == 0 ? notes.below(6) : 0));
                state._run(field.model.commandsFor(start, end, kTyped[notes.below(std::size(kTyped))]));
            } else if (choice < 7) {
                // A line break put in between runs, or a run (a break or a text) taken out.
                std::vector<Value> runs = field.model.runs;
                if (choice == 5) {
                    const auto at = runs.begin() + static_cast<std::ptrdiff_t>(notes.below(runs.size() + 1));
                    // Now and then a run of another kind comes in among the lines.
                    runs.insert(at, notes.below(6) == 0 ? otherRun(notes.below(3)) : breakRun());
                } else if (!runs.empty()) {
                    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(notes.below(runs.size())));
                }
                state._run({FieldModel::setRuns(field.model.path, field.model.kind, "content", runs)});
            } else if (choice < 8) {
                state._run(field.model.splitCommands(state.document(), notes.below(length + 1)).commands);
            } else if (choice < 9 && fields.size() > 1) {
                state._run({command("merge-blocks", {{"at", DocumentPosition{fields[1 + notes.below(fields.size() - 1)],
                                                                               "content", 0, 0}.node()}})});
            } else if (choice < 11 && state.historyAt() > 0) {
                state._undo();
            } else {
                state._redo();
            }
            expectKeptAsFresh(state, harness);
            // A changed paragraph that keeps some of its run entries was kept line by line.
            const auto items = Node::items(state.observables().contentTree);
            const auto before = Node::items(tree);
            if (items.size() != before.size()) continue;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (items[i].identity() == before[i].identity()) continue;
                const std::vector<Value> runs = runEntriesOf(items[i]);
                const std::vector<Value> had = runEntriesOf(before[i]);
                std::set<const void*> old;
                for (const Value& run : had) old.insert(run.identity());
                const bool shares = std::any_of(runs.begin(), runs.end(), [&](const Value& run) { return old.count(run.identity()) > 0; });
                if (shares) (runs.size() == had.size() ? lined : linedMoved)++;
            }
        }
    }
    std::printf("lines kept %d, with runs moved %d\n", lined, linedMoved);
    EXPECT_GT(lined, 150);
    EXPECT_GT(linedMoved, 40);
}

// A note of plain paragraphs between "first" and "last", the middle ones of these texts; with
// `identified`, each middle one under an identifier of its own.
Value plainNote(const std::vector<std::vector<std::string>>& paragraphs, bool identified = false) {
    std::string blocks = R"({ block :paragraph, content [ "first" ] })";
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const auto& runs = paragraphs[i];
        blocks += identified ? ", @p" + std::to_string(i) + " { block :paragraph, content [ " : R"(, { block :paragraph, content [ )";
        for (std::size_t k = 0; k < runs.size(); ++k) blocks += (k ? ", \"" : "\"") + runs[k] + "\"";
        blocks += " ] }";
    }
    blocks += R"(, { block :paragraph, content [ "last" ] })";
    return expandSpelling(note("content [ " + blocks + " ]"));
}

// One step of the kept resolution: each answer is what resolving the whole document gives.
Observables keptAlong(const Value& before, const Observables& was, const Value& now, std::optional<detail::ResolvedAlone>& memo) {
    const auto along = detail::resolvedAlong(before, was, now, memo, true);
    EXPECT_TRUE(along);
    if (!along) return was;
    const Observables fresh = resolve(now);
    EXPECT_EQ(differences(*along, fresh), "");
    EXPECT_EQ(standInsDifference(along->contentTree, fresh, now), "");
    return *along;
}

// How many times the kept resolution resolves paragraphs alone along `steps` after the first,
// each made a note by `note`; every answer checked against the whole resolution.
template <class Steps, class Note>
std::size_t alonesAlong(const Steps& steps, const Note& note) {
    Value before = note(steps[0]);
    Observables was = resolve(before);
    was.contentTree = detail::heldTree(was.contentTree, before);
    std::optional<detail::ResolvedAlone> memo;
    const std::size_t start = detail::alonesResolved();
    for (std::size_t k = 1; k < steps.size(); ++k) {
        const Value now = note(steps[k]);
        was = keptAlong(before, was, now, memo);
        before = now;
    }
    return detail::alonesResolved() - start;
}

// Keys into a paragraph of texts the resolution takes as written resolve no paragraph alone
// after the first of a run, whose paragraph before the key the last answer did not resolve; a
// key that leaves white space the resolution collapses, or no text, resolves it alone.
TEST(ResolvedAlong, KeysIntoWrittenTextsResolveNoParagraphAloneAfterTheFirst) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> steps;  // the middle paragraph's texts, key by key
        std::size_t alone;                            // paragraphs resolved alone along them
    };
    const Case cases[] = {
        {"letters", {{"ab"}, {"abc"}, {"abcd"}, {"xabcd"}, {"xab cd"}}, 1},
        {"two texts", {{"two ", "texts"}, {"two ", "textsx"}, {"twoy ", "textsx"}}, 1},
        {"texts come and go", {{"one"}, {"one", " two"}, {"one", " two", " three"}, {"one three"}}, 1},
        {"letters beyond the ASCII", {{"plain"}, {"pl\u00e9in"}, {"pl\u00e9in \U0001F600"}}, 1},
        {"a space at the end, then a letter", {{"ab"}, {"ab "}, {"ab c"}, {"ab cd"}}, 3},
        {"two spaces", {{"a b"}, {"a  b"}, {"a b"}}, 3},
        {"a tab", {{"ab"}, {"a\tb"}}, 2},
        {"a line separator", {{"ab"}, {"a\u2028b"}}, 2},
        {"a space at the start", {{"ab"}, {" ab"}}, 2},
        {"texts meeting at spaces", {{"two ", "texts"}, {"two ", " texts"}}, 2},
        {"emptied, then typed into", {{"a"}, {}, {"b"}, {"bc"}}, 3},
    };
    for (const Case& c : cases) {
        for (const bool identified : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (identified ? ", under an identifier" : ""));
            EXPECT_EQ(alonesAlong(c.steps, [&](const auto& step) { return plainNote({step}, identified); }), c.alone);
        }
    }
}

// Random keys into plain notes of paragraphs of one to three texts, with letters, spaces, tabs
// and texts put in and taken out, every other note's paragraphs under identifiers: after every
// key the kept resolution is the whole one.
TEST(ResolvedAlong, KeysIntoPlainTextsKeptAreTheWholeResolution) {
    const char* const tokens[] = {"x", "word", " ", "  ", "\t", "\u00e9", "\U0001F600"};
    std::size_t unresolved = 0;
    std::size_t keys = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        const bool identified = seed % 2 == 0;
        // Each text a list of tokens.
        std::vector<std::vector<std::vector<std::string>>> note(1 + below(5));
        for (auto& paragraph : note) {
            paragraph.resize(1 + below(3));
            for (auto& run : paragraph) run = {"some", " ", "words"};
        }
        const auto document = [&] {
            std::vector<std::vector<std::string>> paragraphs;
            for (const auto& paragraph : note) {
                auto& runs = paragraphs.emplace_back();
                for (const auto& run : paragraph) {
                    std::string text;
                    for (const auto& token : run) text += token;
                    runs.push_back(text);
                }
            }
            return plainNote(paragraphs, identified);
        };
        Value before = document();
        Observables was = resolve(before);
        was.contentTree = detail::heldTree(was.contentTree, before);
        std::optional<detail::ResolvedAlone> memo;
        std::size_t at = below(note.size());
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // Mostly keys into the paragraph of the last one.
            if (below(5) == 0) at = below(note.size());
            auto& paragraph = note[at];
            const std::size_t choice = below(10);
            if (choice < 6 || paragraph.empty()) {
                if (paragraph.empty()) paragraph.emplace_back();
                auto& run = paragraph[below(paragraph.size())];
                run.insert(run.begin() + static_cast<std::ptrdiff_t>(below(run.size() + 1)), choice < 4 ? "x" : tokens[below(std::size(tokens))]);
            } else if (choice < 8) {
                auto& run = paragraph[below(paragraph.size())];
                if (!run.empty()) run.erase(run.begin() + static_cast<std::ptrdiff_t>(below(run.size())));
            } else if (choice < 9) {
                paragraph.insert(paragraph.begin() + static_cast<std::ptrdiff_t>(below(paragraph.size() + 1)), {tokens[below(std::size(tokens))]});
            } else {
                paragraph.erase(paragraph.begin() + static_cast<std::ptrdiff_t>(below(paragraph.size())));
            }
            const Value now = document();
            const std::size_t alone = detail::alonesResolved();
            was = keptAlong(before, was, now, memo);
            unresolved += detail::alonesResolved() == alone;
            ++keys;
            before = now;
        }
    }
    // Both ways were taken often.
    EXPECT_GT(unresolved, keys / 4);
    EXPECT_LT(unresolved, keys * 3 / 4);
}

// A note of one paragraph of lines between "first" and "last", each line its texts; with
// `identified`, the paragraph under an identifier.
Value linesNote(const std::vector<std::vector<std::string>>& lines, bool identified = false) {
    std::string runs;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) runs += ", { kind :break }";
        for (const std::string& text : lines[i]) runs += (runs.empty() ? "\"" : ", \"") + text + "\"";
    }
    if (runs.substr(0, 2) == ", ") runs.erase(0, 2);
    const std::string paragraph = (identified ? "@p1 " : "") + std::string("{ block :paragraph, content [ ") + runs + " ] }";
    return expandSpelling(note(R"(content [ { block :paragraph, content [ "first" ] }, )" + paragraph +
                               R"(, { block :paragraph, content [ "last" ] } ])"));
}

// Keys within a line of a paragraph of lines whose texts the resolution takes as written, before
// and after, resolve no lines alone; a key that leaves white space the resolution collapses, or
// no text, or that reaches over a break, resolves them.
TEST(ResolvedAlong, KeysIntoWrittenLinesResolveNoLinesAlone) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::vector<std::string>>> steps;  // the paragraph's lines, key by key
        std::size_t alone;                                         // lines resolved alone along them
    };
    const Case cases[] = {
        {"letters in the first line", {{{"ab"}, {"cd"}}, {{"abc"}, {"cd"}}, {{"xabc"}, {"cd"}}}, 0},
        {"letters in the last line", {{{"ab"}, {"cd"}}, {{"ab"}, {"cde"}}, {{"ab"}, {"c de"}}}, 0},
        {"a line of two texts", {{{"ab"}, {"two ", "texts"}, {"cd"}}, {{"ab"}, {"two ", "textsx"}, {"cd"}}}, 0},
        {"letters beyond the ASCII", {{{"a"}, {"plain"}}, {{"a"}, {"pl\u00e9in"}}, {{"a"}, {"pl\u00e9in \U0001F600"}}}, 0},
        {"a space at the end, then a letter", {{{"ab"}, {"cd"}}, {{"ab "}, {"cd"}}, {{"ab c"}, {"cd"}}}, 3},
        {"two spaces", {{{"a b"}, {"cd"}}, {{"a  b"}, {"cd"}}}, 2},
        {"a space at the start", {{{"ab"}, {"cd"}}, {{"ab"}, {" cd"}}}, 2},
        {"a line emptied", {{{"ab"}, {"c"}}, {{"ab"}, {""}}}, 2},
        {"a tab", {{{"ab"}, {"cd"}}, {{"a\tb"}, {"cd"}}}, 2},
    };
    for (const Case& c : cases) {
        for (const bool identified : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (identified ? ", under an identifier" : ""));
            EXPECT_EQ(alonesAlong(c.steps, [&](const auto& step) { return linesNote(step, identified); }), c.alone);
        }
    }
}

// Random keys into paragraphs of lines, mostly of words and single spaces, now and then a space
// at an end, two spaces, a tab or a line emptied: after every key the kept resolution is the
// whole one, and both the read and the resolved ways were taken often.
TEST(ResolvedAlong, KeysIntoLinesKeptAreTheWholeResolution) {
    const char* const tokens[] = {"x", "word", " ", "  ", "\t", "\u00e9", "\U0001F600"};
    std::size_t unresolved = 0;
    std::size_t keys = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        const bool identified = seed % 2 == 0;
        // Each line its texts, each text a list of tokens.
        std::vector<std::vector<std::vector<std::string>>> lines(1 + below(6));
        for (auto& line : lines) {
            line.resize(below(4) == 0 ? 2 : 1);
            for (auto& text : line) text = {"some", " ", "words"};
        }
        const auto document = [&] {
            std::vector<std::vector<std::string>> texts;
            for (const auto& line : lines) {
                auto& made = texts.emplace_back();
                for (const auto& tokensOf : line) {
                    std::string text;
                    for (const auto& token : tokensOf) text += token;
                    made.push_back(text);
                }
            }
            return linesNote(texts, identified);
        };
        Value before = document();
        Observables was = resolve(before);
        was.contentTree = detail::heldTree(was.contentTree, before);
        std::optional<detail::ResolvedAlone> memo;
        std::size_t at = below(lines.size());
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // Mostly keys into the line of the last one.
            if (below(5) == 0) at = below(lines.size());
            auto& text = lines[at][below(lines[at].size())];
            if (below(4) != 0 || text.empty()) {
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(below(text.size() + 1)),
                            below(3) != 0 ? "x" : tokens[below(std::size(tokens))]);
            } else {
                text.erase(text.begin() + static_cast<std::ptrdiff_t>(below(text.size())));
            }
            const Value now = document();
            const std::size_t alone = detail::alonesResolved();
            was = keptAlong(before, was, now, memo);
            unresolved += detail::alonesResolved() == alone;
            ++keys;
            before = now;
        }
    }
    EXPECT_GT(unresolved, keys / 4);
    EXPECT_LT(unresolved, keys * 3 / 4);
}

}  // namespace
}  // namespace present::testing
