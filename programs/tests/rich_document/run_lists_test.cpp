// The run lists of a block found in one scan of its entries: the lists, paths and failures of
// the member by member lookups, in their order.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/structure_internal.hpp"
#include "support/show.hpp"

namespace programs::rich_document {
namespace {

using testing::show;

// What a walk over the run lists visits, and how it ends; a list holding the text "stop" makes
// the visit itself fail.
std::string walked(void (*walk)(const Value&, const std::function<void(const Value&, const Value&)>&),
                   const Value& record) {
    // `out` lives outside the try block, so lists visited before a failure stay in the text. Two
    // walks therefore compare equal only if they visit the same lists at the same paths in the
    // same order and then end in the same way.
    std::string out;
    try {
        walk(record, [&](const Value& items, const Value& path) {
            out += testing::pathText(path) + " " + show(items) + "; ";
            // The list is written to `out` before the throw, so the visit that stops the walk is
            // part of the text too.
            if (show(items).find("\"stop\"") != std::string::npos) throw std::runtime_error("the visit stopped");
        });
        out += "done";
    } catch (const std::exception& e) {
        out += std::string("failed: ") + e.what();
    }
    return out;
}

// Builds a record for a block at content.0: its path, the map in two slots, the number -1 and two
// empty texts. Path steps are pairs of a kind and a value, a key step holding a text node and an
// index step an integer.
Value recordOf(const Value& map) {
    const Value path = Value::list({Value::list({Value::text("key"), node::text("content")}),
                                    Value::list({Value::text("index"), Value::integer(0)})});
    return Value::list({path, map, map, Value::integer(-1), Value::text(""), Value::text("")});
}

TEST(RunLists, OneScanAnswersAsTheLookupsDo) {
    const auto P = [](std::string_view key, Value value) { return node::pair(node::text(key), std::move(value)); };
    const auto runs = [](std::string_view text) { return node::seq({node::text(text)}); };
    // An annotated value is a tagged node around a sequence of two: first the sequence of
    // annotations, then the value they belong to. The run list is that inner value, so a walk must
    // look through the layer to find it.
    const Value annotated = node::tagged("70101", node::seq({node::seq({node::tagged("70102", node::text("i"))}), runs("a")}));
    const Value oneItem = Value::list({node::text("x")});  // read only where its key matches
    const Value bare = Value::text("bare");                 // no entry at all: any lookup past it fails
    // The key looks like a text node but holds an integer. It is put together by hand, as
    // node::text is given text.
    const Value numberKey = node::pair(Value::list({Value::text("text"), Value::integer(3)}), runs("n"));
    // The malformed entries stand after good members on purpose. A scan that reads the whole map
    // first meets them before any visit, while single lookups may end earlier, so these rows show
    // whether both walks visit the same lists before failing. Where the visit fails too, the text
    // shows which failure came first.
    const std::vector<std::pair<std::string, Value>> cases = {
        {"content alone", node::map({P("block", node::tagged("70100", node::text("paragraph"))), P("content", runs("c"))})},
        {"every member, out of order",
         node::map({P("lines", node::seq({runs("l0"), node::text("no"), runs("l2")})), P("reading", runs("r")),
                    P("base", runs("b")), P("description", runs("d")), P("source", runs("s")), P("content", runs("c")),
                    P("name", runs("n"))})},
        {"a repeated member: the first counts", node::map({P("content", runs("first")), P("content", runs("second"))})},
        {"members under annotations", node::map({P("content", annotated), P("lines", node::seq({annotated}))})},
        {"a member that is no sequence", node::map({P("content", node::text("c")), P("name", runs("n"))})},
        {"an entry of one item after the members", Value::list({Value::text("map"),
                                                                Value::list({P("content", runs("c")), oneItem})})},
        {"an entry that is no list after the members",
         Value::list({Value::text("map"), Value::list({P("name", runs("n")), P("content", runs("c")), bare})})},
        {"a visit that stops before a malformed entry",
         Value::list({Value::text("map"), Value::list({P("name", runs("stop")), P("content", runs("c")), bare})})},
        {"a text key holding a number", node::map({P("content", runs("c")), numberKey})},
        {"a key that is no node", Value::list({Value::text("map"),
                                               Value::list({P("content", runs("c")), Value::list({Value::text("k"), runs("x")})})})},
        {"a visit that stops in the lines", node::map({P("lines", node::seq({runs("stop"), runs("l1")})), P("content", runs("c"))})},
    };
    for (const auto& [label, map] : cases) {
        const Value record = recordOf(map);
        // eachRunList is the yardstick. No expected text is written down, so a change to that
        // walk's order or failures changes what is demanded of eachRunListExactly.
        const std::string plain = walked(detail::eachRunList, record);
        EXPECT_EQ(walked(detail::eachRunListExactly, record), plain) << label;
    }
}


// The scan's contract, which lets its callers fall back to the lookups: where it succeeds, every
// lookup of those names succeeds and finds the same entry; where some lookup fails, so does it.
TEST(RunLists, MemberScanFindsWhatEachLookupFinds) {
    const auto P = [](std::string_view key, Value value) { return node::pair(node::text(key), std::move(value)); };
    const Value bare = Value::text("bare");
    // The values are mostly null because only the finding of the entry matters. A symbol key
    // spelled `a` stands before the text key `a` to show whether the two are kept apart, and the
    // malformed entries appear both first and last because their position decides which lookups
    // reach them.
    const std::vector<std::pair<std::string, Value>> maps = {
        {"members in order", node::map({P("a", node::null()), P("b", node::null()), P("c", node::null())})},
        {"a repeated member", node::map({P("b", Value::list({Value::text("int"), Value::text("1")})), P("b", node::null())})},
        {"a symbol key", node::map({node::pair(node::tagged("70100", node::text("a")), node::null()), P("a", node::null())})},
        {"a text key holding a number", node::map({node::pair(Value::list({Value::text("text"), Value::integer(3)}), node::null()),
                                                  P("a", node::null())})},
        {"a text key of one item", node::map({node::pair(Value::list({Value::text("text")}), node::null()), P("a", node::null())})},
        {"an entry that is no list, last", Value::list({Value::text("map"), Value::list({P("a", node::null()), P("b", node::null()), bare})})},
        {"an entry that is no list, first", Value::list({Value::text("map"), Value::list({bare, P("a", node::null())})})},
        {"an entry of one item, named", Value::list({Value::text("map"), Value::list({Value::list({node::text("a")})})})},
        {"a key of a list kind", node::map({node::pair(Value::list({Value::list(), Value::text("a")}), node::null()), P("c", node::null())})},
    };
    // The sets vary order, size and presence. A name that is absent, such as `z`, forces a lookup
    // through the whole map and so onto a malformed last entry, which a lookup of `a` alone can
    // stop short of.
    const std::vector<std::vector<std::string_view>> nameSets = {{"a"}, {"a", "b"}, {"c", "b", "a"}, {"z"}, {"a", "z"}};
    int failed = 0;
    for (const auto& [label, map] : maps) {
        for (const auto& names : nameSets) {
            // One slot for each name, in the same order, starting at null so that a name that is
            // not found compares equal to a lookup that returns null.
            std::vector<const Value*> found(names.size(), nullptr);
            bool scanFailed = false;
            try {
                detail::findMembers(map, names, found);
            } catch (const std::exception&) {
                scanFailed = true;
            }
            bool lookupFailed = false;
            for (std::size_t m = 0; m < names.size(); ++m) {
                try {
                    // Pointers are compared, so the scan has to find the same entry and not merely
                    // an equal value; that decides the case of the repeated member `b`. After a
                    // failed scan the slots are not compared.
                    const Value* looked = prelude::vvFind(map, names[m]);
                    if (!scanFailed) {
                        EXPECT_EQ(found[m], looked) << label << " / " << names[m];
                    }
                } catch (const std::exception&) {
                    lookupFailed = true;
                }
            }
            // The scan answers for all names at once, so it must fail exactly when at least one
            // single lookup fails, even if the others succeed.
            EXPECT_EQ(scanFailed, lookupFailed) << label << " / " << names.size() << " names";
            failed += scanFailed ? 1 : 0;
        }
    }
    // Guards against a table in which nothing fails. The bare entry in first place already fails
    // all five name sets, and the one in last place fails the three that hold `c` or `z`, which
    // makes eight.
    EXPECT_GT(failed, 5);
}

}  // namespace
}  // namespace programs::rich_document
