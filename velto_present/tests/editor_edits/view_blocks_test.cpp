// The view's records by block address: the format keys, the addresses and the kept blocks, each
// against a plain map or list of texts as its oracle.

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/view_blocks.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/node/node.hpp"
#include "velto_present/editor/block_addresses.hpp"

namespace present::testing {

// The blocks' keys by address (kept by place for most addresses, by text for the others) answer
// as a map of texts does, along random settings and erasures, and compare equal as two such maps do.
TEST(ViewBlocks, BlockKeysAnswerAsAMapOfAddresses) {
    const std::vector<std::string> addresses = {
        "content[0]", "content[1]", "content[7]", "content[12]", "content[00]", "content[01]", "content[]",
        "content[3].content[0]", "content[1048575]", "content[1048576]", "content[99999999]", "content[-1]",
        "notes[0]", "content[4", "content4]", "",
    };
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        detail::BlockKeys keys[2];
        std::map<std::string, std::uint64_t> oracle[2];
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            const std::size_t which = pick(2);
            const std::string& at = addresses[pick(addresses.size())];
            if (pick(3) == 0) {
                keys[which].erase(at);
                oracle[which].erase(at);
            } else {
                const std::uint64_t key = pick(3);
                keys[which][at] = key;
                oracle[which][at] = key;
            }
            for (std::size_t k = 0; k < 2; ++k) {
                for (const std::string& a : addresses) {
                    const std::uint64_t* found = keys[k].find(a);
                    const auto want = oracle[k].find(a);
                    ASSERT_EQ(found != nullptr, want != oracle[k].end()) << a;
                    if (found) {
                        EXPECT_EQ(*found, want->second) << a;
                    }
                }
            }
            EXPECT_EQ(keys[0] == keys[1], oracle[0] == oracle[1]);
        }
    }
}

// The blocks' addresses (those at their own place held as marks) read back as they were given,
// compare equal as the lists of them do, and keep a prefix and the "content[i]" at its place i.
TEST(ViewBlocks, BlockAddressesReadBackAsGiven) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        const auto listOf = [&](std::size_t size) {
            std::vector<std::optional<std::string>> all;
            for (std::size_t i = 0; i < size; ++i) {
                switch (pick(6)) {
                    case 0: all.emplace_back(std::nullopt); break;
                    case 1: all.emplace_back("content[" + std::to_string(i + 1) + "]"); break;
                    case 2: all.emplace_back("content[0" + std::to_string(i) + "]"); break;
                    case 3: all.emplace_back("content[" + std::to_string(i) + "].content[0]"); break;
                    default: all.emplace_back("content[" + std::to_string(i) + "]"); break;
                }
            }
            return all;
        };
        const auto all = listOf(1 + pick(40));
        const detail::BlockAddresses held(all);
        ASSERT_EQ(held.size(), all.size());
        bool allNamed = true;
        const auto others = listOf(1 + pick(40));
        const detail::BlockAddresses othersHeld(others);
        std::string buffer = "left over";
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(held[i], all[i]) << i;
            if (all[i]) {
                EXPECT_EQ(held.at(i, buffer), *all[i]) << i;
            }
            for (std::size_t j = 0; j < others.size(); ++j) {
                EXPECT_EQ(held.sameAt(i, othersHeld, j), all[i] == others[j]) << i << " " << j;
            }
            EXPECT_EQ(held.named(i), all[i].has_value()) << i;
            EXPECT_EQ(held.byPlace(i), all[i] == "content[" + std::to_string(i) + "]") << i;
            allNamed = allNamed && all[i];
        }
        EXPECT_EQ(held.allNamed(), allNamed);
        const std::size_t n = pick(all.size() + 1);
        const std::vector<std::optional<std::string>> prefix(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_TRUE(held.first(n) == detail::BlockAddresses(prefix));
        detail::BlockAddresses grown = held.first(n);
        for (std::size_t i = n; i < all.size(); ++i) {
            if (all[i] == "content[" + std::to_string(i) + "]") {
                grown.pushByPlace();
            } else {
                grown.push_back(all[i]);
            }
        }
        EXPECT_TRUE(grown == held);
        const auto other = listOf(all.size());
        EXPECT_EQ(detail::BlockAddresses(other) == held, other == all);
    }
}

// The kept blocks by address (by place for most addresses, by text for the others) find, take
// and put back records as a map of texts does, along random steps.
TEST(ViewBlocks, KeptBlocksAnswerAsAMapOfAddresses) {
    const std::vector<std::string> addresses = {
        "content[0]", "content[1]", "content[9]", "content[00]", "content[]", "content[2].content[0]",
        "content[1048575]", "content[1048576]", "notes[0]", "",
    };
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        detail::KeptBlocks kept;
        std::map<std::string, detail::KeptBlock*> oracle;
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            const std::string& at = addresses[pick(addresses.size())];
            const auto had = oracle.find(at);
            detail::KeptBlock* const was = had == oracle.end() ? nullptr : had->second;
            if (pick(2) == 0) {
                const auto taken = kept.take(at);
                EXPECT_EQ(taken.get(), was) << at;
                oracle.erase(at);
            } else {
                auto record = std::make_unique<detail::KeptBlock>();
                oracle[at] = record.get();
                const auto replaced = kept.put(at, std::move(record));
                EXPECT_EQ(replaced.get(), was) << at;
            }
            for (const std::string& a : addresses) {
                const auto want = oracle.find(a);
                EXPECT_EQ(kept.find(a), want == oracle.end() ? nullptr : want->second) << a;
                EXPECT_EQ(kept.contains(a), want != oracle.end()) << a;
            }
            std::size_t each = 0;
            kept.forEach([&](detail::KeptBlock&) { ++each; });
            EXPECT_EQ(each, oracle.size());
        }
        detail::KeptBlocks other;
        other.swap(kept);
        EXPECT_EQ(other.find(oracle.empty() ? "" : oracle.begin()->first), oracle.empty() ? nullptr : oracle.begin()->second);
        other.clear();
        for (const std::string& a : addresses) EXPECT_FALSE(other.contains(a)) << a;
    }
}

// A long list hashed again after random edits of its items (put in, taken out, replaced by
// another or by an equal copy, a long list within it edited too), at the top or one level down,
// hashes as the same value walked afresh; and equal values hash alike, different ones apart.
TEST(ViewBlocks, HashesOfLongListsAlongRandomEditsAreTheHashesAfresh) {
    namespace pn = programs::node;
    using programs::List;
    std::mt19937 random(98);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int made = 0;
    const auto item = [&] {
        const std::string words = "run " + std::to_string(made++ % 7);
        return below(2) == 0 ? pn::text(words) : pn::map({pn::pair(pn::text("at"), pn::text(words)), pn::pair(pn::text("n"), pn::null())});
    };
    const auto longList = [&](std::size_t n) {
        List items;
        for (std::size_t k = 0; k < n; ++k) items.push_back(item());
        return items;
    };
    for (int round = 0; round < 20; ++round) {
        List items = longList(256 + below(300));
        List inner = longList(300);
        for (int step = 0; step < 30; ++step) {
            SCOPED_TRACE("round " + std::to_string(round) + ", step " + std::to_string(step));
            const std::size_t choice = below(5);
            List& edited = below(4) == 0 ? inner : items;
            if (choice == 0) {
                edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(below(edited.size() + 1)), item());
            } else if (choice == 1 && edited.size() > 256) {
                edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(below(edited.size())));
            } else if (choice == 2) {
                edited[below(edited.size())] = item();
            } else {
                const std::size_t at = below(edited.size());
                edited[at] = detail::deepCopy(edited[at]);
            }
            List withInner = items;
            withInner[below(withInner.size())] = pn::seq(inner);
            const Value value = pn::seq(below(3) == 0 ? withInner : items);
            // At the top, or one level down: the held list is read at its own depth only.
            const Value hashed = below(3) == 0 ? pn::seq({value}) : value;
            EXPECT_EQ(detail::hashOf(hashed), detail::hashOfAfresh(hashed));
            EXPECT_EQ(detail::hashOf(hashed), detail::hashOfAfresh(detail::deepCopy(hashed)));
            List changed = Node::items(value);
            changed[below(changed.size())] = pn::text("not among the runs");
            EXPECT_NE(detail::hashOf(pn::seq(changed)), detail::hashOf(value));
        }
    }
}

}  // namespace present::testing
