// A list and its items share one block; these cases move the items out of that block, grow
// them past it, share the list and release it in every order, and count the blocks left.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "programs/runtime/runtime.hpp"
#include "programs/runtime/slab.hpp"

namespace programs {
namespace {

using detail::slabCountsOfThisThread;

template <class F>
void onThread(F&& f) {
    std::thread t(std::forward<F>(f));
    t.join();
}

std::size_t blocksInUse() { return slabCountsOfThisThread().blocks; }

// Items i*10+k for k < n, with a text every third item.
List numbered(std::size_t n, std::int64_t i) {
    List items;
    items.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t x = i * 10 + static_cast<std::int64_t>(k);
        items.push_back(k % 3 == 2 ? Value::text(std::to_string(x)) : Value::integer(x));
    }
    return items;
}

bool isNumbered(const List& items, std::size_t n, std::int64_t i) {
    if (items.size() != n) return false;
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t x = i * 10 + static_cast<std::int64_t>(k);
        if (k % 3 == 2 ? items[k].asText() != std::to_string(x) : items[k].asSmall() != x) return false;
    }
    return true;
}

// Sizes either side of the largest slab block, where the block's origin changes.
const std::size_t kSizes[] = {0, 1, 2, 3, 7, 61, 62, 63, 64, 65, 300};

TEST(ListBlock, ListsOfEverySizeKeepTheirItemsAndGiveEveryBlockBack) {
    struct Way {
        const char* name;
        std::function<Value(std::size_t, std::int64_t)> make;
    };
    const Way ways[] = {
        {"exact", [](std::size_t n, std::int64_t i) { return Value::list(numbered(n, i)); }},
        {"with spare room",
         [](std::size_t n, std::int64_t i) {
             List items = numbered(n, i);
             items.reserve(n * 2 + 1);
             return Value::list(std::move(items));
         }},
        {"pushed one by one",
         [](std::size_t n, std::int64_t i) {
             Value v = Value::list();
             for (Value& item : numbered(n, i)) v.mutableItems().push_back(std::move(item));
             return v;
         }},
        {"room made first",
         [](std::size_t n, std::int64_t i) {
             Value v = Value::listWithRoom(n);
             for (Value& item : numbered(n, i)) v.mutableItems().push_back(std::move(item));
             return v;
         }},
    };
    for (const Way& way : ways) {
        onThread([&] {
            const std::size_t before = blocksInUse();
            {
                std::vector<Value> lists;
                for (std::size_t n : kSizes) lists.push_back(way.make(n, static_cast<std::int64_t>(n)));
                for (std::size_t j = 0; j < std::size(kSizes); ++j) {
                    EXPECT_TRUE(isNumbered(lists[j].items(), kSizes[j], static_cast<std::int64_t>(kSizes[j])))
                        << way.name << " " << kSizes[j];
                }
            }
            EXPECT_EQ(blocksInUse(), before) << way.name;
        });
    }
}

TEST(ListBlock, MadeListsAreExactlyAsLongAsTheirItems) {
    for (std::size_t n : kSizes) {
        List items = numbered(n, 1);
        items.reserve(n + 5);
        const Value v = Value::list(std::move(items));
        EXPECT_EQ(v.items().capacity(), n) << n;
    }
}

// Growing a list past the room of its block moves the items elsewhere; every alias sees them
// and the list keeps its identity.
TEST(ListBlock, GrowthPastTheOwnBlockKeepsIdentityAndAliases) {
    for (std::size_t n : kSizes) {
        onThread([n] {
            const std::size_t before = blocksInUse();
            {
                Value list = Value::list(numbered(n, 2));
                const Value alias = list;
                const void* identity = list.identity();
                for (std::size_t k = n; k < n + 200; ++k) {
                    const std::int64_t x = 20 + static_cast<std::int64_t>(k);
                    list.mutableItems().push_back(k % 3 == 2 ? Value::text(std::to_string(x)) : Value::integer(x));
                }
                EXPECT_EQ(alias.identity(), identity);
                EXPECT_TRUE(isNumbered(alias.items(), n + 200, 2)) << n;
                alias.mutableItems().resize(n);
                alias.mutableItems().shrink_to_fit();
                EXPECT_TRUE(isNumbered(list.items(), n, 2)) << n;
            }
            EXPECT_EQ(blocksInUse(), before) << n;
        });
    }
}

// The buffer of a list's own block taken by another vector lives as long as either needs it.
TEST(ListBlock, ItemsMovedOutOfAListOutliveItInEitherOrder) {
    struct Order {
        const char* name;
        bool listFirst;  // the list goes before the vector holding its items
        bool swapBack;   // the items go back into the list before both end
    };
    const Order orders[] = {{"list first", true, false}, {"items first", false, false}, {"swapped back", true, true}};
    for (const Order& order : orders) {
        for (std::size_t n : kSizes) {
            onThread([&] {
                const std::size_t before = blocksInUse();
                {
                    Value list = Value::list(numbered(n, 3));
                    List taken = std::move(list.mutableItems());
                    list.mutableItems() = numbered(4, 5);
                    if (order.swapBack) std::swap(list.mutableItems(), taken);
                    const std::size_t takenSize = order.swapBack ? 4 : n;
                    const std::int64_t takenTag = order.swapBack ? 5 : 3;
                    if (order.listFirst) {
                        list = Value();
                        EXPECT_TRUE(isNumbered(taken, takenSize, takenTag)) << order.name << " " << n;
                        taken = List();
                    } else {
                        taken = List();
                        EXPECT_TRUE(isNumbered(list.items(), order.swapBack ? n : 4, order.swapBack ? 3 : 5))
                            << order.name << " " << n;
                        list = Value();
                    }
                }
                EXPECT_EQ(blocksInUse(), before) << order.name << " " << n;
            });
        }
    }
}

// Items taken from one list's block and made into a list of their own are copied out of it.
TEST(ListBlock, AListMadeFromAnotherListsItems) {
    onThread([] {
        const std::size_t before = blocksInUse();
        {
            Value first = Value::list(numbered(9, 4));
            Value second = Value::list(std::move(first.mutableItems()));
            EXPECT_TRUE(first.items().empty());
            first = Value();
            EXPECT_TRUE(isNumbered(second.items(), 9, 4));
            Value third = Value::list(second.items());
            second = Value();
            EXPECT_TRUE(isNumbered(third.items(), 9, 4));
        }
        EXPECT_EQ(blocksInUse(), before);
    });
}

// One list under many parents, and a parent holding it twice: it lives until its last holder
// goes, whichever that is.
TEST(ListBlock, SharedListsLiveUntilTheirLastHolder) {
    struct Order {
        const char* name;
        bool sharedFirst;  // the own reference to the shared list goes before the parents
        bool reverse;      // the parents go last to first
    };
    const Order orders[] = {{"parents in order", false, false},
                            {"parents in reverse", false, true},
                            {"shared list first", true, false},
                            {"shared list first, reverse", true, true}};
    for (const Order& order : orders) {
        onThread([&] {
            const std::size_t before = blocksInUse();
            {
                Value shared = Value::list(numbered(5, 6));
                Value inner = Value::list({shared, Value::list({shared, Value::text("x")})});
                std::vector<Value> parents;
                for (int i = 0; i < 50; ++i) parents.push_back(Value::list({Value::integer(i), shared, inner, shared}));
                if (order.sharedFirst) {
                    shared = Value();
                    inner = Value();
                }
                for (std::size_t i = 0; i < parents.size(); ++i) {
                    Value& going = parents[order.reverse ? parents.size() - 1 - i : i];
                    going = Value();
                    for (const Value& p : parents) {
                        if (p.isNull()) continue;
                        ASSERT_TRUE(isNumbered(p.items()[1].items(), 5, 6)) << order.name;
                        ASSERT_TRUE(isNumbered(p.items()[2].items()[1].items()[0].items(), 5, 6)) << order.name;
                    }
                }
                if (!order.sharedFirst) {
                    EXPECT_TRUE(isNumbered(shared.items(), 5, 6)) << order.name;
                }
            }
            EXPECT_EQ(blocksInUse(), before) << order.name;
        });
    }
}

// Long chains of every kind of list are released without recursion and without a block left.
TEST(ListBlock, DeepChainsOfEveryMakingGoAway) {
    struct Way {
        const char* name;
        std::function<Value(Value)> wrap;
    };
    const Way ways[] = {
        {"exact", [](Value inner) { return Value::list({Value::integer(1), std::move(inner)}); }},
        {"pushed",
         [](Value inner) {
             Value v = Value::list();
             v.mutableItems().push_back(std::move(inner));
             v.mutableItems().push_back(Value::text("t"));
             v.mutableItems().push_back(Value::integer(2));
             return v;
         }},
        {"grown past its block",
         [](Value inner) {
             Value v = Value::list({std::move(inner)});
             for (int i = 0; i < 3; ++i) v.mutableItems().push_back(Value::integer(i));
             return v;
         }},
    };
    for (const Way& way : ways) {
        onThread([&] {
            const std::size_t before = blocksInUse();
            {
                Value chain = Value::list();
                for (int i = 0; i < 300'000; ++i) chain = way.wrap(std::move(chain));
                std::size_t depth = 0;
                for (const Value* v = &chain; !v->items().empty(); ++depth) {
                    const List& items = v->items();
                    v = &(items[0].isList() ? items[0] : items[1]);
                }
                EXPECT_EQ(depth, 300'000u) << way.name;
            }
            EXPECT_EQ(blocksInUse(), before) << way.name;
        });
    }
}

// A list's block goes back to the heap that made it, whichever thread lets the list or its
// taken items go.
TEST(ListBlock, ItemsTakenOnOneThreadAndReleasedOnAnother) {
    for (std::size_t n : kSizes) {
        std::size_t before = 0;
        std::size_t after = 0;
        Value list;
        List taken;
        std::thread maker([&] {
            before = blocksInUse();
            list = Value::list(numbered(n, 7));
            taken = std::move(list.mutableItems());
        });
        maker.join();
        std::thread other([&] {
            EXPECT_TRUE(isNumbered(taken, n, 7)) << n;
            taken = List();
        });
        list = Value();
        other.join();
        // The heap of the ended maker is taken over by the next thread that allocates.
        std::thread counter([&] { after = blocksInUse(); });
        counter.join();
        EXPECT_LE(after, before) << n;
    }
}

}  // namespace
}  // namespace programs
