#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "programs/codec/kept_room.hpp"

namespace programs {
namespace {

// A room of two parts that counts its own bytes.
struct Pair {
    std::vector<int> a;
    std::vector<double> b;
    std::size_t bytes() const noexcept { return a.capacity() * sizeof(int) + b.capacity() * sizeof(double); }
    void clear() noexcept {
        a.clear();
        b.clear();
    }
};

using Ints = KeptRoom<std::vector<int>, 4096>;  // up to 1024 ints kept

// Leaves the thread no room from an earlier test.
void forget() {
    Ints room;
    room->shrink_to_fit();
}

// One user after another: what the last grew (from nothing, or past what it was given) is kept,
// emptied, up to the cap; above the cap the next starts from nothing.
TEST(KeptRoom, HandsTheLastUsersRoomOnUpToItsCap) {
    struct Case {
        std::size_t grownTo;
        std::size_t next;  // capacity the next user starts with
    };
    for (const Case c : {Case{100, 100}, Case{1024, 1024}, Case{1025, 0}, Case{4000, 0}}) {
        forget();
        {
            Ints first;
            first->assign(c.grownTo / 2, 7);
        }
        {
            Ints first;
            EXPECT_EQ(first->capacity(), c.grownTo / 2 <= 1024 ? c.grownTo / 2 : 0) << c.grownTo;
            first->resize(c.grownTo, 7);  // past the room it was given
            first->shrink_to_fit();
        }
        Ints next;
        EXPECT_EQ(next->capacity(), c.next) << c.grownTo;
        EXPECT_TRUE(next->empty()) << c.grownTo;
    }
    using Parts = KeptRoom<Pair, 4096>;
    {
        Parts first;
        first->a.reserve(256);
        first->b.reserve(256);
    }
    {
        Parts next;  // 1024 + 2048 bytes: kept
        EXPECT_EQ(next->a.capacity(), 256u);
        EXPECT_EQ(next->b.capacity(), 256u);
        next->b.reserve(400);  // 1024 + 3200 bytes: over
    }
    Parts last;
    EXPECT_EQ(last->a.capacity(), 0u);
    EXPECT_EQ(last->b.capacity(), 0u);
}

// A user made while another holds the room starts with its own, and its room is not kept: the
// holder's is. Another thread has a room of its own.
TEST(KeptRoom, AUserInsideAnotherHasItsOwnRoom) {
    using Room = Ints;
    forget();
    { Room given; given->reserve(300); }
    {
        Room outer;
        EXPECT_EQ(outer->capacity(), 300u);
        outer->reserve(500);
        {
            Room inner;
            EXPECT_EQ(inner->capacity(), 0u);
            inner->reserve(900);
            Room innermost;
            EXPECT_EQ(innermost->capacity(), 0u);
        }
        Room after;  // the inner rooms were not kept
        EXPECT_EQ(after->capacity(), 0u);
        EXPECT_EQ(outer->capacity(), 500u);
    }
    std::size_t elsewhere = 1;
    std::thread([&] {
        Room other;
        elsewhere = other->capacity();
    }).join();
    EXPECT_EQ(elsewhere, 0u);
    Room next;
    EXPECT_EQ(next->capacity(), 500u);
}

// An object whose constructing throws gives the room of its KeptRoom member back.
TEST(KeptRoom, ARoomIsGivenBackWhenItsHolderFailsToBeMade) {
    using Room = Ints;
    forget();
    struct Holder {
        Room room;
        explicit Holder(std::size_t n) {
            room->reserve(n);
            throw 1;
        }
    };
    EXPECT_THROW(Holder{600}, int);
    Room next;
    EXPECT_EQ(next->capacity(), 600u);
    EXPECT_THROW(Holder{700}, int);  // while `next` holds it: its own room, not kept
    EXPECT_EQ(next->capacity(), 600u);
}

}  // namespace
}  // namespace programs
