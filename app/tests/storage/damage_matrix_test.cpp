// Every stored record of a signed-in device damaged each way, with and without the manifest's copy
// of it, then the folder opened as the application opens it and synced: the same boards and cards
// on the device and on the server, none twice, no deleted board back, Home opens, and the words shown
// say what happened.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "app/oskel_app.hpp"
#include "storage/sync_fixture.hpp"
#include "support/damage.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;

/// The stored records, named by what they hold.
enum class Record { manifest, homeBoard, board, homeRecord, deviceRecord, interface, checkpoint, generations, picture };

// withCopy has no meaning for the manifest, which keeps no copy of itself, so matrixCases gives
// that record only cases where it is false.
struct MatrixCase {
    Record record;
    Damage damage;
    bool withCopy;  // the manifest keeps its copy of the record's value
};

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a record is added. Two records must not share a name, because the name begins the test's name
// and gtest refuses duplicates.
std::string recordName(Record record) {
    switch (record) {
        case Record::manifest: return "manifest";
        case Record::homeBoard: return "home_board";
        case Record::board: return "board";
        case Record::homeRecord: return "home_record";
        case Record::deviceRecord: return "device_record";
        case Record::interface: return "interface";
        case Record::checkpoint: return "checkpoint";
        case Record::generations: return "checkpoint_generations";
        case Record::picture: return "picture";
    }
    return {};
}

// Joins the record's name, the damage's text from kDamages and, except for the manifest, whether
// the copy was kept, giving names such as board_<damage>_with_copy. gtest accepts only letters,
// digits and underscores here, so the texts in kDamages must keep to those.
std::string caseName(const MatrixCase& c) {
    std::string name = recordName(c.record);
    for (const auto& [damage, text] : kDamages) {
        if (damage == c.damage) name += std::string("_") + text;
    }
    if (c.record != Record::manifest) name += c.withCopy ? "_with_copy" : "_without_copy";
    return name;
}

// gtest finds this by argument lookup and prints the case's name on a failure; without it the
// parameter would appear as raw bytes.
void PrintTo(const MatrixCase& c, std::ostream* out) { *out << caseName(c); }

// Each damage gives 17 cases: one for the manifest and two for each of the eight other records.
// With three damages that would be 51 tests.
std::vector<MatrixCase> matrixCases() {
    std::vector<MatrixCase> cases;
    for (const Record record : {Record::manifest, Record::homeBoard, Record::board, Record::homeRecord,
                                Record::deviceRecord, Record::interface, Record::checkpoint, Record::generations,
                                Record::picture}) {
        for (const auto& [damage, text] : kDamages) {
            cases.push_back({record, damage, false});
            if (record != Record::manifest) cases.push_back({record, damage, true});
        }
    }
    return cases;
}

/// What the device holds and what the server holds: boards by title, each with its card ids.
struct Held {
    std::map<std::string, std::set<std::string>> device;
    // Holds only boards that have a server link, under the title the device gives them. A board
    // that was never sent is therefore missing here, and the two maps differ.
    std::map<std::string, std::set<std::string>> server;
    bool operator==(const Held&) const = default;
};

// Prints each board with its number of cards, as in "device: Home(3)". Two sides can print alike
// and still differ in their card ids.
void PrintTo(const Held& held, std::ostream* out) {
    for (const auto* side : {&held.device, &held.server}) {
        *out << (side == &held.device ? "device:" : "; server:");
        for (const auto& [title, cards] : *side) *out << " " << title << "(" << cards.size() << ")";
    }
}

/// The words shown: the message once the boards are open, the status line then, and what is said
/// later (when the picture is read), with whether the chosen theme is still in force.
struct Words {
    std::string opening;
    // A reopened device is not connected yet, so paused is what the status line shows unless the
    // checkpoint was lost.
    std::string status = kSyncPaused;
    std::vector<std::string> later;
    bool preferenceKept = true;
};

// Call this after the damaged folder is opened: in the manifest case the expected message depends
// on whether that store had to recover its list. The other cases follow from the record and the
// copy alone. A field left untouched expects its default, so an empty opening means that no
// message may appear.
Words expectedWords(const MatrixCase& c, const LocalOskelStore& store) {
    const bool copy = c.withCopy;
    Words words;
    switch (c.record) {
        // The counts in the message come from the test's own set-up: Home, Made here, Second and
        // Third are the 4 boards, since Gone is deleted before the damage, and p.png is the 1
        // picture.
        case Record::manifest:
            // A flipped byte may leave a list that still reads: then nothing happened to say.
            if (store.recovered()) {
                words.opening = "The list of your boards was missing. 4 boards and 1 picture were found again from what "
                                "is stored, and a new list was written; nothing was deleted.";
            }
            break;
        case Record::homeBoard:
            words.opening = copy ? "The stored copy of the home board was damaged and was mended from the list of your "
                                   "boards; nothing was lost."
                                 : "The last changes of the home board could not be read, so it opened as it was saved "
                                   "before. Nothing was deleted.";
            break;
        case Record::board:
            words.opening = copy ? "The stored copy of the board \u201CMade here\u201D was damaged and was mended from the "
                                   "list of your boards; nothing was lost."
                                 : "The last changes of the board \u201CMade here\u201D could not be read, so it opened as it "
                                   "was saved before. Nothing was deleted.";
            break;
        case Record::homeRecord:
            words.opening = copy ? "The record of which board is Home was damaged and was mended from the list of your boards."
                                 : "The record of which board is Home is damaged, so it was made again: Home is the board "
                                   "that opens the others. Nothing was deleted.";
            break;
        case Record::deviceRecord:
            words.opening = copy ? "The record that names this device was damaged and was mended from the list of your boards."
                                 : "The record that names this device is damaged, so a new one was made. Your boards were "
                                   "not changed.";
            break;
        case Record::interface:
            words.opening = copy ? "The interface settings were damaged and were mended from the list of your boards."
                                 : "The record of the interface settings is damaged, so the default theme and dock are used. "
                                   "Your boards were not changed.";
            // Without the copy the settings fall back to the defaults, whose theme is not the dark
            // one the test chose.
            words.preferenceKept = copy;
            break;
        case Record::checkpoint:
            // The same status is expected with and without the manifest's copy, and the opening
            // message stays empty.
            words.status = kSyncRecordReset;
            break;
        case Record::generations:
            // Only where a damaged checkpoint would fall back to: written again with the next one.
            break;
        // The opening message stays empty here, because the damage is met only when the picture's
        // bytes are read, after the boards are open.
        case Record::picture:
            words.later = {copy ? "The stored copy of the picture \u201Cp.png\u201D was damaged and was mended from the list "
                                  "of your boards; nothing was lost."
                                : "The stored copy of the picture \u201Cp.png\u201D was damaged and was fetched again from the "
                                  "server; nothing was lost."};
            break;
    }
    return words;
}

class DamageMatrix : public SyncFixture, public ::testing::WithParamInterface<MatrixCase> {
protected:
    // Walks the device's boards and follows each one's link to its board on the server. Titles are
    // the keys, so a title that appears twice fails the check here; the walk then goes on, keeping
    // the first.
    Held held(SyncDevice& d) {
        Held h;
        for (const OskelBoard& b : run(d.local->list())) {
            std::set<std::string> cards;
            for (const auto& [id, card] : b->nodes) cards.insert(id);
            EXPECT_TRUE(h.device.emplace(b->title, cards).second) << "two boards titled " << b->title;
            const std::string* m = d.sync->links().find(b->id);
            if (!m) continue;
            std::set<std::string> serverCards;
            // The board is held in a variable because the loop walks its nodes; a temporary would
            // be gone before the first step.
            const OskelBoard onServer = serverBoard(*m);
            for (const auto& [id, card] : onServer->nodes) serverCards.insert(id);
            h.server.emplace(b->title, serverCards);
        }
        return h;
    }

    // An object's file is named by its address in hex, inside a folder named by the first two
    // digits: an address starting ab12 lies under objects/ab/.
    QString objectFile(SyncDevice& d, const hollet::Address& address) {
        const QString hex = QString::fromStdString(address.hex());
        return d.dir.path() + "/objects/" + hex.left(2) + "/" + hex;
    }
};

// Builds and syncs a small tree of boards, records what both sides hold, damages one record and
// opens the folder again. The words are checked before connecting, the contents after the next
// sync, so a wrong message and a lost card fail at different places.
TEST_P(DamageMatrix, SyncsTheSameBoardsAndCardsHomeOpensAndTheWordsSayWhatHappened) {
    const MatrixCase& c = GetParam();
    SyncDevice& a = device();
    connect(a);
    const std::string homeId = home(a);
    const std::string made = nested(a, homeId, "Made here");
    put(a, made, note(a, "m1", "in made here"));
    const std::string asset = run(a.sync->putBlob(Bytes(64, 7), made, "image/png", "p.png"));
    CardData picture = *note(a, "pic", "");
    picture.kind = CardKind::media;
    picture.blobId = asset;
    put(a, made, OskelCard(picture));
    // A board inside a nested board, so the boards that must survive are more than Home's direct
    // children.
    nested(a, made, "Second");
    nested(a, homeId, "Third");
    const std::string gone = nested(a, homeId, "Gone");
    sync(a);
    // Gone was synced before it is deleted, so the server has known it and a device that lost its
    // records could bring it back.
    run(a.sync->deleteBoard(gone));
    // Changed after the first sync, so a board that falls back to an earlier save may lack m2, and
    // the final comparison demands it on both sides.
    put(a, made, note(a, "m2", "the last change"));
    // Both values differ from the defaults, so a lost record shows.
    InterfacePreference chosen;
    chosen.dockMinimised = false;
    chosen.theme = InterfaceTheme::dark;
    run(a.local->writeInterface(chosen));
    sync(a);
    ASSERT_EQ(a.sync->status(), kSyncSynced);
    const Held before = held(a);
    // Home, Made here, Second and Third. A wrong start would make the comparison after the damage
    // worthless, hence the fatal checks.
    ASSERT_EQ(before.device.size(), 4u);
    ASSERT_EQ(before.server, before.device);
    const std::size_t serverBoards = server->boardCount();

    if (c.record == Record::manifest) {
        const QString manifest = a.dir.path() + "/" + QString::fromLatin1(hollet::FileBackingStore::kManifest);
        // The files beside the manifest are damaged too, so that no whole one is left to read in
        // its place. Those that do not exist are passed over.
        for (const char* suffix : {"", ".previous", ".next"}) {
            if (QFile::exists(manifest + suffix)) damageFile(manifest + suffix, c.damage);
        }
    } else {
        std::string root;
        switch (c.record) {
            case Record::homeBoard: root = std::string(kBoardRootPrefix) + homeId; break;
            case Record::board: root = std::string(kBoardRootPrefix) + made; break;
            case Record::homeRecord: root = std::string(kHomeRoot); break;
            case Record::deviceRecord: root = std::string(kDeviceRoot); break;
            case Record::interface: root = std::string(kInterfaceRoot); break;
            case Record::checkpoint: root = std::string(kSyncRoot); break;
            case Record::generations: root = std::string(kSyncGenerationsRoot); break;
            case Record::picture: root = std::string(kAssetRootPrefix) + asset; break;
            case Record::manifest: break;
        }
        // at() throws when the root is not bound, so a wrong name fails the test instead of
        // leaving the store undamaged. The address is taken before the manifest is rewritten
        // below.
        const hollet::Address address = run(a.local->objects()->roots()).at(root);
        if (!c.withCopy) run(dropManifestCopies(a.local, {root}));
        damageFile(objectFile(a, address), c.damage);
    }

    open(a);
    // Read before the sync, so it shows what the damaged record alone left.
    const InterfacePreference preference = run(a.local->readInterface());
    // The id must be the earlier one, also where the Home record is lost: a newly made Home would
    // open too, but without the user's boards.
    EXPECT_EQ(home(a), homeId) << "Home opens";
    EXPECT_NO_THROW(load(a, homeId));
    // The words the window shows once the boards are open: the message, and the status line.
    const Words expected = expectedWords(c, *a.local);
    EXPECT_EQ(openingNotice(*a.local, *a.sync), expected.opening);
    EXPECT_EQ(a.sync->status(), expected.status);
    // Compares two truths, so the case without a copy also fails if the dark theme survives
    // unexpectedly.
    EXPECT_EQ(preference.theme == InterfaceTheme::dark, expected.preferenceKept);
    connect(a);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    // Compares titles and card ids on both sides with the state before the damage, which includes
    // m1, m2 and the picture's card.
    EXPECT_EQ(held(a), before);
    EXPECT_EQ(server->boardCount(), serverBoards) << "no board made twice on the server";
    EXPECT_EQ(server->boardsTitled(kOwner, "Gone"), 0u) << "no deleted board back";
    EXPECT_FALSE(has(a, gone));
    // Reads the picture's bytes, which must be the 64 stored at the start. It stands before the
    // notices are taken, so anything said on reading the picture is among them.
    EXPECT_EQ(run(a.local->loadBlob(asset)), Bytes(64, 7));
    // What was mended once the boards were in step: said when the board showing it opens.
    EXPECT_EQ(a.sync->takeNotices(), expected.later);
}

INSTANTIATE_TEST_SUITE_P(Storage, DamageMatrix, ::testing::ValuesIn(matrixCases()),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
}  // namespace oskel
