// Offers at a selection over small tables: kinds admitted by the parent and tried, heading levels,
// styles, property offers from a claimed lect, and the command trials; a seeded consistency check
// that what offers list is accepted when the editor applies it with a fresh supply.

#include <random>
#include <thread>

#include "edit_fixture.hpp"

namespace programs::edit::testing {
namespace {

// The tables that the tests read answers against. Block-contract says which runs and children a
// kind may have: a list takes list-item alone, while a list-item takes :any. Caption stands among
// the blocks but has no contract row. The closing ", LECT" is a marker for context() to replace,
// not part of the notation, so this text must not be parsed as it stands.
const char* kTables = R"({ tables {
    blocks [ { block :paragraph }, { block :quotation }, { block :list }, { block :list-item }, { block :caption },
             { block :section } ],
    block-contract [ { block :paragraph, runs [ :content ] }, { block :quotation, runs [ :source ] },
                     { block :list, runs [ ], children [ :list-item ] }, { block :list-item, children :any },
                     { block :section, runs [ :name ] } ],
    block-keys [ { key :style, applies-to :all }, { key :content, applies-to [ :paragraph ], requirement :required },
                 { key :children, applies-to [ :quotation, :list, :list-item, :section ], requirement :required },
                 { key :source, applies-to [ :quotation ], requirement :required },
                 { key :name, applies-to [ :section ], requirement :required } ],
    properties [ { key :weight, covers :text, kind :number, rule { enum [ 400, 700 ] } },
                 { key :size, covers :both, kind :length },
                 { key :family, covers :text, kind :symbol, rule { enum [ :serif, :sans ] } } ] }, LECT })";

// Cuts the marker out of kTables and puts the lect member in its place. The argument has to bring
// its own leading comma, as in ", lect @lect/mine { ... }"; the default empty string simply closes
// the map after the tables.
std::string context(const char* lect = "") {
    std::string text = kTables;
    // The 6 is the length of ", LECT". If the marker were renamed so that find misses it, replace
    // would throw std::out_of_range instead of returning a damaged context.
    text.replace(text.find(", LECT"), 6, lect);
    return text;
}

// Refuses every document that holds the word: the trials that make one are left out.
RichDocumentCheck refusing(std::string word) {
    // The word is captured by value because the returned check outlives the parameter. The search
    // runs over the printed document, so a kind, a name and plain text all count as holding the
    // word. An empty list means the document passes.
    return [word](const Value& document, const Value&) {
        if (show(document).find(word) == std::string::npos) return Value::list();
        // One finding makes the list non-empty, which is what refuses the document. It has three
        // parts: a code, an empty list and a message such as "holds quotation".
        return Value::list({Value::list({Value::text("test-refused"), Value::list(), Value::text("holds " + word)})});
    };
}

// Sends one request through the same entry point as the editor's commands, as the list of the word
// "offers", the document, the selection and the context. Selection and context are given as text
// and parsed here, so a malformed one fails inside this call and can be caught by errorOf around
// it.
Value offers(const Value& document, std::string_view selection, const std::string& ctx = context(),
             const RichDocumentCheck& check = passingCheck()) {
    return f_document_edit(Value::list({Value::text("offers"), document, velto(selection), velto(ctx)}), check);
}

// Flattens a sequence to strings so that it can be compared with a plain list of names, order
// included.
std::vector<std::string> texts(const Value& seq) {
    std::vector<std::string> out;
    for (const Value& item : f_de_items(seq)) {
        std::string t;
        // A text node gives its text and a symbol its name. Whatever leaves the string empty, an
        // empty text included, falls back to its printed form, so that no item vanishes from the
        // comparison.
        if (!textNodeText(item, t)) t = symbolName(item);
        if (t.empty()) t = show(item);
        out.push_back(t);
    }
    return out;
}
using Names = std::vector<std::string>;

// The selections in these tests address this document by index: 0 is the paragraph "abc", 1 the
// list with one item, 2 the heading "H" with "H2" nested inside it, 3 the closing paragraph.
// Adding or moving a block shifts those paths and changes the expected levels and merges.
const char* kDoc = R"({ content [ { block :paragraph, content [ "abc" ] },
    { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "i" ] } ] } ] },
    { block :section, name [ "H" ], children [ { block :section, name [ "H2" ], children [
        { block :paragraph, content [ "deep" ] } ] } ] },
    { block :paragraph, content [ "after" ] } ] })";

TEST(EditOffers, AnswerMembersInOrder) {
    const Value answer = offers(velto(kDoc), R"([ [ [ "content", 0 ], "content" ] ])");
    Names keys;
    // The keys are gathered in the order the answer holds them instead of being looked up one by
    // one, so a member that is added, lost or moved fails the comparison.
    for (const Value& entry : pairsOf(answer)) {
        std::string k;
        textNodeText(entry.items()[0], k);
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (Names{"at", "block", "kind", "blocks", "level", "levels", "styles", "properties", "commands"}));
    // The anchor's missing run and offset stay missing.
    EXPECT_EQ(show(member(answer, "at")), show(velto(R"([ [ "content", 0 ], "content", null, null ])")));
    EXPECT_EQ(show(member(answer, "block")), show(velto(R"([ "content", 0 ])")));
    EXPECT_EQ(symbolName(member(answer, "kind")), "paragraph");
}

// A kind is offered when the parent admits it and the check accepts the document that the change
// would make. The first two cases show the check at work, the third the parent's contract: inside
// a list no kind but list-item is left.
TEST(EditOffers, KindsByParentAndTrial) {
    struct Case {
        const char* label;
        const char* selection;
        const char* kind;
        Names blocks;
    };
    const std::vector<Case> cases{
        // Quotation's trial is refused by the check; caption is never admitted.
        {"paragraph in content", R"([ [ [ "content", 0 ], "content", 0, 1 ] ])", "paragraph",
         {"paragraph", "list", "list-item", "section"}},
        {"paragraph in a list item: the item admits any", R"([ [ [ "content", 1, "children", 0, "children", 0 ], "content", 0, 0 ] ])",
         "paragraph", {"paragraph", "list", "list-item", "section"}},
        {"the item itself: the list admits items only", R"([ [ [ "content", 1, "children", 0 ], "content" ] ])", "list-item",
         {"list-item"}},
    };
    for (const Case& c : cases) {
        // The word "quotation" does not occur in kDoc itself, so the check refuses just those
        // trial documents in which the block has been turned into one.
        const Value answer = offers(velto(kDoc), c.selection, context(), refusing("quotation"));
        EXPECT_EQ(symbolName(member(answer, "kind")), c.kind) << c.label;
        EXPECT_EQ(texts(member(answer, "blocks")), c.blocks) << c.label;
    }
}

// The level is the block's own, 0 for anything that is not a heading. The offered levels run from
// 0 to one deeper than the heading open before the block: "deep" stands under "H" and "H2", so 3
// is the highest, while "H2" itself has just "H" before it and stops at 2.
TEST(EditOffers, Levels) {
    struct Case {
        const char* label;
        const char* selection;
        std::int64_t level;
        Names levels;
    };
    const std::vector<Case> cases{
        {"before any heading: 0 and 1", R"([ [ [ "content", 0 ], "content", 0, 0 ] ])", 0, {"0", "1"}},
        {"the level 2 heading itself", R"([ [ [ "content", 2, "children", 0 ], "name", 0, 0 ] ])", 2, {"0", "1", "2"}},
        {"after a level 2 heading: 0 to 3", R"([ [ [ "content", 2, "children", 0, "children", 0 ], "content", 0, 0 ] ])", 0,
         {"0", "1", "2", "3"}},
        {"a list holds no content: only 0", R"([ [ [ "content", 1 ], "content" ] ])", 0, {"0"}},
    };
    for (const Case& c : cases) {
        const Value answer = offers(velto(kDoc), c.selection);
        EXPECT_EQ(show(member(answer, "level")), show(intNode(c.level))) << c.label;
        Names levels;
        // An integer node carries its digits as text in its second item, which is why the expected
        // levels are written as strings.
        for (const Value& l : f_de_items(member(answer, "levels"))) levels.push_back(std::string(l.items()[1].asText()));
        EXPECT_EQ(levels, c.levels) << c.label;
    }
}

// Each case lists the full set of command words in the order of the answer. A word with a second
// part, such as "merge-blocks next", is one variant of a command, and each variant is offered or
// left out by itself.
TEST(EditOffers, Commands) {
    // One row with two cells. The first claims three rows although the table has one, which gives
    // split-cell a span to undo; the second has no span, so split-cell is missing from its list.
    // Its paragraph "b" is the last text block, so there is nothing to merge with next.
    const char* table = R"({ content [ { block :paragraph, content [ "p" ] }, { block :table, children [ { block :table-row, children [
        { block :table-cell, span { columns 1, rows 3 }, children [ { block :paragraph, content [ "a" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b" ] } ] } ] } ] } ] })";
    struct Case {
        const char* label;
        const char* document;
        const char* selection;
        Names commands;
    };
    // In the case with equal flat offsets, the focus names run 1 with offset -2. The one run
    // before it, "abc", is 3 long, so the focus lies at 3 - 2 = 1, the same place as the anchor at
    // run 0, offset 1. The selection is therefore empty, and delete-text and set-link are left
    // out.
    const std::vector<Case> cases{
        {"caret in the first paragraph: no merge with a previous block", kDoc, R"([ [ [ "content", 0 ], "content", 0, 1 ] ])",
         {"insert-text", "split-block", "merge-blocks next", "toggle-list", "insert-note"}},
        {"a range in one block adds delete and link", kDoc,
         R"([ [ [ "content", 0 ], "content", 0, 1 ], [ [ "content", 0 ], "content", 0, 3 ] ])",
         {"insert-text", "delete-text", "set-link", "split-block", "merge-blocks next", "toggle-list", "insert-note"}},
        // The link refuses a selection across blocks; deleting across them works.
        {"a range across blocks", kDoc, R"([ [ [ "content", 0 ], "content", 0, 1 ], [ [ "content", 3 ], "content", 0, 2 ] ])",
         {"insert-text", "delete-text", "split-block", "merge-blocks next", "toggle-list", "insert-note"}},
        {"equal flat offsets are collapsed", kDoc, R"([ [ [ "content", 0 ], "content", 0, 1 ], [ [ "content", 0 ], "content", 1, -2 ] ])",
         {"insert-text", "split-block", "merge-blocks next", "toggle-list", "insert-note"}},
        {"in a list item", kDoc, R"([ [ [ "content", 1, "children", 0, "children", 0 ], "content", 0, 1 ] ])",
         {"insert-text", "split-block", "merge-blocks previous", "merge-blocks next", "toggle-list", "insert-list-item", "insert-note"}},
        // The span reaches rows that do not exist: split-cell passes over them.
        {"in a spanned cell", table, R"([ [ [ "content", 1, "children", 0, "children", 0, "children", 0 ], "content", 0, 1 ] ])",
         {"insert-text", "split-block", "merge-blocks previous", "merge-blocks next", "toggle-list", "insert-table-row",
          "insert-table-column", "merge-cells columns", "merge-cells rows", "split-cell", "insert-note"}},
        {"in a cell without span, the last text block", table,
         R"([ [ [ "content", 1, "children", 0, "children", 1, "children", 0 ], "content", 0, 1 ] ])",
         {"insert-text", "split-block", "merge-blocks previous", "toggle-list", "insert-table-row",
          "insert-table-column", "merge-cells columns", "merge-cells rows", "insert-note"}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(member(offers(velto(c.document), c.selection), "commands")), c.commands) << c.label;
}

TEST(EditOffers, FirstFreeNoteName) {
    // The trial's note name shows through the check: one that refuses "note-2" leaves insert-note out.
    const char* taken = R"({ notes { note { doc "n", children [ ] }, note-1 { doc "n", children [ ] } },
        content [ { block :paragraph, content [ "p" ] } ] })";
    // With "note" alone in use the trial takes "note-1", which passes the same check.
    const char* once = R"({ notes { note { doc "n", children [ ] } }, content [ { block :paragraph, content [ "p" ] } ] })";
    // Tells whether insert-note is offered at the start of the first paragraph. The answer never
    // states the trial's name, so refusing one name is the way to find out which was chosen.
    auto noted = [](const char* doc) {
        const Names commands = texts(member(offers(velto(doc), R"([ [ [ "content", 0 ], "content", 0, 0 ] ])", context(),
                                                   refusing("note-2")),
                                            "commands"));
        return std::find(commands.begin(), commands.end(), "insert-note") != commands.end();
    };
    EXPECT_FALSE(noted(taken));
    EXPECT_TRUE(noted(once));
}

// A style with applies-to :both is listed for blocks and for text. Style d gives "both" as text
// instead of a symbol and e is a number instead of a map: neither is listed, and neither stops the
// request.
TEST(EditOffers, Styles) {
    const Value answer = offers(velto(R"({ styles { a { applies-to :both }, b { applies-to :block }, c { applies-to :text },
        d { applies-to "both" }, e 5 }, content [ { block :paragraph, content [ "p" ] } ] })"),
                                R"([ [ [ "content", 0 ] ] ])");
    EXPECT_EQ(texts(f_de_get(member(answer, "styles"), "block")), (Names{"a", "b"}));
    EXPECT_EQ(texts(f_de_get(member(answer, "styles"), "text")), (Names{"a", "c"}));
}

TEST(EditOffers, PropertiesFromTheClaimedLect) {
    // The rows try patterns that match the block and ones that do not. "**.format" reaches the
    // first paragraph, so size is refused; "content[7].format" does not, so family stays. For
    // weight both restricts rows match, and the later one replaces [ 400 ] with [ 700 ]. The
    // family row has a state but no allowed list, so the enum from the tables stands.
    const char* lect = R"(, lect @lect/mine { refuses [ { at "**.format", keys [ :size, "colour" ] }, { at "content[7].format", keys [ :family ] } ],
        restricts [ { at "**.format.weight", allowed [ 400 ] }, { at "content[0].content[0].format.weight", allowed [ 700 ] },
                    { at "**.format.family", state :checked } ] })";
    // The lect's rows take effect when the document names it among its targets and the context
    // carries it. The two documents differ in that target alone.
    const char* claiming = R"({ targets [ -> @lect/mine ], content [ { block :paragraph, content [ "p" ] } ] })";
    const char* notClaiming = R"({ targets [ -> @lect/other ], content [ { block :paragraph, content [ "p" ] } ] })";
    const std::string withLect = context(lect);
    const Value claimed = member(offers(velto(claiming), R"([ [ [ "content", 0 ] ] ])", withLect), "properties");
    // size is refused; the later restricts row for weight wins; family keeps its rule's enum.
    EXPECT_EQ(show(claimed), show(velto(R"([ { property :weight, covers :text, kind :number, values [ 700 ] },
        { property :family, covers :text, kind :symbol, values [ :serif, :sans ] } ])")));
    // The unrestricted answer, straight from the property table. It is expected twice: when the
    // document targets another lect, and when it targets @lect/mine but the context has no lect.
    // Size has no rule in the table and so no values member.
    const char* every = R"([ { property :weight, covers :text, kind :number, values [ 400, 700 ] },
        { property :size, covers :both, kind :length }, { property :family, covers :text, kind :symbol, values [ :serif, :sans ] } ])";
    EXPECT_EQ(show(member(offers(velto(notClaiming), R"([ [ [ "content", 0 ] ] ])", withLect), "properties")), show(velto(every)));
    EXPECT_EQ(show(member(offers(velto(claiming), R"([ [ [ "content", 0 ] ] ])"), "properties")), show(velto(every)));
    // A matching refuses row without a keys sequence stops the request.
    EXPECT_EQ(errorOf([&] { offers(velto(claiming), R"([ [ [ "content", 0 ] ] ])", context(R"(, lect @lect/mine { refuses [ { at "**" } ] })")); }),
              "index out of bounds");
    // A keys member that is present but not a sequence stops the request as well, with a different
    // message from the missing one.
    EXPECT_EQ(errorOf([&] {
                  offers(velto(claiming), R"([ [ [ "content", 0 ] ] ])", context(R"(, lect @lect/mine { refuses [ { at "**", keys 3 } ] })"));
              }),
              "expected list");
}

// Offers run in a worker beside edits: the same shared inputs on several threads answer alike.
TEST(EditOffers, Reentrant) {
    const Value document = velto(kDoc);
    const Value selection = velto(R"([ [ [ "content", 1, "children", 0, "children", 0 ], "content", 0, 1 ] ])");
    const Value ctx = velto(context());
    const RichDocumentCheck check = refusing("quotation");
    // The lambda holds everything by reference, so document, selection, context and check are the
    // very same objects in each thread, not copies.
    auto ask = [&] { return show(f_document_edit(Value::list({Value::text("offers"), document, selection, ctx}), check)); };
    // The reference answer is made before any thread starts, so it cannot be affected by the
    // others.
    const std::string alone = ask();
    // The vector gets its full size up front. Each worker then writes to its own element and
    // nothing reallocates, so no lock is needed around the answers.
    std::vector<std::string> answers(4);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The index is captured by value because the loop goes on changing i while the worker
        // runs; by reference, workers could write to the wrong slot. Each asks five times to
        // overlap with the others and keeps its last answer.
        workers.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) answers[i] = ask();
        });
    }
    // All workers must be joined before the answers are read, and before the locals they refer to
    // go out of scope.
    for (std::thread& t : workers) t.join();
    for (const std::string& a : answers) EXPECT_EQ(a, alone);
}

// Malformed requests end in an error instead of an answer with fewer offers. That differs from a
// trial which the check refuses, where just the one offer is dropped.
TEST(EditOffers, Stops) {
    EXPECT_EQ(errorOf([] { offers(velto(kDoc), "[ ]"); }), "document-edit: a selection is [anchor, focus]");
    // A trial that stops stops the whole request: typing at a block that is not there.
    EXPECT_EQ(errorOf([] { offers(velto(kDoc), R"([ [ [ "content", 9 ], "content", 0, 0 ] ])"); }),
              "document-edit: an index past the end");
    EXPECT_EQ(errorOf([] { offers(velto(kDoc), R"([ [ [ 1.5 ] ] ])"); }), "document-edit: a path holds keys and indices");
}

// The trial payloads as the editor sends them, for each command word.
List payloadFor(const std::string& word, const Value& answer, const Value& selection, const Value& document) {
    const Value at = member(answer, "at");
    const Position anchor = f_de_position(at);
    // The anchor may lack its run and offset, as with [ path, "content", null, null ]. Commands
    // that act at a point get 0 for each missing part, so this becomes run 0, offset 0.
    const Value written = f_de_position_node(f_de_pos(anchor.path, anchor.key, anchor.runOr0(), anchor.offsetOr0()));
    const List items = f_de_items(selection);
    // A selection of one position has no focus of its own; the anchor then serves as both ends.
    const Value focus = items.size() > 1 ? items[1] : at;
    // Enclosing blocks are looked up in the expanded form of the document, the same form from
    // which the random test below draws its paths.
    const Value longDocument = rich_document::f_rs_expand(document, 0);
    // Gives the position of the nearest block of one of the kinds around the anchor, with run and
    // offset left missing. The result of the search is dereferenced unchecked, so this may be
    // called just for commands that are offered inside such a block, for example insert-table-row
    // inside a table.
    auto holder = [&](std::initializer_list<std::string_view> kinds) {
        return f_de_position_node(f_de_pos(*f_de_enclosing(longDocument, anchor.path, kinds), "content", std::nullopt, std::nullopt));
    };
    auto p = [](std::string_view k, Value v) { return node::pair(textNode(k), std::move(v)); };
    if (word == "insert-text") return {p("at", written), p("text", textNode("x"))};
    if (word == "delete-text") return {p("from", written), p("to", focus)};
    if (word == "set-link") return {p("from", written), p("to", focus), p("destination", textNode(kTrialUrl))};
    if (word == "merge-blocks previous") return {p("at", written), p("direction", symbolNode("previous"))};
    if (word == "merge-blocks next") return {p("at", written), p("direction", symbolNode("next"))};
    if (word == "insert-list-item") return {p("at", holder({"list"}))};
    if (word == "insert-table-row" || word == "insert-table-column") return {p("at", holder({"table"}))};
    if (word == "merge-cells columns") return {p("at", holder({"table-cell", "table-header"})), p("columns", intNode(2))};
    if (word == "merge-cells rows") return {p("at", holder({"table-cell", "table-header"})), p("rows", intNode(2))};
    if (word == "split-cell") return {p("at", holder({"table-cell", "table-header"}))};
    if (word == "insert-note") {
        // Repeats the naming rule of the trial: "note" first, then "note-1", "note-2" and so on
        // until one is free. In a document that already has "note", the payload asks for "note-1".
        const Value notes = f_de_get(document, "notes");
        std::string name = "note";
        for (int i = 1; f_de_has(notes, name); ++i) name = "note-" + std::to_string(i);
        return {p("at", written), p("name", textNode(name))};
    }
    // The remaining words, such as split-block and toggle-list, need no more than the position.
    return {p("at", written)};
}

// Draws 25 selections for each document, asks for the offers, and applies each offered kind, level
// and command as a real edit under the same check. An offer that the editor then refuses fails the
// test. When a command gains a new required member, payloadFor has to supply it.
TEST(EditOffers, WhatIsOfferedIsAccepted) {
    // Each document with a check that refuses what its trials may make (a quotation, a section).
    const std::pair<const char*, const char*> documents[] = {
        {kDoc, "quotation"},
        {R"({ notes { note { doc "n", children [ { block :paragraph, content [ "n" ] } ] } }, content [
            { block :quotation, source [ "q" ], children [ { block :paragraph, content [ "in", { kind :link, to "u" }, "q" ] } ] },
            { block :table, children [ { block :table-row, children [
                { block :table-cell, span { columns 2, rows 2 }, children [ { block :paragraph, content [ "a" ] } ] },
                { block :table-header, scope :column, children [ { block :paragraph, content [ "h" ] } ] } ] },
              { block :table-row, children [ { block :table-cell, children [ { block :paragraph, content [ "c" ] } ] } ] } ] },
            { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "x" ] } ] },
                                      { block :list-item, children [ { block :paragraph, content [ "y" ] } ] } ] } ] })",
         "\"section\""},
    };
    const std::string ctx = context();
    std::string fresh = R"({ fresh [ )";
    // Makes the names "f0" to "f63". The bracket stays open here and is closed where the list is
    // spliced into the context.
    for (int i = 0; i < 64; ++i) fresh += (i ? ", \"f" : "\"f") + std::to_string(i) + "\"";
    std::string applyContext = ctx;
    // Replaces the last closing brace of the context with the fresh list and a new brace. The
    // substring starts at '[', which drops the "{ fresh " in front. Offers are asked with the
    // plain context; the names go to the applied edits alone.
    applyContext.replace(applyContext.rfind('}'), 1, ", fresh " + fresh.substr(fresh.find('[')) + " ] }");
    // A fixed seed gives the same stream of numbers on each run, so a failure can be repeated.
    std::mt19937 rng(116);
    int checked = 0;
    for (const auto& [text, word] : documents) {
        const Value document = velto(text);
        const RichDocumentCheck check = refusing(word);
        std::vector<BlockEntry> blocks = f_de_content_blocks(rich_document::f_rs_expand(document, 0));
        for (int round = 0; round < 25; ++round) {
            const BlockEntry& a = blocks[rng() % blocks.size()];
            // About one round in three draws the focus block anew, which may give a range across
            // blocks; the other rounds keep both ends in one block.
            const BlockEntry& b = rng() % 3 == 0 ? blocks[rng() % blocks.size()] : a;
            // Kinds without a key for runs, such as a list, still need some key in the position,
            // and "content" stands in for it.
            const std::string key = f_de_runs_key_of(a.kind).empty() ? "content" : f_de_runs_key_of(a.kind);
            const std::string keyB = f_de_runs_key_of(b.kind).empty() ? "content" : f_de_runs_key_of(b.kind);
            // Run and offset are drawn from 0 to 2 without looking at the block, so some lie past
            // its text, for example offset 2 in the one-letter "a". The focus may also come before
            // the anchor.
            const Value selection = node::seq({f_de_position_node(f_de_pos(a.path, key, rng() % 3, rng() % 3)),
                                               f_de_position_node(f_de_pos(b.path, keyB, rng() % 3, rng() % 3))});
            const Value answer = f_document_edit(Value::list({Value::text("offers"), document, selection, velto(ctx)}),
                                                 check);
            std::vector<std::pair<std::string, List>> tries;
            for (const Value& k : f_de_items(member(answer, "blocks")))
                tries.push_back({"set-block", {node::pair(textNode("at"), member(answer, "at")), node::pair(textNode("block"), k)}});
            for (const Value& l : f_de_items(member(answer, "levels")))
                tries.push_back({"set-heading-level", {node::pair(textNode("at"), member(answer, "at")), node::pair(textNode("level"), l)}});
            for (const std::string& word : texts(member(answer, "commands"))) {
                // The command name ends at the first space: "merge-blocks next" is sent as
                // "merge-blocks". The whole word still goes to payloadFor, which turns the second
                // part into the direction or the count.
                const std::string name = word.substr(0, word.find(' '));
                tries.push_back({name, payloadFor(word, answer, selection, document)});
            }
            for (auto& [name, payload] : tries) {
                const Value cmd = node::seq({textNode(name), node::map(payload)});
                // Each try starts from the original document, not from the result of the one
                // before, because the offers were made for that state.
                const Value applied = apply(document, cmd, applyContext, check);
                EXPECT_FALSE(f_de_has(applied, "refused")) << name << " " << show(selection) << "\n" << show(applied);
                ++checked;
            }
        }
    }
    // Guards against passing with nothing tested. Two documents of 25 rounds make 50 selections,
    // so more than four offers per selection are needed on average.
    EXPECT_GT(checked, 200);
}

}  // namespace
}  // namespace programs::edit::testing
