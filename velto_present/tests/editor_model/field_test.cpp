// The field model: building, offset lookups, diffText, commands, rewrites and splits, with the
// simple cases applied by the real edit program.

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "programs/runtime/node.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/editor/field.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

// Builds small notes from source text, reads the runs or code lines of one block into a
// FieldModel, and holds what the model answers against tables worked out by hand. Positions in the
// document count code points inside a run, while offsets in the model's text count UTF-16 units,
// and much of the expected data pins down how the one turns into the other. Helpers near the top
// unpack commands and shrink run lists to short strings, so that a table row can state a whole
// result. Two tests draw random changes from fixed seeds and compare with a fresh read or a
// replayed text. The last test sends the commands through applyCommands and reads the answered
// document again.
const Path kFirst{"content", 0};

// The blocks are pasted in as source, so an empty string gives a note with an empty content list;
// tests use that for a model whose block does not exist.
Value doc(const std::string& blocks) { return note("content [ " + blocks + " ]"); }

Value paragraph(const std::string& runs) { return doc("{ block :paragraph, content [ " + runs + " ] }"); }

// Reads at the place where paragraph() put its only block, which is why expected positions in the
// tables are built on kFirst.
FieldModel modelOf(const std::string& runs) { return FieldModel::of(paragraph(runs), kFirst, "content"); }

// Flat text "axyb": the link's child stands inline at units 1 to 3, though its run lives in the
// link's own content list.
const char* kLinked = R"("a", { kind :link, target "https://example.org", content [ "xy" ] }, "b")";
// Flat text is five units long, "ab", one U+FFFC for the picture, then "cd", so "cd" begins at
// unit 3.
const char* kPictured = R"("ab", { kind :picture, source "p.png" }, "cd")";

// A command is a list with its name first and a map of arguments second. Both this and argument()
// dereference unchecked, so they need a command of that shape that holds the key asked for.
std::string nameOf(const Value& command) { return *Node::text(Node::items(command)[0]); }

std::vector<std::string> namesOf(const std::vector<Value>& commands) {
    std::vector<std::string> out;
    for (const Value& c : commands) out.push_back(nameOf(c));
    return out;
}

Value argument(const Value& command, std::string_view key) { return *Node::member(Node::items(command)[1], key); }

DocumentPosition positionIn(const Value& command, std::string_view key) {
    return *DocumentPosition::of(argument(command, key));
}

// The texts of the runs a set-block carries under `key`, "<kind>" for other runs, "[..]" for links.
std::vector<std::string> shownRuns(const std::vector<Value>& runs) {
    std::vector<std::string> out;
    for (const Value& run : runs) {
        if (isTextRun(run)) {
            // Text is shown as it is, so a text run that reads "<picture>" would look like a
            // picture; the tables keep clear of such texts.
            out.push_back(runText(run));
        } else if (runKind(run) == "link") {
            std::string inside = "[";
            for (const Value& child : Node::items(*Node::member(Node::bare(run), "content"))) {
                inside += runText(child);
                // The bar follows every child rather than separating them, so a link with no
                // children shows as "[]" and one with a single empty child as "[|]".
                inside += '|';
            }
            out.push_back(inside + "]");
        } else {
            std::string other = "<";
            other += runKind(run);
            other += '>';
            out.push_back(other);
        }
    }
    return out;
}

// The new lists of a set-block sit one level down, in the map under its "keys" argument: "content"
// for a paragraph, "lines" for a code block.
std::vector<std::string> setBlockRuns(const Value& command, const std::string& key) {
    return shownRuns(Node::items(*Node::member(argument(command, "keys"), key)));
}

TEST(FieldModelBuild, FlatTextAndSegmentsFollowTheRuns) {
    struct Case {
        const char* runs;
        std::u16string text;
        std::vector<std::int64_t> offsets;
        std::vector<bool> texts;
    };
    // Offsets count code points of the block's own text runs, so pictures, breaks, tabs and link
    // text add nothing. In "ab", picture, "cd" the segments start at units 0, 2 and 3 but have
    // offsets 0, 2 and 2. The emoji case has three units before "y" but offset 2. A link without
    // children yields no segment at all.
    const std::vector<Case> cases = {
        {"", u"", {}, {}},
        {kPictured, u"ab\uFFFCcd", {0, 2, 2}, {true, false, true}},
        {kLinked, u"axyb", {0, 1, 1}, {true, true, true}},
        {R"("a", { kind :break }, { kind :tab }, "b")", u"a\n\tb", {0, 1, 1, 1}, {true, false, false, true}},
        {R"("😀x", "y")", u"\U0001F600xy", {0, 2}, {true, true}},
        {R"("a", { kind :link, target "t", content [ ] }, "b")", u"ab", {0, 1}, {true, true}},
    };
    for (const Case& c : cases) {
        const FieldModel model = modelOf(c.runs);
        EXPECT_EQ(model.text, c.text) << c.runs;
        EXPECT_FALSE(model.missing);
        EXPECT_EQ(model.kind, "paragraph");
        ASSERT_EQ(model.segments.size(), c.offsets.size()) << c.runs;
        std::size_t start = 0;
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            // The expected start is the summed length of the segments before, so this also proves
            // that the segments cover the text in order, without gaps or overlaps.
            EXPECT_EQ(model.segments[i].start, start) << c.runs << " segment " << i;
            EXPECT_EQ(model.segments[i].offset, c.offsets[i]) << c.runs << " segment " << i;
            EXPECT_EQ(model.segments[i].isText, c.texts[i]) << c.runs << " segment " << i;
            start += model.segments[i].text.size();
        }
    }
}

// Where a model read again around a change differs from the one read afresh, else "".
std::string rereadDifference(const FieldModel& model, const FieldModel& fresh) {
    if (model.text != fresh.text || model.kind != fresh.kind || model.missing != fresh.missing) return "text";
    // The sizes must agree before the loop below, which indexes both segment lists with one
    // counter.
    if (model.runs.size() != fresh.runs.size() || model.segments.size() != fresh.segments.size()) return "runs";
    for (std::size_t i = 0; i < model.segments.size(); ++i) {
        const Segment& a = model.segments[i];
        const Segment& b = fresh.segments[i];
        // Besides equal values, each segment must hold the very node of the new document. An equal
        // node left over from the document before would pass a comparison by value, but fails on
        // identity.
        if (model.containerOf(a) != fresh.containerOf(b) || a.key != b.key || a.run != b.run || a.text != b.text ||
            a.start != b.start || a.offset != b.offset || a.inner != b.inner || a.link != b.link || a.isText != b.isText ||
            a.node.identity() != b.node.identity()) {
            return "segment " + std::to_string(i);
        }
    }
    // What the lookups answer, at every offset.
    for (std::size_t at = 0; at <= model.text.size(); ++at) {
        // The loop runs up to and including the text's length, since a caret can stand after the
        // last unit and an empty text still has offset 0.
        if (!programs::deepEqual(model.positionAt(at).node(), fresh.positionAt(at).node()) ||
            model.flatAt(at) != fresh.flatAt(at) || model.zeroWidthAt(at) != fresh.zeroWidthAt(at)) {
            return "the lookups at " + std::to_string(at);
        }
        // The way back is asked with the fresh model's position for both, so a wrong offsetOf
        // shows up by itself and not as a wrong positionAt.
        if (model.offsetOf(fresh.positionAt(at)) != fresh.offsetOf(fresh.positionAt(at))) return "the offset of " + std::to_string(at);
    }
    return "";
}

// Runs of every kind put in, taken out and replaced among runs kept as they were (the very
// values): the model read again from the one before, after every change, is the model read
// afresh; and it was read around the change most of the time.
TEST(FieldModelBuild, ModelReadAgainAroundAChangeIsTheModelReadAfresh) {
    // The runs are taken out of a model once and then reused as values, so a run that a step
    // leaves alone is the same node before and after it. The empty text, the emoji and the link
    // with two children are there for the widths that are easy to get wrong.
    const std::vector<Value> kinds = modelOf(
        R"("ab", "", "😀x", { kind :break }, { kind :tab }, { kind :link, target "t", content [ "xy" ] },
           { kind :link, target "t", content [ "x", "y" ] }, { kind :picture, source "p.png" },
           { kind :text, text "b", format { weight 700 } }, "cd")").runs;
    const Value document = paragraph(R"("x")");
    const Value block = *valueAt(document, kFirst);
    // Makes a new block and a new document around the given runs on each call, so that only the
    // runs themselves can be recognised from one document to the next.
    const auto with = [&](const std::vector<Value>& runs) {
        return mapSet(document, "content", pn::seq({mapSet(block, "content", pn::seq(runs))}));
    };
    std::mt19937 random(98);
    // Needs n above zero: with n at 0 the upper bound n - 1 would wrap to the largest size.
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int around = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<Value> runs;
        // Starts from zero to eight runs, so some rounds begin with an empty paragraph.
        for (std::size_t k = below(9); k > 0; --k) runs.push_back(kinds[below(kinds.size())]);
        FieldModel model = FieldModel::of(with(runs), kFirst, "content");
        for (int step = 0; step < 10; ++step) {
            SCOPED_TRACE("round " + std::to_string(round) + ", step " + std::to_string(step));
            const std::size_t choice = below(3);
            // With no runs there is nothing to take out or replace, so an empty list goes to the
            // insertion whatever was drawn. The size + 1 lets a run also go in after the last one.
            if (choice == 0 || runs.empty()) {
                runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(below(runs.size() + 1)), kinds[below(kinds.size())]);
            } else if (choice == 1) {
                runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(below(runs.size())));
            } else {
                // A run made again, as an edit makes it: an equal value that is not the same one.
                const std::size_t at = below(runs.size());
                // Half of the replacements copy the run in place. The text then stays equal while
                // the identity changes, which a reread that compared only values would miss.
                runs[at] = below(2) == 0 ? kinds[below(kinds.size())] : detail::deepCopy(runs[at]);
            }
            const Value next = with(runs);
            FieldModel again = FieldModel::reread(model, next);
            EXPECT_EQ(rereadDifference(again, FieldModel::of(next, kFirst, "content")), "");
            for (const Segment& segment : again.segments) {
                // A segment whose text shares storage with one of the old model was carried over
                // and not read again, which is the only visible sign that the reread worked around
                // the change.
                const bool kept = std::any_of(model.segments.begin(), model.segments.end(),
                                              [&](const Segment& s) { return s.text.sharesWith(segment.text); });
                if (kept) {
                    // Counted once for a step, however many segments were kept.
                    ++around;
                    break;
                }
            }
            // The next step rereads from this result and not from a fresh model, so an error that
            // one reread leaves behind is carried into the steps after it.
            model = std::move(again);
        }
    }
    // Of the 2000 rereads more than 600 must have kept something. Without this bound a reread that
    // simply read everything afresh would pass the comparisons above.
    EXPECT_GT(around, 600);
}

// A document that holds, at the model's place, a block of its kind with the very runs it read
// (the same document, or another one around them) is read as the model itself, links and code
// lines too; equal runs that are not the very ones are read afresh.
TEST(FieldModelBuild, ModelReadAgainOverTheVeryRunsItReadIsKept) {
    struct Case {
        const char* name;
        std::string block;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"plain runs", R"({ block :paragraph, content [ "ab", { kind :break }, "cd" ] })", "content"},
        {"a link", std::string("{ block :paragraph, content [ ") + kLinked + " ] }", "content"},
        {"code lines", R"({ block :code, language "c", lines [ "ab", "c" ] })", "lines"},
        {"no runs", R"({ block :paragraph, content [ ] })", "content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value document = doc(c.block);
        const FieldModel model = FieldModel::of(document, kFirst, c.key);
        const Value block = *valueAt(document, kFirst);
        // Setting a title makes a different document around the same block, so the second pair
        // shows that the runs decide and not the identity of the document.
        for (const auto& [name, next] : {std::pair{"the same document", document},
                                         std::pair{"another document", mapSet(document, "title", Value::text("t"))}}) {
            SCOPED_TRACE(name);
            const FieldModel again = FieldModel::reread(model, next);
            EXPECT_EQ(rereadDifference(again, FieldModel::of(next, kFirst, c.key)), "");
            // An empty text is let through because it has no content whose sharing could be asked
            // about; the "no runs" case depends on this.
            EXPECT_TRUE(again.text.empty() || again.text.sharesWith(model.text)) << "read afresh";
        }
        // Its runs read again: an equal block that is not the same one is read afresh, and reads alike.
        const Value copied = mapSet(document, "content", pn::seq({detail::deepCopy(block)}));
        const FieldModel fresh = FieldModel::reread(model, copied);
        EXPECT_EQ(rereadDifference(fresh, FieldModel::of(copied, kFirst, c.key)), "");
        // The counterpart of the check above: the deep copy is equal but made of other nodes, so
        // keeping the old text here would mean that the model still held nodes of the old
        // document.
        EXPECT_TRUE(fresh.text.empty() || !fresh.text.sharesWith(model.text));
    }
}

TEST(FieldModelBuild, LinkChildrenLiveInTheLinkAndCodeLinesAreJoined) {
    const FieldModel linked = modelOf(kLinked);
    const Segment& inside = linked.segments[1];
    // The container is the link itself, run 1 of the block. The segment's run is then its index
    // inside the link, and its link field says which run of the block the link is.
    EXPECT_EQ(linked.containerOf(inside), (Path{"content", 0, "content", 1}));
    EXPECT_EQ(inside.key, "content");
    EXPECT_EQ(inside.run, 0);
    EXPECT_EQ(inside.link, 1);

    const FieldModel code =
        FieldModel::of(doc(R"({ block :code, language "c", lines [ "ab", "c" ] })"), kFirst, "lines");
    EXPECT_TRUE(code.code());
    // The break between lines is in the text but in no segment: "ab" ends at unit 2 and the next
    // segment starts at 3. Its offset is 2, since the break is not counted there either.
    EXPECT_EQ(code.text, u"ab\nc");
    ASSERT_EQ(code.segments.size(), 2u);
    EXPECT_EQ(code.segments[1].start, 3u);
    EXPECT_EQ(code.segments[1].offset, 2);

    const FieldModel none = FieldModel::of(doc(""), kFirst, "content");
    // A path that leads to no block still gives a usable model, empty and marked missing, which
    // commandsFor relies on when the user types into an empty note.
    EXPECT_TRUE(none.missing);
    EXPECT_EQ(none.kind, "");
    EXPECT_TRUE(none.text.empty());
}

TEST(FieldModelLookup, FlatOffsetsToPositions) {
    struct Case {
        const char* runs;
        std::size_t at;
        DocumentPosition position;
        std::int64_t flat;
    };
    const Path link{"content", 0, "content", 1};
    // Around the picture, unit 2 is the end of run 0 and unit 3 the start of run 2, yet both have
    // flat offset 2 because the picture has no width. In the linked text, unit 4 is the end of "b"
    // and has flat offset 2, as only "a" and "b" count.
    const std::vector<Case> cases = {
        {"", 0, {kFirst, "content", 0, 0}, 0},
        {kPictured, 2, {kFirst, "content", 0, 2}, 2},
        {kPictured, 3, {kFirst, "content", 2, 0}, 2},
        {kPictured, 5, {kFirst, "content", 2, 2}, 4},
        {kLinked, 2, {link, "content", 0, 1}, 1},
        {kLinked, 1, {kFirst, "content", 0, 1}, 1},
        {kLinked, 4, {kFirst, "content", 2, 1}, 2},
        {R"("😀x")", 2, {kFirst, "content", 0, 1}, 1},
        {R"("😀x")", 3, {kFirst, "content", 0, 2}, 2},
        // Between two text runs the earlier one takes the insertion.
        {R"("ab", "cd")", 2, {kFirst, "content", 0, 2}, 2},
        // Only a picture: no text segment, a block-level position.
        {R"({ kind :picture, source "p.png" })", 1, {kFirst, "content", 0, 0}, 0},
    };
    for (const Case& c : cases) {
        const FieldModel model = modelOf(c.runs);
        EXPECT_EQ(model.positionAt(c.at), c.position) << c.runs << " at " << c.at << ": " << model.positionAt(c.at).toString();
        EXPECT_EQ(model.flatAt(c.at), c.flat) << c.runs << " at " << c.at;
    }
}

TEST(FieldModelLookup, PositionsToFlatOffsets) {
    struct Case {
        const char* runs;
        std::string key;
        DocumentPosition position;
        std::optional<std::size_t> offset;
    };
    const Path link{"content", 0, "content", 1};
    // An offset longer than its run is carried on: run 0 with offset 3 uses up the two of "ab",
    // skips the picture and lands one into "cd", at unit 4. A run that does not exist inside a
    // link has no offset, whereas an overlong one in the block itself falls back to the end.
    const std::vector<Case> cases = {
        {"", "content", {kFirst, "content", 3, 7}, 0},
        {kPictured, "content", {kFirst, "content", 2, 1}, 4},
        // Counted on from run 0 over the following text runs.
        {kPictured, "content", {kFirst, "content", 0, 3}, 4},
        {kPictured, "content", {kFirst, "content", std::nullopt, std::nullopt}, 0},
        // No match on the own path and key: the flat length.
        {kPictured, "content", {kFirst, "content", 0, 9}, 5},
        {kLinked, "content", {link, "content", 0, 1}, 2},
        {kLinked, "content", {link, "content", 4, 0}, std::nullopt},
        {kPictured, "content", {{"content", 1}, "content", 0, 0}, std::nullopt},
        {R"("😀x")", "content", {kFirst, "content", 0, 1}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FieldModel::of(paragraph(c.runs), kFirst, c.key).offsetOf(c.position), c.offset)
            << c.runs << " " << c.position.toString();
    }
    const FieldModel code = FieldModel::of(doc(R"({ block :code, language "c", lines [ "ab", "c" ] })"), kFirst, "lines");
    EXPECT_EQ(code.offsetOf({kFirst, "lines", 1, 1}), 4u);
    EXPECT_EQ(code.offsetOf({kFirst, "lines", 0, 2}), 2u);
    // The path fits but the key does not; a code block's model answers for its "lines" only.
    EXPECT_EQ(code.offsetOf({kFirst, "content", 0, 0}), std::nullopt);
}

TEST(FieldModelLookup, ZeroWidthPlaces) {
    struct Case {
        const char* runs;
        std::vector<std::int64_t> places;
        std::vector<std::size_t> zeroAt;
        std::vector<std::size_t> notZeroAt;
    };
    // Places are flat offsets, so several units can share one: in the linked text the units 1, 2
    // and 3 all map to 1. An empty link makes a place too, although it has neither text nor a
    // segment.
    const std::vector<Case> cases = {
        {kPictured, {2}, {2, 3}, {1, 4}},
        {kLinked, {1}, {1, 2, 3}, {0, 4}},
        {R"("ab", { kind :link, target "t", content [ ] }, "c")", {2}, {2}, {1, 3}},
        {R"("ab", "cd")", {}, {}, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        const FieldModel model = modelOf(c.runs);
        EXPECT_EQ(model._zeroWidth(), c.places) << c.runs;
        for (const std::size_t at : c.zeroAt) EXPECT_TRUE(model.zeroWidthAt(at)) << c.runs << " at " << at;
        for (const std::size_t at : c.notZeroAt) EXPECT_FALSE(model.zeroWidthAt(at)) << c.runs << " at " << at;
    }
    const FieldModel inLink =
        modelOf(R"({ kind :link, target "t", content [ "ab", { kind :picture, source "p.png" }, "c" ] })");
    // With an argument the places are those inside that link run, counted from the link's own
    // start: the picture stands after "ab", at 2.
    EXPECT_EQ(inLink._zeroWidth(0), (std::vector<std::int64_t>{2}));
}

TEST(DiffText, TheOneChangedRange) {
    struct Case {
        std::u16string old;
        std::u16string next;
        std::optional<std::size_t> caret;
        TextChange change;
    };
    // A change reads as start, new text, end: old units from start up to end are replaced. When
    // letters repeat, the caret in the new text decides which one changed: "ab" to "aab" with the
    // caret at 1 put the "a" in at 0, with the caret at 2 at 1. With no caret the common beginning
    // is taken first, so the later place wins.
    const std::vector<Case> cases = {
        {u"aab", u"ab", 1, {1, u"", 2}},
        {u"aaa", u"aa", 0, {0, u"", 1}},
        {u"aaa", u"aa", std::nullopt, {2, u"", 3}},
        {u"ab", u"aab", 1, {0, u"a", 0}},
        {u"ab", u"aab", 2, {1, u"a", 1}},
        {u"ab", u"aab", std::nullopt, {1, u"a", 1}},
        {u"", u"xyz", 3, {0, u"xyz", 0}},
        {u"hello", u"help", std::nullopt, {3, u"p", 5}},
        {u"same", u"same", 2, {4, u"", 4}},
        // A caret that does not fit the change falls back to the comparison.
        {u"abc", u"abXc", 0, {2, u"X", 2}},
        {u"abc", u"abXc", 9, {2, u"X", 2}},
        // Two emoji sharing a high surrogate: the pair stays whole.
        {u"\U0001F600", u"\U0001F601", std::nullopt, {0, u"\U0001F601", 2}},
        {u"x\U0001F600y", u"x\U0001F601y", std::nullopt, {1, u"\U0001F601", 3}},
        // A caret inside a pair does not anchor a change that would split it.
        {u"\U0001F600", u"\U0001F600\U0001F600", 3, {2, u"\U0001F600", 2}},
    };
    for (const Case& c : cases) {
        const TextChange got = diffText(c.old, c.next, c.caret);
        EXPECT_EQ(got, c.change) << std::string(c.old.begin(), c.old.end()) << " -> "
                                 << std::string(c.next.begin(), c.next.end()) << " got " << got.start << "," << got.end;
    }
}

TEST(DiffText, RandomChangesApplyBackAndKeepPairsWhole) {
    std::mt19937 random(7);
    const std::u16string alphabet = u"aab\U0001F600\U0001F601";
    const auto randomText = [&](std::size_t most) {
        std::u16string out;
        const std::size_t n = random() % (most + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t pick = random() % 4;
            // The emoji take two units each from index 3 on, so picks 2 and 3 cut at 3 and 5 and a
            // text is made of whole pairs only.
            out += pick < 2 ? std::u16string(1, alphabet[pick]) : alphabet.substr(3 + 2 * (pick - 2), 2);
        }
        return out;
    };
    const auto inPair = [](const std::u16string& s, std::size_t at) {
        // Looking at the unit before is enough, since in these texts a high surrogate is followed
        // by its low one. The two ends of the text cannot split a pair.
        return at > 0 && at < s.size() && s[at - 1] >= 0xD800 && s[at - 1] <= 0xDBFF;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::u16string old = randomText(8);
        const std::u16string next = randomText(8);
        std::optional<std::size_t> caret;
        // Every other round has a caret, drawn from 0 to one past the end of the new text, so
        // carets that cannot fit are tried as well.
        if (round % 2 == 0) caret = random() % (next.size() + 2);
        const TextChange change = diffText(old, next, caret);
        // Checked before the replace below, where end minus start would wrap if they were swapped
        // and a start past the text would throw.
        ASSERT_LE(change.start, change.end);
        ASSERT_LE(change.end, old.size());
        std::u16string applied = old;
        applied.replace(change.start, change.end - change.start, change.text);
        ASSERT_EQ(applied, next) << "round " << round;
        EXPECT_FALSE(inPair(old, change.start)) << "round " << round;
        EXPECT_FALSE(inPair(old, change.end)) << "round " << round;
    }
}

TEST(FieldModelCommands, ChangesBecomeTheNarrowestCommands) {
    struct Case {
        const char* runs;
        std::size_t start;
        std::size_t end;
        std::u16string text;
        std::vector<std::string> names;
    };
    // Within one text run the edit is told as text commands, which leave the other runs alone;
    // set-block sends the whole list again and is used where no single run holds the range. A
    // change that changes nothing gives no commands.
    const std::vector<Case> cases = {
        {R"("ab")", 1, 1, u"", {}},
        {R"("ab")", 1, 1, u"x", {"insert-text"}},
        {R"("abcd")", 1, 3, u"", {"delete-text"}},
        {R"("abcd")", 1, 3, u"xy", {"insert-text", "delete-text"}},
        // A range that ends at a picture touches its zero-width place.
        {kPictured, 1, 2, u"", {"set-block"}},
        {kPictured, 2, 3, u"", {"set-block"}},
        {kPictured, 0, 1, u"", {"delete-text"}},
        // Across two runs no single segment holds the range.
        {R"("ab", "cd")", 1, 3, u"", {"set-block"}},
        // Only a picture: nowhere to insert but a rewrite.
        {R"({ kind :picture, source "p.png" })", 0, 0, u"x", {"set-block"}},
        {kLinked, 2, 2, u"q", {"insert-text"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namesOf(modelOf(c.runs).commandsFor(c.start, c.end, c.text)), c.names) << c.runs << " " << c.start;
    }
}

TEST(FieldModelCommands, PositionsOfTextCommands) {
    const auto replaced = modelOf(R"("ab", "c😀de")").commandsFor(5, 6, u"Z");
    // Units 5 to 6 are the "d", which is code points 2 to 3 of run 1 because the emoji takes two
    // units. The new text goes in at 3, behind the old, and only then is 2 to 3 deleted: in this
    // order the insertion does not shift the range of the deletion.
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(positionIn(replaced[0], "at"), (DocumentPosition{kFirst, "content", 1, 3}));
    EXPECT_EQ(positionIn(replaced[1], "from"), (DocumentPosition{kFirst, "content", 1, 2}));
    EXPECT_EQ(positionIn(replaced[1], "to"), (DocumentPosition{kFirst, "content", 1, 3}));
    // Between two text runs the insertion goes into the earlier run, at its end.
    const auto between = modelOf(R"("ab", "cd")").commandsFor(2, 2, u"x");
    EXPECT_EQ(positionIn(between[0], "at"), (DocumentPosition{kFirst, "content", 0, 2}));
    const auto inLink = modelOf(kLinked).commandsFor(2, 2, u"q");
    EXPECT_EQ(positionIn(inLink[0], "at"), (DocumentPosition{{"content", 0, "content", 1}, "content", 0, 1}));
    // A lone surrogate from the field becomes U+FFFD.
    const auto lone = modelOf(R"("ab")").commandsFor(1, 1, std::u16string(1, char16_t(0xD800)));
    EXPECT_EQ(*Node::text(argument(lone[0], "text")), "\xEF\xBF\xBD");
}

TEST(FieldModelCommands, TypingIntoTheEmptyEditorInsertsAParagraph) {
    const FieldModel model = FieldModel::of(doc(""), kFirst, "content");
    const auto commands = model.commandsFor(0, 0, u"Hi");
    // With no block there is no run to insert into, so the text arrives inside a new paragraph and
    // not as insert-text.
    ASSERT_EQ(namesOf(commands), (std::vector<std::string>{"insert-block"}));
    const Value block = argument(commands[0], "block");
    EXPECT_EQ(blockKind(block), "paragraph");
    EXPECT_EQ(shownRuns(Node::items(*Node::member(block, "content"))), (std::vector<std::string>{"Hi"}));
}

TEST(FieldModelCommands, Rewrites) {
    struct Case {
        const char* runs;
        std::size_t start;
        std::size_t end;
        std::u16string text;
        std::vector<std::string> runsAfter;
    };
    // Units 1 to 4 of the pictured text are "b", the picture and "c", so "a" and "d" remain, still
    // as two runs. Replacement text joins the run in which the range begins, giving "aQ".
    const std::vector<Case> cases = {
        {kPictured, 1, 2, u"", {"a", "<picture>", "cd"}},
        {kPictured, 1, 4, u"", {"a", "d"}},
        {kPictured, 1, 4, u"Q", {"aQ", "d"}},
        // An identified run that loses its text stays; a bare one goes.
        {R"(@r1 "ab", "cd", "ef")", 0, 4, u"", {"", "ef"}},
        {R"("ab", "cd", "ef")", 0, 4, u"", {"ef"}},
        // A link that keeps some text stays shortened; one with nothing left goes.
        {kLinked, 2, 4, u"", {"a", "[x|]"}},
        {kLinked, 1, 4, u"", {"a"}},
        // An insertion with no text segment before the picture goes before it.
        {R"({ kind :picture, source "p.png" })", 0, 0, u"x", {"x", "<picture>"}},
        {R"({ kind :picture, source "p.png" })", 1, 1, u"x", {"<picture>", "x"}},
        {R"({ kind :picture, source "p.png" })", 0, 1, u"", {}},
    };
    for (const Case& c : cases) {
        const FieldModel model = modelOf(c.runs);
        EXPECT_EQ(shownRuns(model.rewritten(c.start, c.end, c.text)), c.runsAfter) << c.runs << " " << c.start;
        const Value command = model._rewrite(c.start, c.end, c.text);
        // No run and no offset: the command addresses the block as a whole.
        EXPECT_EQ(positionIn(command, "at"), (DocumentPosition{kFirst, "content", std::nullopt, std::nullopt}));
        EXPECT_EQ(Node::symbol(argument(command, "block")), "paragraph");
        // An empty run list is sent as one empty text run.
        const auto sent = c.runsAfter.empty() ? std::vector<std::string>{""} : c.runsAfter;
        EXPECT_EQ(setBlockRuns(command, "content"), sent) << c.runs;
    }
}

TEST(FieldModelCommands, RewritesKeepAnnotationsAndEntries) {
    const FieldModel model = modelOf(R"(@r1 { kind :text, text "abc", weight 700 }, { kind :picture, source "p.png" })");
    const auto runs = model.rewritten(1, 2, u"");
    ASSERT_EQ(runs.size(), 2u);
    // Cutting "b" out of "abc" must change the text alone. A run rebuilt from plain text would
    // lose its identifier, which other places may refer to, and its weight.
    EXPECT_EQ(Node::identifier(runs[0]), "r1");
    EXPECT_EQ(runText(runs[0]), "ac");
    EXPECT_TRUE(Node::member(Node::bare(runs[0]), "weight").has_value());
}

TEST(FieldModelCommands, CodeLines) {
    const Value code = doc(R"({ block :code, language "c", lines [ "ab", "cd", "ef" ] })");
    const FieldModel model = FieldModel::of(code, kFirst, "lines");
    const auto typed = model.commandsFor(4, 4, u"x");
    ASSERT_EQ(namesOf(typed), (std::vector<std::string>{"insert-text"}));
    // The flat text is "ab", "cd" and "ef" with breaks at units 2 and 5, so unit 4 lies between
    // "c" and "d".
    EXPECT_EQ(positionIn(typed[0], "at"), (DocumentPosition{kFirst, "lines", 1, 1}));
    // Units 3 to 5 are all of "cd" but neither break, so the line is emptied and stays; deleting
    // text is enough.
    EXPECT_EQ(namesOf(model.commandsFor(3, 5, u"")), (std::vector<std::string>{"delete-text"}));
    // Two pasted lines into the middle line: only the changed lines are new nodes.
    const auto pasted = model.commandsFor(4, 4, u"1\n2");
    ASSERT_EQ(namesOf(pasted), (std::vector<std::string>{"set-block"}));
    EXPECT_EQ(Node::symbol(argument(pasted[0], "block")), "code");
    EXPECT_EQ(setBlockRuns(pasted[0], "lines"), (std::vector<std::string>{"ab", "c1", "2d", "ef"}));
    // Joining two lines by deleting the break.
    const auto joined = model.commandsFor(2, 3, u"");
    // Unit 2 is the first break. Removing it changes how many lines there are, which needs the
    // list of lines sent again.
    EXPECT_EQ(setBlockRuns(joined[0], "lines"), (std::vector<std::string>{"abcd", "ef"}));
}

TEST(FieldModelSplit, SplitRunsCutsAtTheOffset) {
    struct Case {
        const char* runs;
        std::size_t at;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    // The flat offset alone cannot tell the two sides of a picture apart, but units can: cut at 2
    // it goes to the second half, at 3 to the first. A half without runs gets one empty text run,
    // so that a caret has somewhere to stand. A cut inside a link leaves a link in both halves.
    const std::vector<Case> cases = {
        {R"("abcd")", 2, {"ab"}, {"cd"}},
        {R"("abcd")", 0, {""}, {"abcd"}},
        {R"("abcd")", 4, {"abcd"}, {""}},
        {kPictured, 2, {"ab"}, {"<picture>", "cd"}},
        {kPictured, 3, {"ab", "<picture>"}, {"cd"}},
        {kLinked, 2, {"a", "[x|]"}, {"[y|]", "b"}},
        {R"("ab", { kind :link, target "t", content [ ] }, "c")", 2, {"ab", "[]"}, {"c"}},
        {R"({ kind :link, target "t", content [ ] }, "c")", 0, {""}, {"[]", "c"}},
    };
    for (const Case& c : cases) {
        const auto [before, after] = modelOf(c.runs).splitRuns(c.at);
        EXPECT_EQ(shownRuns(before), c.before) << c.runs << " at " << c.at;
        EXPECT_EQ(shownRuns(after), c.after) << c.runs << " at " << c.at;
    }
    const auto [head, tail] = modelOf(R"(@r1 "abcd")").splitRuns(2);
    // The identifier stays with the first half only; kept on both, it would name two runs.
    EXPECT_EQ(Node::identifier(head[0]), "r1");
    EXPECT_EQ(Node::identifier(tail[0]), std::nullopt);
}

TEST(FieldModelSplit, EnterCommands) {
    const Value plain = paragraph(R"("abcd")");
    const SplitCommands middle = FieldModel::of(plain, kFirst, "content").splitCommands(plain, 2);
    ASSERT_EQ(namesOf(middle.commands), (std::vector<std::string>{"split-block"}));
    EXPECT_EQ(positionIn(middle.commands[0], "at"), (DocumentPosition{kFirst, "content", 0, 2}));
    EXPECT_EQ(middle.path, (Path{"content", 1}));
    EXPECT_EQ(middle.key, "content");

    const Value pictured = paragraph(kPictured);
    const SplitCommands zero = FieldModel::of(pictured, kFirst, "content").splitCommands(pictured, 3);
    // Unit 3 is behind the picture, but its flat offset 2 also fits the place before it, so
    // split-block alone could put the picture on the wrong side. The two set-blocks then write
    // both halves out, the second at the block that the split has just made, which is why it has
    // to come after it.
    ASSERT_EQ(namesOf(zero.commands), (std::vector<std::string>{"split-block", "set-block", "set-block"}));
    EXPECT_EQ(setBlockRuns(zero.commands[1], "content"), (std::vector<std::string>{"ab", "<picture>"}));
    EXPECT_EQ(positionIn(zero.commands[2], "at").path, (Path{"content", 1}));
    EXPECT_EQ(setBlockRuns(zero.commands[2], "content"), (std::vector<std::string>{"cd"}));

    const auto section = [](const std::string& child) {
        return doc(R"({ block :section, name [ "Title" ], children [ )" + child + " ] }");
    };
    struct Case {
        std::string child;
        std::vector<std::string> names;
    };
    // Enter at the end of a section's name, unit 5 of "Title", leads into its first child. An
    // empty paragraph already there is used as it stands, with no commands; otherwise a new one is
    // inserted. In each case the caret's path is the same.
    const std::vector<Case> cases = {
        {R"({ block :paragraph, content [ "" ] })", {}},
        {R"({ block :paragraph, content [ ] })", {}},
        {R"({ block :paragraph, content [ "x" ] })", {"insert-block"}},
        {"", {"insert-block"}},
    };
    for (const Case& c : cases) {
        const Value document = section(c.child);
        const SplitCommands out = FieldModel::of(document, kFirst, "name").splitCommands(document, 5);
        EXPECT_EQ(namesOf(out.commands), c.names) << c.child;
        EXPECT_EQ(out.path, (Path{"content", 0, "children", 0}));
        EXPECT_EQ(out.key, "content");
    }
}

// The commands, applied by the edit program, give the flat text the field shows.
TEST(FieldModelApplied, EditProgramAgreesWithTheFlatText) {
    struct Case {
        const char* runs;
        std::size_t start;
        std::size_t end;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {R"("Hello")", 5, 5, u"!"},
        {R"("Hello")", 1, 4, u""},
        {R"("Hello")", 1, 4, u"ipp"},
        {R"("He", "llo")", 1, 4, u"y"},
        {R"("He😀llo")", 2, 4, u""},
    };
    const EditContext context = editContext(std::nullopt, proseLect());
    for (const Case& c : cases) {
        const Value document = paragraph(c.runs);
        const FieldModel model = FieldModel::of(document, kFirst, "content");
        const EditAnswer answer = applyCommands(document, model.commandsFor(c.start, c.end, c.text), context);
        // The message indexes the first refusal, which is sound because it is evaluated only when
        // the check fails and there is one.
        ASSERT_TRUE(answer.refusals.empty()) << c.runs << ": " << answer.refusals[0].rule << " " << answer.refusals[0].message;
        std::u16string expected = model.text;
        // The expected text comes from plain string replacement, with no part in the commands:
        // "Hello" with units 1 to 4 replaced by "ipp" must read "Hippo" in the edited document as
        // well.
        expected.replace(c.start, c.end - c.start, c.text);
        EXPECT_EQ(FieldModel::of(*answer.document, kFirst, "content").text, expected) << c.runs;
    }
    const Value plain = paragraph(R"("abcd")");
    const SplitCommands split = FieldModel::of(plain, kFirst, "content").splitCommands(plain, 2);
    const EditAnswer answer = applyCommands(plain, split.commands, context);
    ASSERT_TRUE(answer.refusals.empty()) << answer.refusals[0].message;
    EXPECT_EQ(FieldModel::of(*answer.document, kFirst, "content").text, u"ab");
    // Reads at the path and key that the split returned, so it also shows that they name the block
    // the edit program really made.
    EXPECT_EQ(FieldModel::of(*answer.document, split.path, split.key).text, u"cd");
}

}  // namespace
}  // namespace present::testing
