// Edit requests, the closed command set, answers, apply-all, preparation and the result gate.

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "edit_fixture.hpp"
#include "programs/rich_document/checks.hpp"

namespace programs::edit::testing {
namespace {

// The starting document of most tests below. With kInsert it becomes "aXb", with the selection at
// offset 2.
const char* kDoc = R"({ block :document, content [ { block :paragraph, content [ "ab" ] } ] })";
const char* kInsert = R"({ at [ [ "content", 0 ], "content", 0, 1 ], text "X" })";

TEST(EditRequests, StopsOnMalformedRequests) {
    const Value doc = velto(kDoc);
    struct Case {
        const char* label;
        Value request;
        const char* message;
    };
    // These requests stop with a thrown error, unlike a command that is refused inside an answer.
    // The order of the checks shows in the first row: it has only two items, yet the message is
    // about the op, so the op is read before the items are counted. The op must be a bare text,
    // which is why a text node is turned down in the second row.
    const std::vector<Case> cases = {
        {"unknown op", Value::list({Value::text("edit"), doc}), "document-edit: the op is apply, apply-all, offers or prepare"},
        {"op not a text", Value::list({node::text("apply"), doc, doc}), "document-edit: the op is apply, apply-all, offers or prepare"},
        {"apply of two items", Value::list({Value::text("apply"), doc}), "document-edit: a request is [op, document, command, context]"},
        {"prepare alone", Value::list({Value::text("prepare")}), "document-edit: a request to prepare is [prepare, context]"},
        {"prepare with extra", Value::list({Value::text("prepare"), velto("{ }"), velto("{ }")}),
         "document-edit: a request to prepare is [prepare, context]"},
        {"prepare of a non-map", Value::list({Value::text("prepare"), velto("[ ]")}), "document-edit: a context is a map"},
        {"document not a map", request("apply", velto("[ ]"), command("insert-text", kInsert), velto("{ }")),
         "document-edit: a document is a map"},
        {"context not a map", request("apply", doc, command("insert-text", kInsert), velto("\"c\"")),
         "document-edit: a context is a map"},
        {"empty command", request("apply", doc, node::seq({}), velto("{ }")), "document-edit: a command is [name, payload]"},
        {"payload not a map", request("apply", doc, node::seq({node::text("insert-text"), node::text("x")}), velto("{ }")),
         "document-edit: a command's payload is a map"},
        {"apply-all of a map", request("apply-all", doc, velto("{ }"), velto("{ }")),
         "document-edit: apply-all takes a sequence of commands"},
        {"fresh of non-texts", request("apply", doc, command("insert-text", kInsert), velto("{ fresh [ 1 ] }")),
         "document-edit: :fresh holds identifier texts"},
        {"missing position", request("apply", doc, command("insert-text", "{ text \"a\" }"), velto("{ }")),
         "document-edit: this command needs :at"},
        {"text not a text", request("apply", doc, command("insert-text", R"({ at [ [ "content", 0 ] ], text 1 })"), velto("{ }")),
         "document-edit: :text is a text"},
    };
    for (const Case& c : cases) {
        // The check passes whatever it is given, so a message seen here comes from reading the
        // request and not from the gate.
        EXPECT_EQ(errorOf([&] { f_document_edit(c.request, passingCheck()); }), c.message) << c.label;
    }
}

TEST(EditRequests, ClosedCommandSet) {
    // The sizes are asserted, not just expected, because the loop below indexes both lists up to
    // 30. Adding a command means changing the names, the table and these numbers together, in the
    // same order.
    ASSERT_EQ(f_de_names().size(), 31u);
    EXPECT_EQ(f_de_names().front(), "insert-text");
    EXPECT_EQ(f_de_names().back(), "paste");
    ASSERT_EQ(commandTable().size(), 31u);
    for (std::size_t i = 0; i < 31; ++i) EXPECT_EQ(commandTable()[i].name, f_de_names()[i]);

    const Value doc = velto(kDoc);
    // Names are compared exactly; the closed-set check comes before the payload check.
    const Value upper = apply(doc, node::seq({node::text("Insert-Text"), node::text("bad payload")}));
    // An unknown name is a refusal, not an error. The payload here is no map and would stop a
    // known command, so the refusal also shows which check runs first.
    EXPECT_EQ(refusals(upper), std::vector<std::string>{"closed-command-set: Insert-Text is not a command"});
    // An integer is no name and reads as the empty one, hence the two spaces in the message.
    const Value unnamed = apply(doc, node::seq({node::integer("1")}));
    EXPECT_EQ(refusals(unnamed), std::vector<std::string>{"closed-command-set:  is not a command"});
    // A symbol name works like the text.
    const Value bySymbol = apply(doc, node::seq({symbolNode("insert-text"), velto(kInsert)}));
    // "X" goes in at offset 1, between "a" and "b".
    EXPECT_TRUE(sameDocument(bySymbol, R"({ block :document, content [ { block :paragraph, content [ "aXb" ] } ] })"));
    // Every name of the set has its routine.
    for (const CommandEntry& entry : commandTable()) EXPECT_NE(entry.routine, nullptr) << entry.name;
}

TEST(EditRequests, AnswerHoldsDocumentSelectionAndUsed) {
    const Value doc = velto(kDoc);
    const Value answer = apply(doc, command("insert-text", kInsert));
    // Both ends of the selection are equal: the insertion was at offset 1 and one character long,
    // so the caret stands at 2 in run 0. The answer spells the positions as nodes, with integers
    // given as text.
    EXPECT_EQ(show(member(answer, "selection")),
              show(node::seq({node::seq({node::seq({node::text("content"), node::integer("0")}), node::text("content"),
                                         node::integer("0"), node::integer("2")}),
                              node::seq({node::seq({node::text("content"), node::integer("0")}), node::text("content"),
                                         node::integer("0"), node::integer("2")})})));
    // The "used" member appears only when the context brings :fresh.
    EXPECT_FALSE(f_de_has(answer, "used"));
    EXPECT_FALSE(f_de_has(answer, "note"));
    const Value withFresh = apply(doc, command("insert-text", kInsert), R"({ fresh [ "n1" ] })");
    // Inserting text makes no block, so the count is 0 although an identifier was on offer.
    EXPECT_EQ(show(member(withFresh, "used")), show(node::integer("0")));
    // A request document under annotation layers comes back inside the same layers.
    const Value wrapped = velto(std::string("@d1 @d2 ") + kDoc);
    const Value answer2 = apply(wrapped, command("insert-text", kInsert));
    const Value got = member(answer2, "document");
    // Only the outer layer is looked at here; the next line compares what lies under the layers
    // with the answer for the bare document.
    EXPECT_EQ(identifierOf(got), "d1");
    EXPECT_TRUE(deepEqual(f_pg_unwrap(got), f_pg_unwrap(member(answer, "document"))));
    // Deeper than 16 layers the document is not a map.
    Value deep = doc;
    // Builds exactly sixteen layers, the deepest nesting that is still read as a document. A limit
    // of this kind has to be the same wherever layers are taken off.
    for (int i = 0; i < 16; ++i) deep = f_de_wrap({node::tagged("70102", node::text(std::to_string(i)))}, deep);
    EXPECT_TRUE(sameDocument(apply(deep, command("insert-text", kInsert)), R"({ block :document, content [ { block :paragraph, content [ "aXb" ] } ] })"));
    // The seventeenth layer is a plain text annotation instead of an identifier, which counts
    // towards the depth all the same.
    deep = f_de_wrap({node::text("x")}, deep);
    EXPECT_EQ(errorOf([&] { apply(deep, command("insert-text", kInsert)); }), "document-edit: a document is a map");
}

TEST(EditRequests, RemoveBlockAnswersNullSelection) {
    // The content has one block, so index 5 removes nothing. This is no refusal: the document
    // comes back unchanged and the selection is null.
    const Value answer = apply(velto(kDoc), command("remove-block", R"({ at [ [ "content", 5 ] ] })"));
    EXPECT_EQ(show(member(answer, "selection")), show(node::null()));
    EXPECT_TRUE(sameDocument(answer, kDoc));
}

TEST(EditRequests, ApplyAll) {
    const Value doc = velto(kDoc);
    // Sends the commands as one apply-all request on kDoc. The context is empty unless a test
    // passes one.
    auto all = [&](std::vector<Value> commands, std::string_view context = "{ }") {
        return f_document_edit(request("apply-all", doc, node::seq(List(commands.begin(), commands.end())), velto(context)),
                               passingCheck());
    };
    // An empty sequence of commands is allowed. It gives the document back, with a null selection
    // because no command set one.
    const Value empty = all({});
    EXPECT_TRUE(sameDocument(empty, kDoc));
    EXPECT_EQ(show(member(empty, "selection")), show(node::null()));

    // The first command succeeds and the second is refused. The answer to the whole request is
    // then that refusal, so a caller gets no half-edited document.
    const Value refusedSecond =
        all({command("insert-text", kInsert), command("set-block", R"({ at [ [ "content", 0 ] ], block :quotation })")});
    EXPECT_EQ(refusals(refusedSecond), std::vector<std::string>{"unknown-block: :quotation is not a kernel block"});

    // The kept selection is the last non-empty one.
    const Value kept = all({command("insert-text", kInsert), command("remove-block", R"({ at [ [ "content", 9 ] ] })")});
    // remove-block past the end answers a null selection, which must not overwrite the one
    // insert-text left at offset 2. Item 0 is the start of that selection.
    EXPECT_EQ(show(f_de_items(member(kept, "selection")).at(0)),
              show(node::seq({node::seq({node::text("content"), node::integer("0")}), node::text("content"),
                              node::integer("0"), node::integer("2")})));

    // Fresh identifiers are shared: two made blocks take consecutive texts, "used" counts both.
    const char* block = R"({ at [ [ "content", 9 ] ], block { block :paragraph, content [ "n" ] } })";
    // Index 9 is past the end both times, so the blocks land at 1 and 2 in the order of the
    // commands. The second command goes on from f2 instead of starting over at f1, which would
    // name two blocks alike; f3 is left over.
    const Value two = all({command("insert-block", block), command("insert-block", block)}, R"({ fresh [ "f1", "f2", "f3" ] })");
    EXPECT_EQ(show(member(two, "used")), show(node::integer("2")));
    EXPECT_TRUE(sameDocument(two, R"({ block :document, content [ { block :paragraph, content [ "ab" ] },
        @f1 { block :paragraph, content [ "n" ] }, @f2 { block :paragraph, content [ "n" ] } ] })"));
}

TEST(EditRequests, FreshIdentifiers) {
    // The document already holds f1, the first identifier that the tests below offer, so there is
    // a clash to get past.
    const Value doc = velto(R"({ block :document, content [ @f1 { block :paragraph, content [ "ab" ] } ] })");
    const char* plain = R"({ at [ [ "content", 1 ] ], block { block :paragraph, content [ "n" ] } })";
    // Without fresh the block goes in as given.
    const Value asGiven = apply(doc, command("insert-block", R"({ at [ [ "content", 1 ] ], block { block :list, children [ "t" ] } })"));
    // The block is compared in full, with the bare text "t" still among its children: without
    // :fresh nothing is named.
    EXPECT_TRUE(deepEqual(f_de_items(f_de_get(member(asGiven, "document"), "content")).at(1),
                          velto(R"({ block :list, children [ "t" ] })")));
    // A passed-over identifier stays consumed.
    const Value passed = apply(doc, command("insert-block", plain), R"({ fresh [ "f1", "f2", "f3" ] })");
    // f1 is taken in the document, so it is skipped and f2 is used. The count is 2 and not 1,
    // because it tells the host how many texts of its list are spent.
    EXPECT_EQ(show(member(passed, "used")), show(node::integer("2")));
    EXPECT_EQ(identifierOf(f_de_items(f_de_get(member(passed, "document"), "content")).at(1)), "f2");
    // Exhaustion overrides the command's success.
    const Value none = apply(doc, command("insert-block", plain), R"({ fresh [ ] })");
    EXPECT_EQ(refusals(none), std::vector<std::string>{
                                  "fresh-exhausted: the host's :fresh identifiers ran out before every block the command made was named"});
    // The only text offered is already in the document, so this ends in a refusal just as an empty
    // list does.
    const Value onlyUsed = apply(doc, command("insert-block", plain), R"({ fresh [ "f1" ] })");
    EXPECT_EQ(refusals(onlyUsed).size(), 1u);
    // A block with an identifier keeps it; its children are still named, a block before its children.
    const Value tree = apply(doc,
                             command("insert-block", R"({ at [ [ "content", 1 ] ], block @own { block :list, children [
                                 { block :list-item, children [ { block :paragraph, content [ "x" ] } ] } ] } })"),
                             R"({ fresh [ "g1", "g2" ] })");
    // The order is parent before child: g1 goes to the list item and g2 to the paragraph in it.
    // @own takes nothing from the list, so two texts are enough and "used" is 2.
    EXPECT_TRUE(sameDocument(tree, R"({ block :document, content [ @f1 { block :paragraph, content [ "ab" ] },
        @own { block :list, children [ @g1 { block :list-item, children [ @g2 { block :paragraph, content [ "x" ] } ] } ] } ] })"));
    EXPECT_EQ(show(member(tree, "used")), show(node::integer("2")));
}

TEST(EditRequests, IdentifierHelpers) {
    const Value id = node::tagged("70102", node::text("a"));
    const Value note = node::text("note");
    // The outer layer holds the identifier a and a note, the inner one only the identifier b. The
    // order inside a layer matters to the expectations below.
    const Value twoLayers = f_de_wrap({id, note}, f_de_wrap({node::tagged("70102", node::text("b"))}, velto("{ k 1 }")));
    // The new identifier takes the place of a in the outer layer and the note beside it stays. The
    // old b goes as well, and its layer with it, since nothing else was in it; otherwise the value
    // would carry two identifiers.
    EXPECT_EQ(show(f_de_with_id(twoLayers, "n")), show(f_de_wrap({node::tagged("70102", node::text("n")), note}, velto("{ k 1 }"))));
    // An empty name removes the identifier, and the layer left empty goes too.
    EXPECT_EQ(show(f_de_with_id(velto(R"(@a { k 1 })"), "")), show(velto("{ k 1 }")));
    std::unordered_set<std::string> ids;
    f_de_identifiers(velto(R"({ a @x [ @y "t", { b @z 1 } ] })"), ids);
    // Identifiers are collected from any value that carries one: here a sequence, a text and a
    // number inside a nested map. The results are added to a set the caller owns.
    EXPECT_EQ(ids, (std::unordered_set<std::string>{"x", "y", "z"}));
    // Asked about some texts, only those of them the tree holds.
    std::unordered_set<std::string> asked;
    const std::unordered_set<std::string_view> among{"y", "q", "z"};
    f_de_identifiers(velto(R"({ a @x [ @y "t", { b @z 1 } ] })"), asked, &among);
    // q was asked about but is not in the tree, and x is in the tree but was not asked about, so
    // neither is in the result.
    EXPECT_EQ(asked, (std::unordered_set<std::string>{"y", "z"}));
    // Two annotation layers: the outer is kept by rekeep as given, innermost last.
    EXPECT_EQ(show(f_de_rekeep(twoLayers, velto("{ a 2 }"))),
              show(f_de_wrap({id, note}, f_de_wrap({node::tagged("70102", node::text("b"))}, velto("{ a 2 }")))));
    // With no layers on the first value, the second comes back as it is, even though it is of
    // another kind.
    EXPECT_EQ(show(f_de_rekeep(velto("{ a 1 }"), velto("[ ]"))), show(velto("[ ]")));
}

TEST(EditRequests, Prepare) {
    // A small contract with one required member. Preparing does not judge a document, so none is
    // needed here.
    const char* contract = R"({ root { type :map, fields { title { type :text } }, required [ "title" ] }, definitions { } })";
    auto prepare = [](const Value& context) {
        return f_document_edit(Value::list({Value::text("prepare"), context}), passingCheck());
    };
    const Value noContract = velto(R"({ lect 1 })");
    // With no contract there is nothing to prepare, and the context comes back equal to what was
    // given.
    EXPECT_TRUE(deepEqual(prepare(noContract), noContract));
    const Value context = velto(std::string(R"(@c { tables { }, contract )") + contract + R"(, lect 1 })");
    const Value once = prepare(context);
    EXPECT_EQ(identifierOf(once), "c");
    const List pairs = pairsOf(f_pg_unwrap(once));
    // Still three pairs: the prepared contract replaces the old one at its place between tables
    // and lect, and the @c layer stays around the map.
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(show(pairs[1].items()[0]), show(node::text("contract")));
    EXPECT_TRUE(f_de_has(f_de_get(once, "contract"), "prepared"));
    // Preparing twice changes nothing more, so a host may send a context without knowing whether
    // it was prepared before.
    EXPECT_TRUE(deepEqual(prepare(once), once));
    // A contract whose root is no map fails while being prepared. Only the presence of a message
    // is tested, not its wording.
    EXPECT_EQ(errorOf([&] { prepare(velto(R"({ contract { root 1 } })")); }).empty(), false);
}

TEST(EditEnvironment, SlotsFromTables) {
    // The tables mix good rows with odd ones: a block named by a text, a number in place of a row,
    // and a repeated key. Profile stands before lect on purpose, so that the order expected below
    // cannot come from the context.
    const Value context = velto(R"({ profile 3, lect 2, fresh [ ], tables {
        blocks [ { block :paragraph }, { block "x" }, 5 ],
        block-contract [ { block :paragraph, runs [ :content, "x" ] } ],
        block-keys [ { key :style, applies-to :all }, { key :style, applies-to :all },
                     { key :scope, applies-to [ :table-header, :table-cell ], requirement :required },
                     { key :level, applies-to [ :heading ] } ],
        derived-use-keys [ { key :level }, { key :style } ],
        properties [ { key :bold } ] } })");
    const Env env = f_de_env(context, passingCheck());
    // Only names given as symbols count, so the text "x" and the number 5 are passed over without
    // an error. The same holds for the text among the runs.
    EXPECT_EQ(env.tables().kernel, std::vector<std::string>{"paragraph"});
    ASSERT_EQ(env.tables().blockContract.size(), 1u);
    EXPECT_EQ(env.tables().blockContract[0].second, std::vector<std::string>{"content"});
    // "block" is always first, although no row names it, and the repeated style row adds nothing.
    EXPECT_EQ(env.tables().allKeys, (std::vector<std::string>{"block", "style"}));
    EXPECT_EQ(f_de_assoc(env.tables().kindsByKey, "scope"), (std::vector<std::string>{"table-header", "table-cell"}));
    // The row for level names :heading, but its row in derived-use-keys replaces that with the
    // mark "*derived".
    EXPECT_EQ(f_de_assoc(env.tables().kindsByKey, "level"), std::vector<std::string>{"*derived"});
    // style is listed as derived as well, but it already applies to all blocks, so the derived row
    // is ignored and no kinds are stored for it.
    EXPECT_TRUE(f_de_assoc(env.tables().kindsByKey, "style").empty());
    EXPECT_EQ(f_de_assoc(env.tables().requiredByKind, "table-cell"), std::vector<std::string>{"scope"});
    EXPECT_EQ(env.tables().properties, std::vector<std::string>{"bold"});
    // The check context lists name, tables, lect, profile in that order.
    std::vector<std::string> keys;
    // items()[0] of a pair is its key node, and item 1 of that node is the text.
    for (const Value& p : pairsOf(env.checkContext)) keys.push_back(std::string(p.items()[0].items()[1].asText()));
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "tables", "lect", "profile"}));
    // An empty :fresh still switches naming on; only a missing one leaves it off. That difference
    // decides whether a made block is refused or goes in unnamed.
    EXPECT_TRUE(env.fresh.on);
    EXPECT_TRUE(isAbsent(env.prepared));
}

// The environment as it was first built, by copying lookups: the reference for the one built
// from the context's own nodes.
Env referenceEnv(const Value& context) {
    Env env;
    EnvTables t;
    for (const Value& row : f_de_rows(context, "blocks")) {
        std::string name = symbolName(f_de_get(row, "block"));
        if (!name.empty()) t.kernel.push_back(std::move(name));
    }
    for (const Value& row : f_de_rows(context, "block-contract")) {
        // The row is kept even when its block name is empty, unlike the rows of blocks and
        // properties, which are dropped then.
        t.blockContract.push_back({symbolName(f_de_get(row, "block")), f_de_symbols(f_de_get(row, "runs"))});
    }
    // Entered first, so that the rows for all blocks follow it. Rows that name "block" themselves
    // are skipped in each loop below.
    t.allKeys.push_back("block");
    const List keyRows = f_de_rows(context, "block-keys");
    // The block-keys rows are read twice. This pass only gathers the keys that apply to all
    // blocks, each once and in the order of the table; an empty key is not left out here.
    for (const Value& row : keyRows) {
        const std::string key = symbolName(f_de_get(row, "key"));
        if (key != "block" && symbolName(f_de_get(row, "applies-to")) == "all" &&
            std::find(t.allKeys.begin(), t.allKeys.end(), key) == t.allKeys.end())
            t.allKeys.push_back(key);
    }
    for (const Value& row : keyRows) {
        const std::string key = symbolName(f_de_get(row, "key"));
        const Value appliesTo = f_de_get(row, "applies-to");
        // "all" counts only as a single symbol. Inside a sequence it is taken as the name of one
        // more kind.
        if (key == "block" || symbolName(appliesTo) == "all") continue;
        const bool required = symbolName(f_de_get(row, "requirement")) == "required";
        for (const std::string& kind : f_de_symbols(appliesTo)) {
            // One row fills two lookups: from key to kinds and, if required, from kind to keys.
            // The row {scope, [table-header, table-cell], required} gives scope both kinds and
            // each of the two kinds the key scope.
            f_de_assoc_add(t.kindsByKey, key, kind);
            if (required) f_de_assoc_add(t.requiredByKind, kind, key);
        }
    }
    // This has to run after both passes: it needs the finished allKeys to skip keys that apply
    // everywhere, and it replaces the kinds the second pass stored.
    for (const Value& row : f_de_rows(context, "derived-use-keys")) {
        const std::string key = symbolName(f_de_get(row, "key"));
        if (key != "block" && std::find(t.allKeys.begin(), t.allKeys.end(), key) == t.allKeys.end())
            f_de_assoc_put(t.kindsByKey, key, {"*derived"});
    }
    for (const Value& row : f_de_rows(context, "properties")) {
        std::string key = symbolName(f_de_get(row, "key"));
        if (!key.empty()) t.properties.push_back(std::move(key));
    }
    env.readTables = std::move(t);
    List checkPairs;
    checkPairs.push_back(node::pair(textNode("name"), textNode("document")));
    // The order of the members is fixed by this list and not by the context, and absent members
    // are left out instead of being written as null.
    for (std::string_view member : {"tables", "documents", "lect", "profile"}) {
        const Value value = f_de_get(context, member);
        if (!isAbsent(value)) checkPairs.push_back(node::pair(textNode(member), value));
    }
    env.checkContext = node::map(std::move(checkPairs));
    env.prepared = f_de_prepared(f_de_get(context, "contract"));
    const Value fresh = f_de_get(context, "fresh");
    if (!isAbsent(fresh)) {
        // Set before the texts are read, so an empty sequence also counts as given.
        env.fresh.on = true;
        for (const Value& item : f_de_items(fresh)) {
            std::string text;
            if (!textNodeText(item, text)) stop(":fresh holds identifier texts");
            env.fresh.texts.push_back(std::move(text));
        }
    }
    return env;
}

// Turns an environment, or the error raised while building it, into one text. Equal texts then
// mean the same entries in the same order, and a context that fails must fail with the same
// message both ways.
std::string envText(const std::function<Env()>& make) {
    try {
        const Env env = make();
        std::string out;
        // The comma after each name and the bar after each list keep neighbouring lists apart, so
        // a name that moved from one table to the next would show.
        const auto names = [&](const std::vector<std::string>& list) {
            for (const std::string& n : list) out += n + ",";
            out += "|";
        };
        const auto assoc = [&](const Assoc& a) {
            for (const auto& [k, v] : a) {
                out += k + ":";
                names(v);
            }
            out += "\n";
        };
        names(env.tables().kernel);
        for (const auto& [k, v] : env.tables().blockContract) {
            out += k + ":";
            names(v);
        }
        out += "\n";
        names(env.tables().allKeys);
        assoc(env.tables().kindsByKey);
        assoc(env.tables().requiredByKind);
        names(env.tables().properties);
        out += show(env.checkContext) + "\n" + show(env.prepared) + "\n" + (env.fresh.on ? "fresh " : "none ");
        names(env.fresh.texts);
        return out;
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// Contexts from a seed: rows of every table with members of every form (symbols, texts, annotated
// symbols, missing, sequences with odd items), items that are no rows, annotated tables and rows,
// and the members the check context and the fresh state take, present or not.
std::string generatedContext(std::mt19937& rng) {
    // A number from 0 to n - 1, so a condition on pick(n) fails once in n times. The standard does
    // not fix what uniform_int_distribution returns for a given engine, so the same seed may give
    // another context with another library.
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // The forms a name can take: symbols, a text, an annotated symbol and a number. The 9 in the
    // next line is the length of this array and has to change with it.
    const char* names[] = {":paragraph", ":style", ":block", ":all", ":required", "\"style\"", "@i :level", "7", ":scope"};
    const auto name = [&] { return std::string(names[pick(9)]); };
    // Up to three names in a sequence, or about once in six times a single name without one, so
    // that readers also meet a value of the wrong shape.
    const auto symbols = [&] {
        std::string out = "[ ";
        for (int n = pick(4); n > 0; --n) out += name() + ", ";
        return pick(6) ? out + "]" : name();
    };
    // Leaves the member out about once in five times. The value has been generated by then, so it
    // uses up random numbers even when it is dropped.
    const auto member = [&](const char* key, const std::string& value) {
        return pick(5) ? std::string(key) + " " + value + ", " : std::string();
    };
    // Up to five items, each a fresh row, now and then annotated, or the number 5 in place of a
    // row. The row is passed as a function so that every item differs.
    const auto table = [&](const std::function<std::string()>& row) {
        std::string out = "[ ";
        for (int n = pick(6); n > 0; --n) out += pick(8) ? (pick(6) ? "" : "@r ") + row() + ", " : "5, ";
        return (pick(8) ? "" : "@t ") + out + "]";
    };
    std::string tables;
    tables += member("blocks", table([&] { return "{ " + member("block", name()) + " }"; }));
    tables += member("block-contract", table([&] { return "{ " + member("block", name()) + member("runs", symbols()) + " }"; }));
    // A third of the rows get a plain :all here, because random names alone would seldom fill the
    // list of keys for all blocks.
    tables += member("block-keys", table([&] {
        return "{ " + member("key", name()) + member("applies-to", pick(3) ? symbols() : ":all") +
               member("requirement", name()) + " }";
    }));
    tables += member("derived-use-keys", table([&] { return "{ " + member("key", name()) + " }"; }));
    tables += member("properties", table([&] { return "{ " + member("key", name()) + " }"; }));
    // Annotations are put on the tables map too. Where :fresh is present it is sometimes [ 1 ],
    // which makes building fail, so the comparison covers the error path as well.
    std::string context = "{ " + member("tables", (pick(6) ? "{ " : "@t { ") + tables + "}") + member("lect", "@L { a 1 }") +
                          member("profile", "3") + member("documents", "[ ]") +
                          member("contract", pick(2) ? "{ prepared { a 1 } }" : "{ root { type :text } }") +
                          member("fresh", pick(5) ? "[ \"f1\", \"f2\" ]" : "[ 1 ]") + member("other", "2") + " }";
    return pick(5) ? context : "@c " + context;
}

TEST(EditEnvironment, BuiltAsTheCopyingReferenceBuildsIt) {
    for (unsigned seed = 0; seed < 400; ++seed) {
        std::mt19937 rng(seed);
        const Value context = velto(generatedContext(rng));
        const std::string made = envText([&] { return f_de_env(context, passingCheck()); });
        // Both sides read the same parsed context, and a mismatch prints it, so a failure can be
        // turned into a case of its own without the seed.
        EXPECT_EQ(made, envText([&] { return referenceEnv(context); })) << show(context);
    }
}

TEST(EditGate, ContractThenCheckInOrder) {
    // The title is required and the document below has none, so the contract always adds one
    // finding of its own.
    const char* contract = R"({ root { type :map, fields { title { type :text }, content { type :seq } }, required [ "title" ] } })";
    CheckDouble check;
    // A finding is a code, a path and a message. The first has an empty path and the second a long
    // one, to show both ways a refusal is written.
    check.findings = {Value::list({Value::text("lect-value-fixed"), Value::list(), Value::text("the lect @p departs at title")}),
                      Value::list({Value::text("x-code"),
                                   Value::list({Value::list({Value::text("key"), node::text("content")}), Value::list({Value::text("content")}),
                                                Value::list({Value::text("index"), Value::integer(4)}),
                                                Value::list({Value::text("key"), node::text("k")}),
                                                Value::list({Value::text("index"), Value::integer(2)})}),
                                   Value::text("m")})};
    const Value doc = velto(R"(@d { content [ { block :paragraph, content [ "ab" ] } ] })");
    const Value answer = apply(doc, command("insert-text", kInsert), std::string("{ lect 7, contract ") + contract + " }", check.function());
    // The contract's finding comes first, then those of the check in their own order. An empty
    // path leaves out the "@" part. In the long path the [content] mark and the index 4 after it
    // disappear, which leaves content, k and 2.
    EXPECT_EQ(refusals(answer), (std::vector<std::string>{
                                    R"(required @ ["seq",[["text","title"]]]: the document is not one the vocabulary's contract admits: required)",
                                    "lect-value-fixed: the lect @p departs at title",
                                    R"(x-code @ ["seq",[["text","content"],["text","k"],["int","2"]]]: m)"}));
    // The check saw the bare canonical document, and the named document under the request's layer.
    ASSERT_EQ(check.calls.size(), 1u);
    const auto& [checked, context] = check.calls[0];
    // The check receives the document without its annotation layers; the form that still has @d is
    // passed in the context instead.
    EXPECT_FALSE(f_de_wrapped(checked));
    // The first step leads to the named document that was added to the check's context, the second
    // to the document inside it.
    const Value named = f_de_get(f_de_get(context, "document"), "document");
    EXPECT_EQ(identifierOf(named), "d");
    EXPECT_TRUE(deepEqual(f_pg_unwrap(named), checked));
    std::vector<std::string> keys;
    for (const Value& p : pairsOf(context)) keys.push_back(std::string(p.items()[0].items()[1].asText()));
    // Members the request lacks are left out, and the contract is not handed on. The document is
    // added last, after the members taken from the request.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "lect", "document"}));
    // The check judges the canonical spelling.
    EXPECT_TRUE(deepEqual(checked, canonical(checked)));
}

// A part run on a thread of its own, as a host's pool runs it.
class ThreadPart final : public Started {
public:
    // The thread starts while the object is being constructed and captures this, so the object
    // must stay where it is; it is created through make_unique and never moved.
    explicit ThreadPart(std::function<Value()> part)
        : _thread([this, part = std::move(part)] {
              try {
                  _answer = part();
              } catch (...) {
                  // An exception that leaves a thread's function ends the program. It is kept here
                  // and thrown again in take(), on the thread that asks for the answer.
                  _failure = std::current_exception();
              }
          }) {}
    ~ThreadPart() override {
        // If the caller's own part throws, take() may never be called. Destroying a thread that is
        // still joinable ends the program, so it is joined here.
        if (_thread.joinable()) _thread.join();
    }
    Value take() override {
        // The join comes first, since only after it may _answer and _failure be read without a
        // race. take() can be called once: a second join on the same thread throws.
        _thread.join();
        if (_failure) std::rethrow_exception(_failure);
        return _answer;
    }

private:
    // The thread must stay the last member. Members are initialised in this order, so the answer
    // and the failure exist before the running part can write to them.
    Value _answer;
    std::exception_ptr _failure;
    std::thread _thread;
};

// The gate's answer, its refusals or its failure, with one of its two parts run beside the other
// (either way round, by the document's length) and in turn.
TEST(EditGate, ACheckBesideTheContractAnswersAsInTurn) {
    // Counts how often the gate really started a part, which the answers alone cannot show.
    int started = 0;
    const Alongside alongside = [&started](std::function<Value()> part) {
        ++started;
        return std::unique_ptr<Started>(std::make_unique<ThreadPart>(std::move(part)));
    };
    // A host that starts nothing (one core): the gate runs both in turn.
    const Alongside declining = [](std::function<Value()>) { return std::unique_ptr<Started>(); };
    // Three kinds of check: the real one, one that always finds something, and one that throws.
    // Together with the three contracts below they give the combinations in which the order of
    // findings and errors matters.
    const RichDocumentCheck real = [](const Value& d, const Value& c) { return rich_document::f_pg_rich_document(d, c); };
    const RichDocumentCheck finding = [](const Value&, const Value&) {
        return Value::list({Value::list({Value::text("x-code"), Value::list(), Value::text("m")})});
    };
    const RichDocumentCheck failing = [](const Value&, const Value&) -> Value { throw ArgumentError("the check failed"); };
    // The check reads what the canonical spelling kept, on either thread.
    bool keptSeen = false;
    const RichDocumentCheck keeping = [&keptSeen](const Value& d, const Value& c) {
        // Notes whether the kept paragraphs can be reached at the moment the check runs, on
        // whichever thread that is. The flag is read only after the edit has returned.
        keptSeen = rich_document::PlainParagraphsKept::current() != nullptr;
        return rich_document::f_pg_rich_document(d, c);
    };
    std::string paragraphs;
    // The raw text ends right after the p, so the number is set inside the quoted word: "p0", "p1"
    // and so on.
    for (int i = 0; i < 40; ++i) paragraphs += R"({ block :paragraph, content [ "p)" + std::to_string(i) + R"(" ] }, )";
    const std::string longDoc = "{ block :document, content [ " + paragraphs + " ] }";
    // Past the threshold the check runs beside and the contract's validation here.
    std::string many;
    // The condition is <= so that there is one paragraph more than kCheckHereUpTo. The document
    // stays past the threshold even if that constant changes.
    for (std::size_t i = 0; i <= kCheckHereUpTo; ++i) many += R"({ block :paragraph, content [ "p" ] }, )";
    const std::string pastDoc = "{ block :document, content [ " + many + " ] }";
    // Three contracts: one that any map satisfies, one that misses the title, and one whose
    // prepared part is unusable, so that validation itself throws instead of giving findings.
    const char* admits = R"({ contract { root { type :map } } })";
    const char* refuses = R"({ contract { root { type :map, fields { title { type :text } }, required [ "title" ] } } })";
    const char* broken = R"({ contract { prepared { a 1 } } })";
    // The last field says whether a part is expected to start beside the other; only the row
    // without a contract has nothing to share out.
    const struct {
        const char* name;
        std::string document;
        const char* context;
        const RichDocumentCheck* check;
        bool beside;
    } cases[] = {
        {"admitted, the whole check", kDoc, admits, &real, true},
        {"admitted, a long note", longDoc, admits, &real, true},
        {"the contract refuses, the check finds", kDoc, refuses, &finding, true},
        {"the contract refuses, the check fails", kDoc, refuses, &failing, true},
        {"the contract admits, the check fails", kDoc, admits, &failing, true},
        {"the contract fails, and the check", kDoc, broken, &failing, true},
        {"the contract fails, the check finds", kDoc, broken, &finding, true},
        {"no contract: nothing to run beside", kDoc, "{ }", &finding, false},
        {"past the threshold, admitted", pastDoc, admits, &real, true},
        {"past the threshold, the contract refuses, the check finds", pastDoc, refuses, &finding, true},
        {"past the threshold, the contract refuses, the check fails", pastDoc, refuses, &failing, true},
        {"past the threshold, the contract admits, the check fails", pastDoc, admits, &failing, true},
        {"past the threshold, the contract fails, and the check", pastDoc, broken, &failing, true},
    };
    for (const auto& c : cases) {
        const Value doc = velto(c.document);
        // The qualified name is needed: the local variable is already in scope in its own
        // initialiser and would hide the function of the same name.
        const Value request = edit::testing::request("apply", doc, command("insert-text", kInsert), velto(c.context));
        // The run without a helper sets the standard. Errors are turned into text too, so the
        // cases also fix which of two failures is reported when both parts throw.
        const std::string inTurn = answerOrError([&] { return f_document_edit(request, *c.check); });
        // Reset for each case, so the count below covers the one run with a helper and must be
        // exactly 1 or 0.
        started = 0;
        EXPECT_EQ(answerOrError([&] { return f_document_edit(request, *c.check, &alongside); }), inTurn) << c.name;
        EXPECT_EQ(started, c.beside ? 1 : 0) << c.name;
        // A null result from the helper means the part was not taken; the gate then has to run it
        // itself and reach the same answer.
        EXPECT_EQ(answerOrError([&] { return f_document_edit(request, *c.check, &declining); }), inTurn) << c.name;
    }
    // One document on each side of the threshold, because the part that goes to the other thread
    // changes there. The check must find the kept paragraphs in both arrangements.
    for (const std::string& document : {longDoc, pastDoc}) {
        keptSeen = false;
        const Value request = edit::testing::request("apply", velto(document), command("insert-text", kInsert), velto(admits));
        EXPECT_EQ(answerOrError([&] { return f_document_edit(request, keeping, &alongside); }),
                  answerOrError([&] { return f_document_edit(request, real); }));
        EXPECT_TRUE(keptSeen);
    }
}

TEST(EditGate, RefusalsNeverGatedAndApplyAllGatesOnce) {
    CheckDouble check;
    const Value doc = velto(kDoc);
    const Value refused = apply(doc, command("nope"), "{ }", check.function());
    EXPECT_EQ(refusals(refused).size(), 1u);
    // A refused command leaves no new document to judge, so the check is not called at all.
    EXPECT_TRUE(check.calls.empty());
    // A middle document the contract refuses is admitted when the last command repairs it.
    const char* contract = R"({ root { type :map, fields { content { type :seq, max 1 } } } })";
    // Adds a second block where the contract allows one, and the next payload takes it away again.
    const char* add = R"({ at [ [ "content", 1 ] ], block { block :paragraph, content [ "n" ] } })";
    const char* drop = R"({ at [ [ "content", 1 ] ] })";
    const Value ok = f_document_edit(request("apply-all", doc, node::seq({command("insert-block", add), command("remove-block", drop)}),
                                             velto(std::string("{ contract ") + contract + " }")),
                                     check.function());
    EXPECT_TRUE(sameDocument(ok, kDoc)) << show(ok);
    // One call for two commands: only the final document is judged, never those in between.
    EXPECT_EQ(check.calls.size(), 1u);
    // The same insertion on its own leaves two blocks at the end, and now the contract refuses it.
    const Value bad = apply(doc, command("insert-block", add), std::string("{ contract ") + contract + " }", check.function());
    ASSERT_EQ(refusals(bad).size(), 1u);
}

TEST(EditAnswer, FoundPaths) {
    // These build the steps of a finding's path: a key, an index, and the bare content mark that
    // carries no value.
    auto key = [](std::string_view k) { return Value::list({Value::text("key"), node::text(k)}); };
    auto index = [](std::int64_t i) { return Value::list({Value::text("index"), Value::integer(i)}); };
    const Value content = Value::list({Value::text("content")});
    // With no mark before it, an index is kept as a step of the path.
    EXPECT_EQ(show(f_de_found_path(Value::list({key("content"), index(2)}))),
              show(node::seq({node::text("content"), node::integer("2")})));
    // The mark itself is dropped and takes the next index with it, so a, mark, 0, b becomes a, b.
    EXPECT_EQ(show(f_de_found_path(Value::list({key("a"), content, index(0), key("b")}))),
              show(node::seq({node::text("a"), node::text("b")})));
    // Key steps do not clear the mark; the first index step does.
    EXPECT_EQ(show(f_de_found_path(Value::list({content, key("a"), index(1), index(2)}))),
              show(node::seq({node::text("a"), node::integer("2")})));
}

}  // namespace
}  // namespace programs::edit::testing
