// The screen's view of the sync engine, over a real engine and the test server: which boards the user may
// only look at.
#include <gtest/gtest.h>

#include "app/engine_link.hpp"
#include "storage/sync_fixture.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;

using EngineLinkRoles = SyncFixture;

TEST_F(EngineLinkRoles, ABoardSharedToViewOrCommentOnIsReadOnlyForTheGuestAndNeverForTheOwner) {
    const struct {
        const char* role;
        bool readOnly;
    } cases[] = {{"view", true}, {"comment", true}, {"edit", false}};
    SyncDevice& owner = device();
    SyncDevice& guest = device();
    connect(owner);
    std::vector<std::pair<std::string, std::string>> boards;  // the owner's id, the server's
    for (const auto& c : cases) {
        const std::string id = nested(owner, home(owner), std::string("Shared to ") + c.role);
        sync(owner);
        run(owner.sync->share(id, {{kFriend, "Friend", c.role}}));
        boards.emplace_back(id, *owner.sync->links().find(id));
    }
    connect(guest, kFriend);

    const EngineLink ownerLink(owner.sync), guestLink(guest.sync);
    EXPECT_TRUE(ownerLink.serverAttached());
    EXPECT_TRUE(guestLink.serverAttached());
    for (std::size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(cases[i].role);
        const auto& [ownId, serverId] = boards[i];
        ASSERT_TRUE(has(guest, serverId));
        EXPECT_EQ(guestLink.readOnly(serverId), cases[i].readOnly);
        EXPECT_FALSE(ownerLink.readOnly(ownId));
        EXPECT_FALSE(ownerLink.readOnly(serverId));
    }
    EXPECT_FALSE(ownerLink.readOnly(home(owner)));
    EXPECT_FALSE(guestLink.readOnly(home(guest)));
    EXPECT_FALSE(guestLink.readOnly("no-such-board"));

    // Once the engine is gone nothing is read-only and no server is attached.
    const EngineLink gone{std::weak_ptr<SyncedOskelStore>()};
    EXPECT_FALSE(gone.readOnly(boards[0].second));
    EXPECT_FALSE(gone.serverAttached());
    EXPECT_EQ(gone.boardStatus(boards[0].second), std::nullopt);
}

}  // namespace
}  // namespace oskel
