// The editing bridge with the real edit program and the whole rich-document check: apply and
// apply-all, refusals, errors, prepared contexts per lect object, fresh identifiers, spellings.

#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/editing.hpp"
#include "observables/native_forms.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

DocumentPosition at(std::int64_t block, std::int64_t offset) { return {{"content", block}, "content", 0, offset}; }

Value insertText(std::int64_t block, std::int64_t offset, const char* text) {
    return command("insert-text", {{"at", at(block, offset).node()}, {"text", pn::text(text)}});
}

std::vector<std::string> textsOf(const Value& document) {
    std::vector<std::string> out;
    for (const Value& block : Node::items(*Node::member(document, "content"))) {
        std::string text;
        for (const Value& run : Node::items(*Node::member(block, "content"))) text += runText(run);
        out.push_back(text);
    }
    return out;
}

const Value& hello() {
    static const Value doc = paragraphs({{"a", "Hello"}, {"b", "World"}});
    return doc;
}

TEST(ApplyCommands, NoCommandsGiveTheDocumentBackWithoutCallingTheProgram) {
    // A context that is no context: calling the program with it would fail.
    const EditAnswer answer = applyCommands(hello(), {}, EditContext{Value::text("x"), Value::text("x")});
    ASSERT_TRUE(answer.document.has_value());
    EXPECT_TRUE(programs::deepEqual(*answer.document, hello()));
    EXPECT_FALSE(answer.selection.has_value());
    EXPECT_EQ(answer.used, 0);
    EXPECT_TRUE(answer.refusals.empty());
}

TEST(ApplyCommands, OneCommandIsAppliedAndTwoAreAppliedTogether) {
    const EditContext context = editContext(std::nullopt, proseLect());
    const EditAnswer one = applyCommands(hello(), {insertText(0, 5, "!")}, context);
    ASSERT_TRUE(one.refusals.empty()) << one.refusals[0].rule << ": " << one.refusals[0].message;
    EXPECT_EQ(textsOf(*one.document), (std::vector<std::string>{"Hello!", "World"}));
    ASSERT_TRUE(one.selection.has_value());
    EXPECT_EQ(one.selection->anchor.path, (Path{"content", 0}));
    const EditAnswer two = applyCommands(hello(), {insertText(0, 5, "!"), insertText(1, 0, "New ")}, context);
    ASSERT_TRUE(two.refusals.empty()) << two.refusals[0].message;
    EXPECT_EQ(textsOf(*two.document), (std::vector<std::string>{"Hello!", "New World"}));
    // A bare context node is converted for the call and gives the same answer.
    const EditAnswer bare = applyCommands(hello(), {insertText(0, 5, "!")}, context.node);
    EXPECT_TRUE(programs::deepEqual(*bare.document, *one.document));
}

TEST(ApplyCommands, TheNextEditSharesTheBlocksItLeavesWithTheAnsweredDocument) {
    const EditContext context = editContext(std::nullopt, proseLect());
    const EditAnswer first = applyCommands(paragraphs({{"a", "Hello"}, {"b", "World"}, {"c", "Again"}}),
                                           {insertText(0, 5, "!")}, context);
    ASSERT_TRUE(first.document.has_value());
    const EditAnswer second = applyCommands(*first.document, {insertText(1, 0, "New ")}, context);
    ASSERT_TRUE(second.document.has_value());
    const auto before = Node::items(*Node::member(*first.document, "content"));
    const auto after = Node::items(*Node::member(*second.document, "content"));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].identity(), before[0].identity());
    EXPECT_NE(after[1].identity(), before[1].identity());
    EXPECT_EQ(after[2].identity(), before[2].identity());
    // The same edit of an unshared copy answers the same document.
    const Value copy = programs::fromNative(programs::toNative(*first.document));
    const EditAnswer fromCopy = applyCommands(copy, {insertText(1, 0, "New ")}, context);
    ASSERT_TRUE(fromCopy.document.has_value());
    EXPECT_TRUE(programs::deepEqual(*fromCopy.document, *second.document));
    EXPECT_EQ(textsOf(*second.document), (std::vector<std::string>{"Hello!", "New World", "Again"}));
}

// Edits that change one block or the number of blocks: the blocks before and after the change
// are the request's host lists.
TEST(ApplyCommands, WhatAnEditLeavesIsSharedWhereverItNowStands) {
    const EditContext context = editContext(std::vector<std::string>{"n1", "n2"}, proseLect());
    const Value start = note(R"(content [ @a { block :paragraph, content [ "one" ] }, @b { block :paragraph, content [ "two ", "halves" ] },
      @c { block :paragraph, content [ "three" ] }, @d { block :paragraph, content [ "four" ] } ])");
    const EditAnswer loaded = applyCommands(start, {insertText(0, 0, "")}, context);
    ASSERT_TRUE(loaded.document.has_value());
    const Value paragraph = Node::map({{"block", *Node::member(Node::bare(Node::items(*Node::member(start, "content"))[0]), "block")},
                                       {"content", Node::seq({Node::textOf("new")})}});
    struct Case {
        const char* name;
        Value command;
        // For each block of the answer, the block of the request it must be, or -1.
        std::vector<int> shared;
    };
    const Case cases[] = {
        {"a key in the second block", insertText(1, 0, "x"), {0, -1, 2, 3}},
        {"the third block joined to the second", command("merge-blocks", {{"at", at(2, 0).node()}}), {0, -1, 3}},
        {"a block put in second", command("insert-block", {{"at", DocumentPosition{{"content", 1}, "content", std::nullopt, std::nullopt}.node()}, {"block", paragraph}}),
         {0, -1, 1, 2, 3}},
        {"the second block taken away", command("remove-block", {{"at", DocumentPosition{{"content", 1}, "content", std::nullopt, std::nullopt}.node()}}),
         {0, 2, 3}},
    };
    // The document edited is one an edit made, or one no edit made (as opened, in the spelling
    // edits work in).
    for (const bool made : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (made ? "" : ", in a document no edit made"));
            const Value document = made ? *loaded.document : expandSpelling(start);
            const auto before = Node::items(*Node::member(document, "content"));
            const EditAnswer answer = applyCommands(document, {c.command}, context);
            ASSERT_TRUE(answer.refusals.empty()) << answer.refusals[0].rule << ": " << answer.refusals[0].message;
            const auto after = Node::items(*Node::member(*answer.document, "content"));
            ASSERT_EQ(after.size(), c.shared.size());
            for (std::size_t i = 0; i < after.size(); ++i) {
                if (c.shared[i] >= 0) {
                    EXPECT_EQ(after[i].identity(), before[static_cast<std::size_t>(c.shared[i])].identity()) << "block " << i;
                }
            }
        }
    }
}

// An answer made from a document's program form, keeping some of its lists where they stood and
// replacing, adding or dropping others; added lists are new ones.
Value changedAnswer(const Value& native, std::mt19937& random, int depth) {
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    if (!native.isList() || native.items().empty() || depth > 12 || below(4) == 0) return native;
    programs::List items = native.items();
    const std::size_t k = below(items.size());
    switch (below(6)) {
        case 0: items.insert(items.begin() + static_cast<std::ptrdiff_t>(k), programs::toNative(programs::fromNative(items[k]))); break;
        case 1: if (items.size() > 1) items.erase(items.begin() + static_cast<std::ptrdiff_t>(k)); break;
        case 2: if (!items[k].isList()) items[k] = Value::text("changed"); break;
        default: items[k] = changedAnswer(items[k], random, depth + 1);
    }
    return Value::list(std::move(items));
}

// Every list of the tree that is one of `lists`.
void sharedOf(const Value& tree, const std::set<const void*>& lists, std::set<const void*>& out) {
    if (!tree.isList()) return;
    if (lists.count(tree.identity())) {
        out.insert(tree.identity());
        return;
    }
    for (const Value& item : tree.items()) sharedOf(item, lists, out);
}

void listsOf(const Value& tree, std::set<const void*>& out) {
    if (!tree.isList() || !out.insert(tree.identity()).second) return;
    for (const Value& item : tree.items()) listsOf(item, out);
}

// The export of an edit's answer walked beside the request's document gives what exporting it
// through a map seeded with the lists they share gives: the same value, holding the same lists
// of the request's host form.
TEST(NativeForms, AnAnswerExportedAlongItsRequestIsTheExportThroughSeededLists) {
    std::string blocks;
    for (int i = 0; i < 30; ++i) {
        blocks += std::string(i ? ", " : "") + "{ block :paragraph, content [ \"words " + std::to_string(i) +
                  "\", { kind :text, text \" more\", format { weight 700 } } ] }";
    }
    const Value host = expandSpelling(note("content [ " + blocks + " ]"));
    const Value native = programs::toNative(host);
    std::set<const void*> hostLists;
    listsOf(host, hostLists);
    std::size_t sharing = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const Value answer = changedAnswer(native, random, 0);
        programs::IdentityMap seeded;
        detail::seedSharedForms(host, native, answer, seeded);
        const Value reference = programs::r_export(answer, seeded);
        programs::IdentityMap map;
        const Value along = detail::exportAlong(host, native, answer, map);
        EXPECT_TRUE(programs::deepEqual(along, programs::fromNative(answer)));
        std::set<const void*> expected;
        std::set<const void*> found;
        sharedOf(reference, hostLists, expected);
        sharedOf(along, hostLists, found);
        EXPECT_EQ(found, expected);
        sharing += !found.empty();
    }
    EXPECT_GT(sharing, 200u);
}

// The program form of a document the editor goes back to (an undo, then another edit) stays
// remembered while newer documents come and go; one not looked up again goes after a few.
TEST(NativeForms, ADocumentLookedUpAgainStaysRemembered) {
    std::vector<Value> hosts;
    std::vector<Value> natives;
    for (int i = 0; i < 6; ++i) {
        const std::string words = "document " + std::to_string(i);
        hosts.push_back(paragraphs({{"a", words.c_str()}}));
        natives.push_back(programs::toNative(hosts.back()));
    }
    detail::rememberNative(hosts[0], natives[0]);
    for (std::size_t i = 1; i < hosts.size(); ++i) {
        const auto found = detail::rememberedNative(hosts[0]);
        ASSERT_TRUE(found) << "after " << i - 1 << " newer";
        EXPECT_EQ(found->identity(), natives[0].identity());
        detail::rememberNative(hosts[i], natives[i]);
    }
    EXPECT_TRUE(detail::rememberedNative(hosts[0]));
    EXPECT_FALSE(detail::rememberedNative(hosts[1]));
    EXPECT_TRUE(detail::rememberedNative(hosts[5]));
}

TEST(ApplyCommands, RefusalsAndErrorsAreValues) {
    const EditContext context = editContext(std::nullopt, proseLect());
    const EditAnswer none = applyCommands(hello(), {command("none", {})}, context);
    EXPECT_FALSE(none.document.has_value());
    ASSERT_EQ(none.refusals.size(), 1u);
    EXPECT_EQ(none.refusals[0].rule, "closed-command-set");
    EXPECT_EQ(none.refusals[0].message, "none is not a command");
    // The first refusal of apply-all is the answer; the document is untouched.
    const EditAnswer later = applyCommands(hello(), {insertText(0, 5, "!"), command("none", {})}, context);
    ASSERT_EQ(later.refusals.size(), 1u);
    EXPECT_EQ(later.refusals[0].rule, "closed-command-set");
    const EditAnswer error = applyCommands(hello(), {pn::seq({pn::text("insert-text"), pn::text("no map")})}, context);
    EXPECT_FALSE(error.document.has_value());
    ASSERT_EQ(error.refusals.size(), 1u);
    EXPECT_EQ(error.refusals[0].rule, "error");
    EXPECT_FALSE(error.refusals[0].at.has_value());
    EXPECT_EQ(error.refusals[0].message, "document-edit: a command's payload is a map");
}

TEST(AnswerOf, RefusalAndDocumentShapes) {
    const Value refused = Node::map({{"refused", pn::seq({
        Node::map({}),
        Node::map({{"rule", pn::text("r")}, {"at", pn::seq({integer(2), pn::text("k"), pn::null()})}, {"message", pn::text("m")}}),
        Node::map({{"rule", integer(1)}, {"message", integer(1)}}),
    })}});
    const EditAnswer a = detail::answerOf(refused);
    ASSERT_EQ(a.refusals.size(), 3u);
    EXPECT_EQ(a.refusals[0].rule, "refused");
    EXPECT_EQ(a.refusals[0].message, "");
    EXPECT_FALSE(a.refusals[0].at.has_value());
    EXPECT_EQ(a.refusals[1].rule, "r");
    EXPECT_EQ(a.refusals[1].at, (Path{2, "k", ""}));
    EXPECT_EQ(a.refusals[1].message, "m");
    EXPECT_EQ(a.refusals[2].rule, "refused");
    EXPECT_FALSE(a.document.has_value());
    const EditAnswer nothing = detail::answerOf(Node::map({{"selection", pn::null()}}));
    ASSERT_EQ(nothing.refusals.size(), 1u);
    EXPECT_EQ(nothing.refusals[0].rule, "error");
    EXPECT_EQ(nothing.refusals[0].message, "the program answered no document");
    const EditAnswer applied =
        detail::answerOf(Node::map({{"document", hello()}, {"selection", pn::null()}, {"used", integer(2)}}));
    EXPECT_TRUE(applied.refusals.empty());
    EXPECT_FALSE(applied.selection.has_value());
    EXPECT_EQ(applied.used, 2);
}

TEST(EditContext, PreparedOncePerLectObject) {
    const EditContext first = editContext(std::nullopt, proseLect());
    const std::size_t prepared = detail::preparedCount();
    const EditContext second = editContext(std::nullopt, proseLect());
    EXPECT_EQ(detail::preparedCount(), prepared);
    // The same node and the same program form, not converted again.
    EXPECT_EQ(&first.node.items(), &second.node.items());
    EXPECT_EQ(&first.native.items(), &second.native.items());
    // An equal lect that is another object is prepared again.
    const Value copy = detail::deepCopy(proseLect());
    editContext(std::nullopt, copy);
    EXPECT_EQ(detail::preparedCount(), prepared + 1);
    editContext(std::nullopt, copy);
    EXPECT_EQ(detail::preparedCount(), prepared + 1);
    const auto keys = Node::entries(first.node);
    EXPECT_FALSE(keys.empty());
}

TEST(EditContext, FreshIdentifiersAreAppendedAndOnlyTheyConverted) {
    const EditContext prepared = editContext(std::nullopt, proseLect());
    const EditContext empty = editContext(std::vector<std::string>{}, proseLect());
    const auto entries = Node::entries(empty.node);
    ASSERT_EQ(entries.size(), Node::entries(prepared.node).size() + 1);
    EXPECT_EQ(entries.back().first, "fresh");
    EXPECT_TRUE(Node::items(entries.back().second).empty());
    const EditContext two = editContext(std::vector<std::string>{"p_x1", "p_x2"}, proseLect());
    const auto& nativePairs = two.native.items()[1].items();
    // The prepared pairs are shared, not copied.
    EXPECT_EQ(&nativePairs[0].items(), &prepared.native.items()[1].items()[0].items());
    EXPECT_TRUE(programs::deepEqual(programs::fromNative(two.native), two.node));
    const EditAnswer split = applyCommands(
        hello(), {command("split-block", {{"at", at(0, 2).node()}})}, two);
    ASSERT_TRUE(split.refusals.empty()) << split.refusals[0].message;
    EXPECT_EQ(textsOf(*split.document), (std::vector<std::string>{"He", "llo", "World"}));
    EXPECT_EQ(split.used, 1);
}

TEST(EditContract, TheBuiltInShapeOnce) {
    const Value& shape = editContract();
    EXPECT_EQ(&shape, &editContract());
    const auto entries = Node::entries(shape);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "root");
    EXPECT_EQ(entries[1].first, "definitions");
}

TEST(Spellings, ExpandAndCanonicalAreInverse) {
    const Value canonical = canonicalSpelling(hello());
    const Value expanded = expandSpelling(canonical);
    EXPECT_TRUE(programs::deepEqual(canonicalSpelling(expanded), canonical));
    EXPECT_EQ(textsOf(expanded), (std::vector<std::string>{"Hello", "World"}));
}


// The answer of the program run in turn, without the host's thread beside it.
EditAnswer inTurn(const Value& document, const std::vector<Value>& commands, const EditContext& context) {
    return detail::answerOf(commands.size() == 1 ? detail::run(detail::editProgram, "apply", document, commands[0], context.native)
                                                 : detail::run(detail::editProgram, "apply-all", document, Node::seq(commands), context.native));
}

std::string shown(const EditAnswer& answer) {
    std::string out = answer.document ? "document" : "no document";
    if (answer.selection) out += " selection " + addressOfPath(answer.selection->anchor.path);
    for (const EditRefusal& r : answer.refusals) {
        out += "\n" + r.rule + " at " + (r.at ? addressOfPath(*r.at) : std::string("-")) + ": " + r.message;
    }
    return out;
}

// Keys, deletions, pastes, undos and edits the gate refuses (the contract, the lect, or both), at
// random: after every step the host's answer, with the contract judged beside the check, is the
// answer of the program run in turn, refusals and their order included; a refused step leaves the
// document as it was, and every typed letter stays where it was typed.
TEST(ApplyCommands, EveryAnswerIsTheAnswerOfTheGateRunInTurn) {
    const EditContext context = editContext(std::nullopt, proseLect());
    std::string content = "content [";
    for (int i = 0; i < 24; ++i) content += std::string(i ? ", " : " ") + R"({ block :paragraph, content [ "words )" + std::to_string(i) + R"(" ] })";
    std::vector<Value> history{expandSpelling(note(content + " ]"))};
    Value document = history.back();
    std::mt19937 random(20261226);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto blockAt = [](std::size_t i) { return DocumentPosition{{"content", static_cast<std::int64_t>(i)}, "content", std::nullopt, std::nullopt}.node(); };
    const Value paragraph = *Node::member(Node::bare(Node::items(*Node::member(document, "content"))[0]), "block");
    const Value newParagraph = Node::map({{"block", paragraph}, {"content", Node::seq({Node::textOf("pasted")})}});
    const Value code = Node::items(*Node::member(note("content [ { block :code } ]"), "content"))[0];
    const Value heavy = *Node::member(
        Node::bare(Node::items(*Node::member(note(R"(content [ { block :paragraph, content [ "x" ], format { weight 500 } } ])"), "content"))[0]),
        "format");
    std::map<std::string, int> seen;
    for (int step = 0; step < 240; ++step) {
        const std::vector<std::string> texts = textsOf(document);
        const std::size_t b = below(texts.size());
        const auto offset = static_cast<std::int64_t>(below(texts[b].size() + 1));
        std::vector<Value> commands;
        std::string kind;
        std::string typed;
        switch (below(8)) {
            case 0:
            case 1:
                kind = "key";
                typed = std::string(1, static_cast<char>('a' + below(26)));
                commands = {insertText(static_cast<std::int64_t>(b), offset, typed.c_str())};
                break;
            case 2: {
                kind = "delete";
                const auto to = std::min<std::int64_t>(offset + 1 + static_cast<std::int64_t>(below(3)), static_cast<std::int64_t>(texts[b].size()));
                commands = {command("delete-text", {{"from", at(static_cast<std::int64_t>(b), offset).node()}, {"to", at(static_cast<std::int64_t>(b), to).node()}})};
                break;
            }
            case 3:
                kind = "paste";
                commands = {insertText(static_cast<std::int64_t>(b), offset, "pasted line"),
                            command("insert-block", {{"at", blockAt(b + 1)}, {"block", newParagraph}}),
                            insertText(static_cast<std::int64_t>(b + 1), 0, "and more ")};
                break;
            case 4:
                kind = "undo";
                break;
            case 5:
                kind = "contract";
                commands = {command("insert-block", {{"at", blockAt(b)}, {"block", code}})};
                break;
            case 6:
                kind = "lect";
                commands = {command("set-block", {{"at", blockAt(b)}, {"block", paragraph}, {"keys", Node::map({{"format", heavy}})}})};
                break;
            default:
                kind = "both";
                commands = {command("set-block", {{"at", blockAt(b)}, {"block", paragraph}, {"keys", Node::map({{"format", heavy}, {"content", pn::integer("5")}})}})};
        }
        if (kind == "undo") {
            document = history[below(history.size())];
            continue;
        }
        SCOPED_TRACE("step " + std::to_string(step) + ", " + kind);
        const EditAnswer host = applyCommands(document, commands, context);
        const EditAnswer alone = inTurn(document, commands, context);
        ASSERT_EQ(shown(host), shown(alone));
        ASSERT_EQ(host.document.has_value(), alone.document.has_value());
        if (!host.document) {
            ++seen[kind + " refused"];
            continue;
        }
        ASSERT_TRUE(programs::deepEqual(*host.document, *alone.document));
        ASSERT_EQ(host.selection, alone.selection);
        if (!typed.empty()) {
            const auto cut = static_cast<std::size_t>(offset);
            EXPECT_EQ(textsOf(*host.document)[b], texts[b].substr(0, cut) + typed + texts[b].substr(cut));
        }
        ++seen[kind];
        document = *host.document;
        history.push_back(document);
    }
    // Each kind of step was met, and the gate refused each kind of edit it refuses.
    for (const char* kind : {"key", "delete", "paste", "contract refused", "lect refused", "both refused"}) EXPECT_GT(seen[kind], 0) << kind;
}

}  // namespace
}  // namespace present::testing
