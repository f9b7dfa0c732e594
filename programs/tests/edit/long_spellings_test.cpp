// The long spellings a request reuses between its commands: the same structure and the same
// failures as expanding from scratch, and sequences of commands answered as one by one.

#include <random>

#include "edit_fixture.hpp"
#include "programs/rich_document/checks.hpp"

namespace programs::edit::testing {
namespace {

// The expansion from scratch, or its failure as "error: <message>".
std::string scratch(const Value& document) {
    try {
        return show(rich_document::f_rs_expand(document, 0));
    } catch (const ArgumentError& e) {
        return "error: " + e.message();
    }
}

std::string reusing(LongSpellings& spellings, const Value& document, Value* out = nullptr) {
    try {
        const Value made = spellings.expand(document);
        if (out) *out = made;
        return show(made);
    } catch (const ArgumentError& e) {
        return "error: " + e.message();
    }
}

const char* kCorpus[] = {
    R"({ content [ { block :paragraph, content [ "a", { kind :link, content [ "b" ] } ] } ] })",
    R"({ content [ { block :list, children [ "i", [ "j", { kind :emphasis, content [ "k" ] } ],
        { block :list-item, content [ "l" ] }, { block :list-item, children [ { block :paragraph, content [ "m" ] } ] } ] } ] })",
    R"({ content [ { block :table, children [ { block :table-row, children [ "c", [ "d" ],
        { block :table-header, content [ "h" ] } ] } ] } ] })",
    R"({ content [ @p { block :definition, content [ "t" ] }, @q [ "x" ], { block :quote, children [
        { block :list, children [ @r "n" ] } ] } ], notes { n { children [ { block :paragraph, content [ "o" ] } ] } } })",
    R"({ content [ { block :list-item, content [ "a" ], children [ ] } ] })",
    R"({ content [ { block :list-item } ] })",
    R"({ content [ { block :list, children "not a sequence" } ] })",
};

TEST(LongSpellings, AnExpansionIsTheScratchOneAndIsReusedWhole) {
    // The usual bound, nothing kept past each expansion, and a bound met in the middle of a document.
    for (const std::size_t limit : {LongSpellings::kKeptItemLimit, std::size_t{0}, std::size_t{8}}) {
        for (const char* text : kCorpus) {
            const Value document = velto(text);
            LongSpellings spellings(limit);
            Value first;
            ASSERT_EQ(reusing(spellings, document, &first), scratch(document)) << text;
            if (!first.isList()) continue;
            // Expanding the result again is the scratch expansion of it, and hands back the very
            // list while it is kept.
            Value again;
            EXPECT_EQ(reusing(spellings, first, &again), scratch(first)) << text;
            if (limit == LongSpellings::kKeptItemLimit) {
                EXPECT_EQ(again.identity(), first.identity()) << text;
            }
            // A document rebuilt around the expanded blocks, with a new block in the short spelling.
            const List blocks = f_de_items(f_de_get(first, "content"));
            List content(blocks.rbegin(), blocks.rend());
            content.push_back(velto(R"({ block :list, children [ "new", { block :list-item, content [ "z" ] } ] })"));
            content.push_back(blocks.front());
            const Value rebuilt = f_de_set(f_pg_unwrap(first), "content", node::seq(std::move(content)));
            EXPECT_EQ(reusing(spellings, rebuilt), scratch(rebuilt)) << text;
            EXPECT_EQ(reusing(spellings, first), scratch(first)) << text;
        }
    }
}

// A node written with items past its own (no reader writes one, a host may) comes back without
// them, as from scratch, though nothing else in it changes.
TEST(LongSpellings, ItemsPastANodesOwnAreDroppedAsFromScratch) {
    const auto extra = [](const Value& n) {
        List items = n.items();
        items.push_back(node::text("extra"));
        return Value::list(std::move(items));
    };
    const auto document = [](const Value& block) {
        return f_de_set(velto(R"({ block :document, content [ ] })"), "content", node::seq({block}));
    };
    const Value paragraph = velto(R"({ block :paragraph, content [ "a" ] })");
    const Value list = velto(R"({ block :list, children [ { block :list-item, children [ { block :paragraph, content [ "b" ] } ] } ] })");
    const List& entries = f_pg_unwrap(paragraph).items()[1].items();
    const List& listEntries = list.items()[1].items();
    const struct {
        const char* name;
        Value document;
    } cases[] = {
        {"a sequence", f_de_set(velto("{ block :document }"), "content", extra(node::seq({paragraph})))},
        {"a map", document(extra(paragraph))},
        {"a map's entry", document(node::map({extra(entries[0]), entries[1]}))},
        {"a tagged node", document(node::map({node::pair(entries[0].items()[0], extra(entries[0].items()[1])), entries[1]}))},
        {"a list's children", document(node::map({listEntries[0], node::pair(listEntries[1].items()[0], extra(listEntries[1].items()[1]))}))},
        {"a list's children entry", document(node::map({listEntries[0], extra(listEntries[1])}))},
    };
    for (const auto& c : cases) {
        LongSpellings spellings;
        EXPECT_NE(show(c.document), scratch(c.document)) << c.name;
        EXPECT_EQ(reusing(spellings, c.document), scratch(c.document)) << c.name;
    }
}

// A holder's :content becomes :children holding a paragraph, one level deeper than the content
// was: expanding an expansion again reaches one level further, and the limit must be met there.
// Plain paragraphs, bare or under a layer holding their identifier alone, are passed over
// unwalked; they too must meet the limit where a walk would.
TEST(LongSpellings, TheDepthLimitIsMetWhereAScratchExpansionMeetsIt) {
    const char* bottoms[] = {
        R"({ block :list-item, content [ "deep" ] })",
        R"([ { block :paragraph, content [ "plain" ] } ])",
        R"([ { content [ "plain", "two" ], block :paragraph } ])",
        R"([ @p { block :paragraph, content [ "identified" ] } ])",
        R"([ { block :paragraph, content [ "a" ] }, @q { block :paragraph, content [ "b" ] } ])",
    };
    for (const char* bottom : bottoms) {
        for (int wrapping = 246; wrapping <= 256; ++wrapping) {
            Value nested = velto(bottom);
            for (int i = 0; i < wrapping; ++i) nested = node::seq({nested});
            LongSpellings spellings;
            Value first;
            const std::string once = reusing(spellings, nested, &first);
            ASSERT_EQ(once, scratch(nested)) << bottom << " " << wrapping;
            if (!first.isList()) continue;
            EXPECT_EQ(reusing(spellings, first), scratch(first)) << bottom << " " << wrapping;
            // Under one more sequence the reused list stands one level deeper.
            const Value deeper = node::seq({first});
            EXPECT_EQ(reusing(spellings, deeper), scratch(deeper)) << bottom << " " << wrapping;
        }
    }
}

Value drawnCommand(std::mt19937& rng);

// One block drawn for a note: the spellings a note holds, short and long, bare and identified.
std::string drawnBlock(std::mt19937& rng, int n) {
    const std::string t = "\"t" + std::to_string(n) + "\"";
    switch (rng() % 10) {
        case 0:
        case 1: return "{ block :paragraph, content [ " + t + " ] }";
        case 2: return "{ content [ " + t + ", \"u\" ], block :paragraph }";
        case 3: return "@i" + std::to_string(n) + " { block :paragraph, content [ " + t + " ] }";
        case 4: return "{ block :paragraph, content [ " + t + ", { kind :emphasis, content [ \"e\" ] } ] }";
        case 5: return "{ block :list, children [ " + t + ", [ \"j\" ], { block :list-item, content [ \"k\" ] } ] }";
        case 6: return "{ block :quote, children [ { block :paragraph, content [ " + t + " ] }, @q" + std::to_string(n) +
                       " { block :paragraph, content [ \"q\" ] } ] }";
        case 7: return "{ block :table, children [ { block :table-row, children [ " + t + ", { block :table-cell, content [ \"c\" ] } ] } ] }";
        case 8: return "{ block :paragraph, content [ " + t + " ], extra 1 }";
        default: return "{ block :heading, level 1, content [ " + t + " ] }";
    }
}

Value drawnNote(std::mt19937& rng, int blocks) {
    std::string text = "{ block :document, content [ ";
    for (int i = 0; i < blocks; ++i) text += (i ? ", " : "") + drawnBlock(rng, i);
    return velto(text + " ] }");
}

// After every step of drawn edits (each applied alone, as the editor's keys send them), the
// reused expansion is the scratch one: the same structure or the same failure, and the very
// document given back exactly when the scratch expansion gives it back.
TEST(LongSpellings, EveryExpansionAfterDrawnEditsIsTheScratchOne) {
    std::mt19937 rng(98);
    int kept = 0;
    int steps = 0;
    for (int round = 0; round < 40; ++round) {
        Value document = drawnNote(rng, 3 + static_cast<int>(rng() % 6));
        LongSpellings spellings(round % 3 == 0 ? std::size_t{16} : LongSpellings::kKeptItemLimit);
        Env env = f_de_env(velto(R"({ fresh [ "f1", "f2", "f3", "f4" ] })"), passingCheck());
        for (int step = 0; step < 12; ++step) {
            Value made;
            ASSERT_EQ(reusing(spellings, document, &made), scratch(document)) << round << " " << step;
            if (made.isList()) {
                const bool same = made.identity() == document.identity();
                EXPECT_EQ(same, rich_document::f_rs_expand(document, 0).identity() == document.identity()) << round << " " << step;
                kept += same;
            }
            ++steps;
            try {
                const Result r = f_de_one(env, document, drawnCommand(rng));
                if (!r.refused) document = r.document;
            } catch (const ArgumentError&) {
            }
        }
    }
    // Most steps meet a document already in the long spelling, given back as it is.
    EXPECT_GT(kept, steps / 2) << kept << " of " << steps;
}

// The answer of a sequence of commands as each command expanded from scratch gives it.
Value oneByOne(const Value& document, const List& commands, const Value& context, const RichDocumentCheck& check) {
    Env env = f_de_env(context, check);
    Value running = document;
    Selection kept;
    for (const Value& command : commands) {
        Result r = f_de_one(env, running, command);
        if (r.refused) return f_de_answer(env, r, document);
        running = r.document;
        if (!r.selection.empty()) kept = r.selection;
    }
    return f_de_answer(env, f_de_gated(env, document, f_de_done(running, kept, node::null())), document);
}

std::string at(std::int64_t block, std::int64_t offset) {
    return "[ [ \"content\", " + std::to_string(block) + " ], \"content\", 0, " + std::to_string(offset) + " ]";
}

// A command drawn over a note of a few blocks; some of them refuse or stop, as typing can.
Value drawnCommand(std::mt19937& rng) {
    const auto pick = [&](int n) { return static_cast<std::int64_t>(rng() % static_cast<unsigned>(n)); };
    const std::int64_t b = pick(5), o = pick(4);
    switch (pick(9)) {
        case 0: return command("insert-text", "{ at " + at(b, o) + ", text \"x\" }");
        case 1: return command("delete-text", "{ from " + at(b, 0) + ", to " + at(b, o) + " }");
        case 2: return command("split-block", "{ at " + at(b, o) + " }");
        case 3: return command("merge-blocks", "{ at " + at(b, 0) + " }");
        case 4: return command("remove-block", "{ at " + at(b, 0) + " }");
        case 5:
            return command("insert-block", "{ at " + at(b, 0) +
                                               ", block { block :list, children [ \"i\", { block :list-item, content [ \"j\" ] } ] } }");
        case 6: return command("move-block", "{ from " + at(b, 0) + ", to " + at(pick(5), 0) + " }");
        case 7: return command("toggle-list", "{ at " + at(b, 0) + " }");
        default: return command("set-heading-level", "{ at " + at(b, 0) + ", level " + std::to_string(pick(3)) + " }");
    }
}

TEST(LongSpellings, DrawnCommandSequencesAnswerAsOneByOne) {
    const Value document = velto(R"({ block :document, content [ { block :paragraph, content [ "abcd" ] },
        { block :paragraph, content [ "efgh" ] }, { block :list, children [ "ij", "kl" ] },
        { block :table, children [ { block :table-row, children [ "m", { block :table-cell, content [ "n" ] } ] } ] },
        { block :paragraph, content [ "op" ] } ] })");
    const RichDocumentCheck realCheck = [](const Value& d, const Value& c) { return rich_document::f_pg_rich_document(d, c); };
    const Value contexts[] = {velto("{ }"), velto(R"({ fresh [ "f1", "f2", "f3", "f4", "f5", "f6" ] })")};
    std::mt19937 rng(2116);
    int answered = 0;
    for (int round = 0; round < 160; ++round) {
        List commands;
        const int n = 2 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) commands.push_back(drawnCommand(rng));
        const Value& context = contexts[round % 2];
        const RichDocumentCheck& check = round % 4 < 2 ? passingCheck() : realCheck;
        const Value request = Value::list({Value::text("apply-all"), document, node::seq(commands), context});
        const std::string expected = answerOrError([&] { return oneByOne(document, commands, context, check); });
        EXPECT_EQ(answerOrError([&] { return f_document_edit(request, check); }), expected) << round;
        if (expected.find("refused") == std::string::npos && expected.rfind("error", 0) != 0) ++answered;
    }
    // Enough of the drawn sequences get through to compare documents, not only refusals.
    EXPECT_GT(answered, 20) << answered;
}

std::string removeAt(const std::string& path) {
    return "{ at [ [ " + path + " ], \"content\", 0, 0 ] }";
}

// Batches of removals, the way a deletion across blocks sends them, read the document each
// command leaves as it is; mixed with other commands, refusals and failures they answer as each
// command expanded from scratch.
TEST(LongSpellings, RemovalBatchesAnswerAsOneByOne) {
    const Value document = velto(R"({ block :document, content [ { block :paragraph, content [ "abcd" ] },
        { block :paragraph, content [ "ef", { kind :emphasis, content [ "gh" ] } ] },
        { block :list, children [ "ij", [ "kl" ], { block :list-item, content [ "mn" ] },
            { block :list-item, children [ { block :paragraph, content [ "op" ] }, { block :list, children [ "q", "r" ] } ] } ] },
        { block :table, children [ { block :table-row, children [ "s", { block :table-cell, content [ "t" ] } ] },
            { block :table-row, children [ "u", "v" ] } ] },
        @w { block :quote, children [ { block :paragraph, content [ "x" ] }, { block :paragraph, content [ "y" ] } ] },
        { block :paragraph, content [ "z" ] } ] })");
    const auto removals = [](std::initializer_list<const char*> paths) {
        List out;
        for (const char* p : paths) out.push_back(command("remove-block", removeAt(p)));
        return out;
    };
    const auto with = [](List batch, std::size_t at, const Value& c) {
        batch.insert(batch.begin() + static_cast<std::ptrdiff_t>(at), c);
        return batch;
    };
    const Value shortList = command("insert-block", "{ at " + at(1, 0) +
                                                        ", block { block :list, children [ \"new\", [ \"w\" ] ] } }");
    const Value typing = command("insert-text", "{ at " + at(0, 1) + ", text \"T\" }");
    const Value refusedMerge = command("merge-blocks", "{ at " + at(0, 0) + " }");
    const Value noBlock = command("insert-text", "{ at " + at(40, 0) + ", text \"T\" }");
    const List tail = removals({"\"content\", 4", "\"content\", 3", "\"content\", 2", "\"content\", 1"});
    const struct {
        const char* name;
        List commands;
    } cases[] = {
        {"from the end down, as a deletion sends them", tail},
        {"the first block again and again", removals({"\"content\", 0", "\"content\", 0", "\"content\", 0", "\"content\", 0"})},
        {"the last block first", removals({"\"content\", 5", "\"content\", 0", "\"content\", 3"})},
        {"middle blocks", removals({"\"content\", 3", "\"content\", 2", "\"content\", 2"})},
        {"inside a list, widened items and nested lists",
         removals({"\"content\", 2, \"children\", 3, \"children\", 1, \"children\", 0", "\"content\", 2, \"children\", 3, \"children\", 0",
                   "\"content\", 2, \"children\", 1", "\"content\", 2, \"children\", 0"})},
        {"rows and cells of a table",
         removals({"\"content\", 3, \"children\", 0, \"children\", 1", "\"content\", 3, \"children\", 1", "\"content\", 3, \"children\", 0"})},
        {"inside an annotated block", removals({"\"content\", 4, \"children\", 1", "\"content\", 4, \"children\", 0", "\"content\", 4"})},
        {"runs of a paragraph", removals({"\"content\", 1, \"content\", 1", "\"content\", 1, \"content\", 0", "\"content\", 1"})},
        {"past the end", removals({"\"content\", 9", "\"content\", 0", "\"content\", 9"})},
        {"a block in the short spelling inserted mid-batch", with(with(tail, 1, shortList), 3, shortList)},
        {"typing between removals", with(with(tail, 2, typing), 0, typing)},
        {"a refusal mid-batch", with(tail, 2, refusedMerge)},
        {"a refusal after the last removal", with(tail, 4, noBlock)},
        {"a removal that stops the request", with(tail, 2, command("remove-block", removeAt("\"title\", 0")))},
        {"a removal without :at inside a run", with(tail, 2, command("remove-block", "{ }"))},
        {"removals from what is not a list", removals({"\"content\", 0", "\"title\", 0", "\"title\", 1"})},
        {"every block, then one more", removals({"\"content\", 5", "\"content\", 4", "\"content\", 3", "\"content\", 2",
                                                "\"content\", 1", "\"content\", 0", "\"content\", 0"})},
    };
    const RichDocumentCheck realCheck = [](const Value& d, const Value& c) { return rich_document::f_pg_rich_document(d, c); };
    for (const auto& c : cases) {
        for (const RichDocumentCheck* check : {&passingCheck(), &realCheck}) {
            const Value context = velto(R"({ fresh [ "f1", "f2", "f3" ] })");
            const Value request = Value::list({Value::text("apply-all"), document, node::seq(c.commands), context});
            EXPECT_EQ(answerOrError([&] { return f_document_edit(request, *check); }),
                      answerOrError([&] { return oneByOne(document, c.commands, context, *check); }))
                << c.name;
        }
    }
}

// A removal written as the editor writes it: the steps and the key as bare nodes, no run and no
// offset; parts of it given to write another form.
Value editorRemoval(List steps, Value key = node::text("content"), List tail = {node::null(), node::null()}) {
    List position{node::seq(std::move(steps)), std::move(key)};
    position.insert(position.end(), tail.begin(), tail.end());
    return node::seq({node::text("remove-block"), node::map({node::pair(node::text("at"), node::seq(std::move(position)))})});
}

Value index(std::string_view digits) { return Value::list({Value::text("int"), Value::text(digits)}); }

// Removals as the editor writes them are read in place; every other way of writing one is read
// as a command alone reads it, and answers so, in a batch of removals written the editor's way.
TEST(LongSpellings, RemovalsWrittenAnyWayAnswerInABatchAsOneByOne) {
    const Value document = velto(R"({ block :document, content [ { block :paragraph, content [ "a" ] },
        { block :paragraph, content [ "b" ] }, { block :list, children [ "c", "d", "e" ] },
        { block :paragraph, content [ "f" ] }, { block :paragraph, content [ "g" ] }, { block :paragraph, content [ "h" ] } ] })");
    const auto at = [](std::int64_t i) { return editorRemoval({node::text("content"), node::integer(std::to_string(i))}); };
    const Value content = node::text("content");
    const Value ann = velto(R"(@s "content")");
    const struct {
        const char* name;
        Value removal;
    } odd[] = {
        {"the editor's own", at(3)},
        {"in a list", editorRemoval({content, index("2"), node::text("children"), index("1")})},
        {"with run and offset", editorRemoval({content, index("3")}, content, {node::integer("0"), node::integer("0")})},
        {"with a run alone", editorRemoval({content, index("3")}, content, {node::integer("1")})},
        {"with no key", editorRemoval({content, index("3")}, content, {})},
        {"with only the path", [&] {
             List position{node::seq({content, index("3")})};
             return node::seq({node::text("remove-block"), node::map({node::pair(node::text("at"), node::seq(position))})});
         }()},
        {"with a fifth item", editorRemoval({content, index("3")}, content, {node::null(), node::null(), node::null()})},
        {"with a key that is no text", editorRemoval({content, index("3")}, node::integer("4"))},
        {"an index written 03", editorRemoval({content, index("03")})},
        {"an index written -1", editorRemoval({content, index("-1")})},
        {"an index written +1", editorRemoval({content, index("+1")})},
        {"an index of 16 digits", editorRemoval({content, index("1000000000000000")})},
        {"an index of 15 digits", editorRemoval({content, index("100000000000000")})},
        {"an index that is a text", editorRemoval({content, node::text("3")})},
        {"an index that is no number", editorRemoval({content, index("x")})},
        {"a step under an annotation", editorRemoval({ann, index("3")})},
        {"a step of three items", editorRemoval({Value::list({Value::text("text"), Value::text("content"), Value::text("x")}), index("3")})},
        {"a key step that is no list", editorRemoval({Value::text("content"), index("3")})},
        {"a path ending in a key", editorRemoval({content, index("3"), node::text("children")})},
        {"an empty path", editorRemoval({})},
        {"from another holder", editorRemoval({node::text("title"), index("0")})},
        {"an annotated payload", command("remove-block", R"(@p { at [ [ "content", 3 ], "content", 0, 0 ] })")},
        {"an annotated command", velto(R"(@c [ "remove-block", { at [ [ "content", 3 ], "content", 0, 0 ] } ])")},
        {"another command written so", [&] {
             Value split = at(3);
             List items = split.items()[1].items();
             items[0] = node::text("split-block");
             return node::seq(std::move(items));
         }()},
        {"named by a symbol", velto(R"([ :remove-block, { at [ [ "content", 3 ], "content", 0, 0 ] } ])")},
        {"without a payload", command("remove-block")},
        {"at twice", [&] {
             const Value first = f_de_get(f_de_items(at(3))[1], "at");
             const Value second = f_de_get(f_de_items(at(1))[1], "at");
             return node::seq({node::text("remove-block"),
                               node::map({node::pair(node::text("at"), first), node::pair(node::text("at"), second)})});
         }()},
    };
    const RichDocumentCheck realCheck = [](const Value& d, const Value& c) { return rich_document::f_pg_rich_document(d, c); };
    for (const auto& c : odd) {
        // The odd removal first, between, and last in a batch of the editor's own.
        const List batches[] = {{c.removal, at(5), at(4), at(2)}, {at(5), at(4), c.removal, at(1), at(0)}, {at(5), at(4), c.removal}};
        for (const List& commands : batches) {
            for (const RichDocumentCheck* check : {&passingCheck(), &realCheck}) {
                const Value request = Value::list({Value::text("apply-all"), document, node::seq(commands), velto("{ }")});
                EXPECT_EQ(answerOrError([&] { return f_document_edit(request, *check); }),
                          answerOrError([&] { return oneByOne(document, commands, velto("{ }"), *check); }))
                    << c.name;
            }
        }
    }
}

// A long spelling deeper than the first expansion fails the next command's expansion at the
// depth limit; a removal that leaves it that deep must fail there too, one that takes the deep
// part away must not.
TEST(LongSpellings, RemovalBatchesMeetTheDepthLimitAsOneByOne) {
    int failedLater = 0;
    for (const int wrapping : {248, 249, 250, 251, 252, 253}) {
        Value nested = velto(R"({ block :list-item, content [ "deep" ] })");
        for (int i = 0; i < wrapping; ++i) nested = node::seq({nested});
        const Value document = f_de_set(velto(R"({ block :document, content [ ] })"), "content",
                                        node::seq({velto(R"({ block :paragraph, content [ "a" ] })"), nested,
                                                   velto(R"({ block :paragraph, content [ "b" ] })")}));
        // The deep block taken out by the second removal, by the first, by neither.
        const List batches[] = {
            {command("remove-block", removeAt("\"content\", 0")), command("remove-block", removeAt("\"content\", 0"))},
            {command("remove-block", removeAt("\"content\", 1")), command("remove-block", removeAt("\"content\", 0"))},
            {command("remove-block", removeAt("\"content\", 2")), command("remove-block", removeAt("\"content\", 0"))},
        };
        for (const List& commands : batches) {
            const Value request = Value::list({Value::text("apply-all"), document, node::seq(commands), velto("{ }")});
            const std::string expected = answerOrError([&] { return oneByOne(document, commands, velto("{ }"), passingCheck()); });
            EXPECT_EQ(answerOrError([&] { return f_document_edit(request, passingCheck()); }), expected) << wrapping;
            if (expected.find("depth limit") != std::string::npos && scratch(document).find("depth limit") == std::string::npos)
                ++failedLater;
        }
    }
    // Some documents pass the first expansion and fail only when a later command expands again.
    EXPECT_GT(failedLater, 0);
}

}  // namespace
}  // namespace programs::edit::testing
