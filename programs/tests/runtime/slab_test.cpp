#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "programs/runtime/runtime.hpp"
#include "programs/runtime/slab.hpp"

namespace programs {
namespace {

using detail::slabCountsOfThisThread;

// Runs f on a thread of its own and waits for it.
template <class F>
void onThread(F&& f) {
    std::thread t(std::forward<F>(f));
    t.join();
}

std::string filled(std::size_t size, std::size_t seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (seed + i) % 26);
    return s;
}

// A row's text, too long to be kept inside the value: it takes a block of its own.
std::string rowText(std::int64_t tag, std::int64_t i) { return "the row named " + std::to_string(tag * 7 + i); }

// A list of `width` small lists, each holding its index and a text naming it.
Value tree(std::int64_t width, std::int64_t tag) {
    List items;
    for (std::int64_t i = 0; i < width; ++i) {
        items.push_back(Value::list({Value::integer(tag), Value::integer(i), Value::text(rowText(tag, i))}));
    }
    return Value::list(std::move(items));
}

bool intact(const Value& v, std::int64_t width, std::int64_t tag) {
    if (!v.isList() || v.items().size() != static_cast<std::size_t>(width)) return false;
    for (std::int64_t i = 0; i < width; ++i) {
        const List& row = v.items()[static_cast<std::size_t>(i)].items();
        if (row.size() != 3 || row[0].asSmall() != tag || row[1].asSmall() != i) return false;
        if (row[2].asText() != rowText(tag, i)) return false;
    }
    return true;
}

// Neighbouring blocks of every size class and past the largest: a block smaller than asked
// for would let one value overwrite the next.
TEST(Slab, EverySizeKeepsItsOwnBytes) {
    std::vector<Value> texts;
    std::vector<Value> lists;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t size = 0; size <= detail::kSlabLargestBlock + 64; ++size) {
            texts.push_back(Value::text(filled(size, size + static_cast<std::size_t>(round))));
        }
        for (std::size_t n = 0; n <= detail::kSlabLargestBlock / sizeof(Value) + 4; ++n) {
            List items;
            for (std::size_t i = 0; i < n; ++i) items.push_back(Value::integer(static_cast<std::int64_t>(n * 1000 + i)));
            lists.push_back(Value::list(std::move(items)));
        }
    }
    std::size_t t = 0;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t size = 0; size <= detail::kSlabLargestBlock + 64; ++size, ++t) {
            ASSERT_EQ(texts[t].asText(), filled(size, size + static_cast<std::size_t>(round))) << size;
        }
    }
    std::size_t l = 0;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t n = 0; n <= detail::kSlabLargestBlock / sizeof(Value) + 4; ++n, ++l) {
            const List& items = lists[l].items();
            ASSERT_EQ(items.size(), n);
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(items[i].asSmall(), static_cast<std::int64_t>(n * 1000 + i));
        }
    }
}

TEST(Slab, EmptySlabsLeaveTheHeapAndFreedMemoryIsReusedInOrder) {
    onThread([] {
        const detail::SlabCounts before = slabCountsOfThisThread();
        std::vector<const void*> first;
        {
            Value big = tree(100'000, 1);
            const detail::SlabCounts during = slabCountsOfThisThread();
            EXPECT_GE(during.slabs, before.slabs + 100);
            EXPECT_GE(during.blocks, before.blocks + 200'000);  // a row with its items, and its text
            for (const Value& row : big.items()) first.push_back(row.identity());
        }
        const detail::SlabCounts after = slabCountsOfThisThread();
        EXPECT_EQ(after.slabs, before.slabs);
        EXPECT_EQ(after.blocks, before.blocks);
        EXPECT_LE(after.spares, detail::kSpareSlabLimit);
        EXPECT_LE(after.reserve, detail::kReserveSlabLimit);

        // Texts made one after another lie one after another, also after a whole release.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<Value> texts;
            const std::string past = filled(Value::kShortTextBytes + 1, 0);
            for (int i = 0; i < 10'000; ++i) texts.push_back(Value::text(past));
            std::size_t ascending = 0;
            for (std::size_t i = 1; i < texts.size(); ++i) {
                if (texts[i].identity() > texts[i - 1].identity()) ++ascending;
            }
            EXPECT_GE(ascending, texts.size() * 99 / 100) << "pass " << pass;
        }
    });
}

// The slabs of a value as large as a merge of a 1 MiB note holds at its peak stay mapped once it
// is released, so the next one takes them back instead of mapping and zeroing fresh pages.
TEST(Slab, ALargeReleaseStaysMappedForTheNextOne) {
    onThread([] {
        const detail::SlabCounts before = slabCountsOfThisThread();
        std::size_t used = 0;
        {
            Value big = tree(500'000, 3);
            used = slabCountsOfThisThread().slabs - before.slabs;
        }
        ASSERT_GE(used, 768u);
        const detail::SlabCounts after = slabCountsOfThisThread();
        EXPECT_GE(after.reserve + after.spares, used);
    });
}

// The reserve given back leaves the heap its own spares and the process fewer resident pages;
// values made afterwards are intact.
TEST(Slab, TheReserveGivenBackLeavesNothingInIt) {
    onThread([] {
        { Value big = tree(200'000, 4); }
        ASSERT_GT(slabCountsOfThisThread().reserve, 0u);
        const std::size_t spares = slabCountsOfThisThread().spares;
        detail::releaseSlabReserve();
        EXPECT_EQ(slabCountsOfThisThread().reserve, 0u);
        EXPECT_EQ(slabCountsOfThisThread().spares, spares);
        const Value again = tree(50'000, 5);
        EXPECT_TRUE(intact(again, 50'000, 5));
    });
}

// A thread that let go of its working set can hand its own empty slabs (the spares, and the
// empty slab each size last took from) to the reserve, and so back to the system; values made
// afterwards are intact.
TEST(Slab, AThreadsIdleSlabsGoToTheReserve) {
    onThread([] {
        {
            // Lists of many sizes, so that several sizes have a current slab, then all let go.
            std::vector<Value> lists;
            for (std::int64_t n = 1; n < 60; ++n) {
                std::vector<Value> items(static_cast<std::size_t>(n), Value::integer(n));
                lists.push_back(Value::list(std::move(items)));
            }
            Value big = tree(20'000, 6);
        }
        detail::releaseSlabReserve();
        const detail::SlabCounts before = slabCountsOfThisThread();
        ASSERT_GT(before.spares, 0u);
        ASSERT_EQ(before.slabs, 0u);
        detail::shedIdleSlabsOfThisThread();
        const detail::SlabCounts after = slabCountsOfThisThread();
        EXPECT_EQ(after.spares, 0u);
        EXPECT_EQ(after.slabs, 0u);
        // The spares and at least one empty current slab.
        EXPECT_GT(after.reserve, before.reserve + before.spares);
        detail::releaseSlabReserve();
        EXPECT_EQ(slabCountsOfThisThread().reserve, 0u);
        const Value again = tree(5'000, 7);
        EXPECT_TRUE(intact(again, 5'000, 7));
    });
}

// Blocks freed here and there in slabs that stay mostly full are not handed out again: new
// values go to fresh slabs one after another. A slab left half empty or more is used again.
TEST(Slab, ScatteredFreeBlocksWaitTillTheirSlabIsHalfEmpty) {
    onThread([] {
        const std::string text = filled(40, 1);  // one size class, past the inline size
        std::vector<Value> first;
        for (int i = 0; i < 20'000; ++i) first.push_back(Value::text(text));
        std::vector<const void*> freed;
        const auto freeEvery = [&](std::size_t from) {
            for (std::size_t i = from; i < first.size(); i += 4) {
                freed.push_back(first[i].identity());
                first[i] = Value();
            }
            std::sort(freed.begin(), freed.end());
        };
        const auto takenAgain = [&](const std::vector<Value>& made) {
            std::size_t n = 0;
            for (const Value& v : made) n += std::binary_search(freed.begin(), freed.end(), v.identity());
            return n;
        };

        freeEvery(0);  // every slab three quarters used
        std::vector<Value> second;
        for (int i = 0; i < 4'000; ++i) second.push_back(Value::text(text));
        EXPECT_LE(takenAgain(second), 300u);  // at most the holes of the slab handing out blocks
        std::size_t ascending = 0;
        for (std::size_t i = 1; i < second.size(); ++i) ascending += second[i].identity() > second[i - 1].identity();
        EXPECT_GE(ascending, second.size() * 9 / 10);

        freeEvery(2);
        freeEvery(1);  // now a quarter used: their free blocks are handed out again
        const std::size_t slabsBefore = slabCountsOfThisThread().slabs;
        std::vector<Value> third;
        for (int i = 0; i < 4'000; ++i) third.push_back(Value::text(text));
        EXPECT_GE(takenAgain(third), 3'000u);  // the rest: the room left in the slab handing out blocks
        EXPECT_LE(slabCountsOfThisThread().slabs, slabsBefore);
        for (const Value& v : third) ASSERT_EQ(v.asText(), text);
    });
}

TEST(Slab, ValuesReleasedOnAnotherThreadGoBackToTheirOwner) {
    std::promise<Value> handed;
    std::promise<void> released;
    std::future<void> done = released.get_future();
    std::thread owner([&] {
        const detail::SlabCounts before = slabCountsOfThisThread();
        handed.set_value(tree(20'000, 3));
        done.wait();
        const detail::SlabCounts after = slabCountsOfThisThread();
        EXPECT_EQ(after.blocks, before.blocks);
        EXPECT_EQ(after.slabs, before.slabs);
    });
    {
        Value v = handed.get_future().get();
        EXPECT_TRUE(intact(v, 20'000, 3));
    }
    released.set_value();
    owner.join();
}

// The counts by size class: each request is counted in the smallest class that holds it, the
// classes add up to the heap's totals, and frees take the counts back.
TEST(Slab, TheCountsBySizeClassFollowEachRequest) {
    onThread([] {
        const auto blockBytesOf = [](std::size_t cls) { return detail::slabClassesOfThisThread()[cls].blockBytes; };
        const std::vector<detail::SlabClassCounts> classes = detail::slabClassesOfThisThread();
        ASSERT_FALSE(classes.empty());
        EXPECT_EQ(classes.back().blockBytes, detail::kSlabLargestBlock);
        for (std::size_t c = 1; c < classes.size(); ++c) EXPECT_LT(blockBytesOf(c - 1), blockBytesOf(c));
        for (const std::size_t bytes : {std::size_t{1}, std::size_t{16}, std::size_t{17}, std::size_t{64}, std::size_t{65},
                                        std::size_t{257}, std::size_t{1000}, detail::kSlabLargestBlock}) {
            SCOPED_TRACE(bytes);
            const std::size_t block = detail::slabBlockBytes(bytes);
            const auto cls = std::find_if(classes.begin(), classes.end(),
                                          [&](const detail::SlabClassCounts& c) { return c.blockBytes >= bytes; });
            ASSERT_NE(cls, classes.end());
            EXPECT_EQ(block, cls->blockBytes);
            const std::size_t at = static_cast<std::size_t>(cls - classes.begin());
            const detail::SlabClassCounts before = detail::slabClassesOfThisThread()[at];
            std::vector<void*> blocks;
            for (int i = 0; i < 3000; ++i) blocks.push_back(detail::slabAllocate(bytes));
            const std::vector<detail::SlabClassCounts> during = detail::slabClassesOfThisThread();
            EXPECT_EQ(during[at].blocks, before.blocks + 3000);
            EXPECT_GE(during[at].slabs * detail::kSlabBytes, during[at].blocks * block);
            std::size_t slabs = 0, inUse = 0;
            for (const detail::SlabClassCounts& c : during) {
                slabs += c.slabs;
                inUse += c.blocks;
            }
            EXPECT_EQ(slabs, slabCountsOfThisThread().slabs);
            EXPECT_EQ(inUse, slabCountsOfThisThread().blocks);
            for (void* b : blocks) detail::slabFree(b, bytes);
            EXPECT_EQ(detail::slabClassesOfThisThread()[at].blocks, before.blocks);
            EXPECT_EQ(detail::slabClassesOfThisThread()[at].slabs, before.slabs);
        }
    });
}

TEST(Slab, ValuesOutliveTheThreadThatMadeThem) {
    std::vector<Value> kept;
    for (int t = 0; t < 4; ++t) {
        onThread([&kept, t] { kept.push_back(tree(5'000, t)); });
    }
    // Later threads take over the ended heaps while the values are still read and released here.
    std::vector<Value> later(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&later, t] { later[static_cast<std::size_t>(t)] = tree(5'000, 10 + t); });
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_TRUE(intact(kept[static_cast<std::size_t>(t)], 5'000, t)) << t;
        kept[static_cast<std::size_t>(t)] = Value();
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(intact(later[static_cast<std::size_t>(t)], 5'000, 10 + t)) << t;
}

// Threads pass values round a ring; each checks what it gets, keeps some a while and releases
// them, while making new ones: frees on the owner and on other threads interleave.
TEST(Slab, ValuesPassedRoundThreadsStayIntact) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    struct Mailbox {
        std::mutex lock;
        std::condition_variable ready;
        std::vector<std::pair<Value, std::int64_t>> letters;
    };
    std::vector<Mailbox> boxes(kThreads);
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int me = 0; me < kThreads; ++me) {
        threads.emplace_back([&, me] {
            Mailbox& mine = boxes[static_cast<std::size_t>(me)];
            Mailbox& next = boxes[static_cast<std::size_t>((me + 1) % kThreads)];
            std::vector<std::pair<Value, std::int64_t>> held;
            int received = 0;
            for (int round = 0; round < kRounds; ++round) {
                const std::int64_t tag = me * 100'000 + round;
                {
                    std::lock_guard lock(next.lock);
                    next.letters.emplace_back(tree(1 + round % 50, tag), tag);
                }
                next.ready.notify_one();
                std::vector<std::pair<Value, std::int64_t>> got;
                {
                    std::unique_lock lock(mine.lock);
                    mine.ready.wait(lock, [&] { return received > round || !mine.letters.empty(); });
                    got.swap(mine.letters);
                }
                received += static_cast<int>(got.size());
                for (auto& [value, t] : got) {
                    if (!intact(value, 1 + (t % 100'000) % 50, t)) ++faults;
                    held.emplace_back(std::move(value), t);
                }
                if (held.size() > 8) held.erase(held.begin(), held.begin() + 4);
            }
            for (auto& [value, t] : held) {
                if (!intact(value, 1 + (t % 100'000) % 50, t)) ++faults;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);
}

}  // namespace
}  // namespace programs
