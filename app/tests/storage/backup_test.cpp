/*
 * Tests saved copies of a store from end to end: export to text, import into the same or a fresh
 * store, refusal of bad text, and the dialogs and media files around them. The store tests fill a
 * store, take its text, change the text or the store, import, and then look at the boards behind
 * the returned ids. An import gives boards new ids unless one takes the place of an untouched
 * Home, so boards are found again by title or card key. Tests of refusal compare roots() before
 * and after, so any setup that writes has to come before that snapshot.
 */
#include <atomic>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto/exception.hpp>

#include "model/errors.hpp"
#include "storage/backup.hpp"
#include "storage/store_fixture.hpp"
#include "model/velto_bridge.hpp"

namespace oskel::testing {
namespace {

using Backup = StoreFixture;

// The reference is borrowed from the value, so callers keep the parsed document in a local for as
// long as they read the map.
const hollet::VMap& rootOf(const hollet::VValue& value) { return *value.as<hollet::VMap>(); }

TEST_F(Backup, ExportOfOnlyHome) {
    // The result is dropped: the call is made so that the store holds Home, the one board counted
    // below.
    run(store().home());
    const std::string text = run(store().exportText());
    EXPECT_EQ(text.substr(0, text.find('\n')), "%velto 0 app/oskel/backup/v1");
    const hollet::VValue parsed = parseOskelDocument(text);
    const hollet::VMap& root = rootOf(parsed);
    EXPECT_EQ(root["assets"]->as<hollet::VMap>()->size(), 0u);
    EXPECT_EQ(root["boards"]->as<hollet::VSeq>()->size(), 1u);
    EXPECT_EQ(root["format"]->as<hollet::VSymbol>()->name(), "oskel-backup");
    EXPECT_EQ(*root["v"]->as<hollet::VInt>()->toInt64(), 1);
    // The clock reading has 456 microseconds below the millisecond, so the fraction is written
    // with six digits instead of three.
    EXPECT_EQ(root["exportedAt"]->as<hollet::VTimestamp>()->text(), "2026-01-01T00:00:00.123456Z");
}

TEST(BackupTimestamp, MicrosecondsOnlyWhenNotZero) {
    // What counts is the rest below a millisecond. 1767225600123000 leaves 0 when divided by 1000
    // and gets three digits; 1767225600000001 leaves 1 and gets six, leading zeros included. The
    // last row is a leap day in a year divisible by 400, one microsecond before the next second.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1767225600123000, "2026-01-01T00:00:00.123Z"},
        {1767225600123456, "2026-01-01T00:00:00.123456Z"},
        {1767225600000001, "2026-01-01T00:00:00.000001Z"},
        {951782400999999, "2000-02-29T00:00:00.999999Z"},
    };
    for (const auto& [micros, text] : cases) EXPECT_EQ(backupTimestamp(micros), text) << micros;
}

TEST_F(Backup, ImportBesideExistingBoards) {
    const std::string homeId = run(store().home());
    const OskelBoard home = run(store().load(homeId));
    // The card and the member matter to the outcome: an empty Home that nobody touched would be
    // replaced by the import, and no second board would appear.
    CardData note = *card("c_n1");
    note.title = "kept title";
    run(store().save(home.copyWith({.nodes = cards({OskelCard(note)}),
                                    .members = std::vector<BoardMember>{{"a@b.c", "A", "editor"}}})));
    const std::string text = run(store().exportText());

    // Five seconds pass between export and import, so a restored board stamped with the old time
    // would be noticed.
    nowMicros += 5000000;
    const std::vector<std::string> ids = run(store().importText(text));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0], homeId);
    // The checks go through a reopened store, so they rest on what the import wrote and not on
    // what it still held in memory.
    reopen();
    const OskelBoard restored = run(store().load(ids[0]));
    EXPECT_EQ(restored->title, "Home");
    EXPECT_EQ(restored->nodes.find("c_n1")->operator->()->title, "kept title");
    // The restored board starts as this device's own: the member list is dropped, by becomes this
    // device, and updatedAt becomes the time of the import in milliseconds, hence nowMicros /
    // 1000. The board it was copied from keeps its member, as checked further down.
    EXPECT_TRUE(restored->members.empty());
    EXPECT_EQ(restored->by, run(store().deviceId()));
    EXPECT_EQ(restored->updatedAt, nowMicros / 1000);
    EXPECT_EQ(run(store().load(homeId))->members.size(), 1u);
    EXPECT_EQ(run(store().list()).size(), 2u);
}

// Opened into a store that holds only an untouched empty Home, the backup's home board takes its
// place; into one with boards it goes in beside them.
TEST_F(Backup, ABackupOpenedOverAnUntouchedEmptyHomeTakesItsPlace) {
    std::string text;
    {
        // The source store and its folder end with this block. Only the text crosses over, so
        // nothing below can succeed by reading the source's files.
        QTemporaryDir other;
        std::shared_ptr<LocalOskelStore> source = run(LocalOskelStore::openAt(other.path()));
        const OskelBoard home = run(source->load(run(source->home())));
        const OskelBoard plans = run(source->create("Plans", std::nullopt));
        // Plans was created without a parent; this card is what ties it to Home. The note gives
        // the copied Home something by which it can be recognised after the import.
        run(source->save(home.copyWith({.nodes = cards({boardCard("c_plans", plans->id), card("c_note")})})));
        text = run(source->exportText());
    }
    const std::string homeId = run(store().home());
    const std::vector<std::string> ids = run(store().importText(text));
    ASSERT_EQ(ids.size(), 2u);
    // One returned id is the id Home already had here, so whatever refers to this store's Home now
    // reaches the copied board.
    EXPECT_NE(std::find(ids.begin(), ids.end(), homeId), ids.end());
    const OskelBoard home = run(store().load(homeId));
    EXPECT_EQ(home->title, "Home");
    ASSERT_TRUE(home->nodes.contains("c_note"));
    const std::optional<std::string> plansId = (*home->nodes.find("c_plans"))->boardId;
    ASSERT_TRUE(plansId);
    std::map<std::string, std::pair<std::string, std::optional<std::string>>> tree;
    for (const BoardSummary& s : run(store().summaries())) tree[s.id] = {s.title, s.parentId};
    // The tree is compared whole: exactly two boards, with Plans under Home's kept id. That holds
    // only if the card inside the copied Home was turned to the new id of Plans as well.
    EXPECT_EQ(tree, (std::map<std::string, std::pair<std::string, std::optional<std::string>>>{
                        {homeId, {"Home", std::nullopt}}, {*plansId, {"Plans", homeId}}}));

    // The store now holds boards: the same copy goes in beside them, Home untouched.
    const hollet::Address before = *run(store().boardAddress(homeId));
    // The first import ended the untouched state, so the same text now gives two more boards under
    // new ids. An address is the digest of the stored content, so an equal address shows that Home
    // was not even rewritten with other content. Two boards before and two more make the four
    // listed at the end.
    const std::vector<std::string> again = run(store().importText(text));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(std::find(again.begin(), again.end(), homeId), again.end());
    EXPECT_EQ(*run(store().boardAddress(homeId)), before);
    EXPECT_EQ(run(store().list()).size(), 4u);
}

// The copy's own Home goes to the top of a fresh store: the one the copy names, else (an older copy)
// a board no other opens and nobody shared, "Home" first; never a board that opens more boards.
TEST_F(Backup, TheHomeOfTheCopyIsTheOneItNamesElseItsOwnBoardTitledHome) {
    struct Made {
        std::string text, homeId;
    };
    // Home opens one board; beside it, a board of someone else's opens three.
    const auto makeCopy = [](const std::string& homeTitle, bool shared) {
        // Each copy holds six boards: Home, Plans, One, Two, Three and the shared project. Two of
        // them are opened by no other board, Home and the project, and the project opens three
        // boards against Home's one. A choice by the number of boards opened would therefore pick
        // the wrong one.
        QTemporaryDir other;
        std::shared_ptr<LocalOskelStore> source = run(LocalOskelStore::openAt(other.path()));
        const OskelBoard home = run(source->load(run(source->home())));
        const OskelBoard plans = run(source->create("Plans", std::nullopt));
        run(source->save(home.copyWith({.title = homeTitle, .nodes = cards({boardCard("c_plans", plans->id)})})));
        OrderedMap<OskelCard> inside;
        for (const char* title : {"One", "Two", "Three"}) {
            const OskelBoard b = run(source->create(title, std::nullopt));
            inside.set(std::string("c_") + title, boardCard(std::string("c_") + title, b->id));
        }
        const OskelBoard project = run(source->create("Shared project", std::nullopt));
        std::vector<BoardMember> members;
        // With a member the project is ruled out as the home board; without one, only the named id
        // or the title can tell it from Home.
        if (shared) members.push_back({"me@example.com", "Me", "edit"});
        run(source->save(project.copyWith({.nodes = std::move(inside), .members = std::move(members)})));
        return Made{run(source->exportText()), home->id};
    };
    // Stands for an older copy by rebuilding the root map without the home key; the boards stay as
    // they were exported.
    const auto withoutHomeKey = [](const std::string& text) {
        const hollet::VValue parsed = parseOskelDocument(text);
        std::vector<hollet::VEntry> entries;
        for (const hollet::VEntry& e : rootOf(parsed).entries())
            if (e.key != kBackupHomeKey) entries.push_back(e);
        return formatOskelDocument(hollet::VMap(std::move(entries)));
    };
    // Keeps the key but changes the id it holds, so a name that leads nowhere can be told from a
    // name that is absent.
    const auto withHomeKey = [](const std::string& text, const std::string& id) {
        const hollet::VValue parsed = parseOskelDocument(text);
        std::vector<hollet::VEntry> entries;
        for (const hollet::VEntry& e : rootOf(parsed).entries())
            entries.push_back(e.key == kBackupHomeKey ? hollet::VEntry{e.key, hollet::VText(id)} : e);
        return formatOskelDocument(hollet::VMap(std::move(entries)));
    };
    // Titled Start and not Home, so the title rule cannot find this board by luck: the named id
    // has to.
    const Made named = makeCopy("Start", false);
    {
        const hollet::VValue parsed = parseOskelDocument(named.text);
        const hollet::VValue* home = rootOf(parsed)[kBackupHomeKey];
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(home->as<hollet::VText>()->value(), named.homeId);
    }
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> topTitle;  // none: the fresh Home stays at the top
    };
    // The rows go through the choice in turn. The first is settled by the named id. The second has
    // no name and two unshared boards at the top, so the title Home settles it. The third has no
    // such title, but the project has a member, which leaves Start. In the fourth the name l_gone
    // matches no board, and the import does not fall back to the other rules.
    const Case cases[] = {
        {"named", named.text, "Start"},
        {"older copy, Home by its title", withoutHomeKey(makeCopy("Home", false).text), "Home"},
        {"older copy, a shared board never", withoutHomeKey(makeCopy("Start", true).text), "Start"},
        {"named but not in the copy", withHomeKey(named.text, "l_gone"), std::nullopt},
    };
    for (const Case& c : cases) {
        QTemporaryDir fresh;
        std::shared_ptr<LocalOskelStore> target = run(LocalOskelStore::openAt(fresh.path()));
        // Home is created and left empty, which is the state in which a copied home board may take
        // its place.
        const std::string homeId = run(target->home());
        const std::vector<std::string> ids = run(target->importText(c.text));
        EXPECT_EQ(ids.size(), 6u) << c.name;
        const OskelBoard top = run(target->load(homeId));
        // With no home board chosen, all six boards go in under new ids and the fresh Home stays
        // empty.
        if (!c.topTitle) {
            EXPECT_EQ(std::find(ids.begin(), ids.end(), homeId), ids.end()) << c.name;
            EXPECT_TRUE(top->nodes.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(top->title, *c.topTitle) << c.name;
        // The card c_plans is on the copied home board alone, so it confirms the choice
        // independently of the title.
        EXPECT_TRUE(top->nodes.contains("c_plans")) << c.name;
    }
}

// Inside a copy, cards refer to boards and media by id, and the import gives both new ids.
// References to things in the copy have to follow; the others have to stay as they are.
TEST_F(Backup, BoardCardsAndMediaFollowTheirNewIds) {
    const std::string assetId = run(store().putBlob(Bytes{4, 5, 6}, "", "image/png", "p.png"));
    const OskelBoard b = run(store().create("B", std::nullopt));
    const OskelBoard a = run(store().create("A", std::nullopt));
    // Two pairs of cards: c_in and c_m point at a board and an asset that the copy holds, c_out
    // and c_x at ids that it does not.
    run(store().save(a.copyWith({.nodes = cards({boardCard("c_in", b->id), boardCard("c_out", "l_else"),
                                                 mediaCard("c_m", assetId), mediaCard("c_x", "b_else")})})));
    const std::string text = run(store().exportText());

    QTemporaryDir other;
    std::shared_ptr<hollet::BackingStore> backing = run(hollet::openFileBackingStore(other.path()));
    LocalOskelStore fresh(std::make_shared<hollet::HolletStore>(backing), systemSecureRandom());
    const std::vector<std::string> ids = run(fresh.importText(text));
    ASSERT_EQ(ids.size(), 2u);

    // Filed by title, since the ids are new and the test does not count on the order in which they
    // are returned.
    std::map<std::string, OskelBoard> byTitle;
    for (const std::string& id : ids) {
        OskelBoard loaded = run(fresh.load(id));
        byTitle.emplace(loaded->title, loaded);
    }
    const OskelBoard& ra = byTitle.at("A");
    EXPECT_EQ(ra->nodes.find("c_in")->operator->()->boardId, byTitle.at("B")->id);
    // There is no new id for l_else or b_else, so the old text is kept and not cleared. The card
    // stays whole, and its target may still exist elsewhere.
    EXPECT_EQ(ra->nodes.find("c_out")->operator->()->boardId, "l_else");
    EXPECT_EQ(ra->nodes.find("c_x")->operator->()->blobId, "b_else");
    const std::string newAsset = *ra->nodes.find("c_m")->operator->()->blobId;
    EXPECT_NE(newAsset, assetId);
    // Reading through the card's new id proves that the card and the stored asset were given the
    // same one; bytes, type and name have to come along unchanged.
    const std::optional<StoredAsset> asset = run(fresh.readAsset(newAsset));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->bytes, (Bytes{4, 5, 6}));
    EXPECT_EQ(asset->mime, "image/png");
    EXPECT_EQ(asset->name, "p.png");
}

TEST_F(Backup, ExportThenImportIntoAnEmptyStoreGivesTheSameBoards) {
    run(store().home());
    run(store().create("One", std::nullopt));
    run(store().putBlob(Bytes{1}, "", "image/gif", "g.gif"));
    const std::string text = run(store().exportText());

    QTemporaryDir other;
    std::shared_ptr<hollet::BackingStore> backing = run(hollet::openFileBackingStore(other.path()));
    // The fresh store reads the fixture's clock, so both exports are made at the same moment.
    LocalOskelStore fresh(std::make_shared<hollet::HolletStore>(backing), systemSecureRandom(),
                          [this] { return nowMicros; });
    run(fresh.importText(text));
    const std::string again = run(fresh.exportText());
    const hollet::VValue a = parseOskelDocument(text), b = parseOskelDocument(again);
    // The two texts cannot be compared directly, as the second holds new ids. Titles are gathered
    // in a multiset, which ignores order but still counts a title that occurs twice.
    auto titles = [](const hollet::VValue& doc) {
        std::multiset<std::string> out;
        for (const hollet::VValue& item : rootOf(doc)["boards"]->as<hollet::VSeq>()->items()) {
            out.insert(rootOf(item)["title"]->as<hollet::VText>()->value());
        }
        return out;
    };
    EXPECT_EQ(titles(a), titles(b));
    EXPECT_EQ(rootOf(b)["assets"]->as<hollet::VMap>()->size(), 1u);
}

// An import that kept its boards in a map by old id would lose one of two boards sharing an id.
// Here both must arrive, each under an id of its own.
TEST_F(Backup, DuplicateBoardIdsInABackupBothSurvive) {
    run(store().home());
    const OskelBoard x = run(store().create("X", std::nullopt));
    std::string text = run(store().exportText());
    const hollet::VValue doc = parseOskelDocument(text);
    std::vector<hollet::VValue> boards = rootOf(doc)["boards"]->as<hollet::VSeq>()->items();
    // Two boards under one id.
    boards.push_back(x.copyWith({.title = std::string("X again")}).toVelto());
    // The new root holds nothing but boards, so this also shows that an import does without the
    // format, assets and time entries.
    text = formatOskelDocument(hollet::VMap({{"boards", hollet::VSeq(boards)}}));
    const std::vector<std::string> ids = run(store().importText(text));
    ASSERT_EQ(ids.size(), 3u);
    // Three ids were returned; the set shows that no two of them are equal, and the titles below
    // show that no board was stored twice in place of another.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
    std::multiset<std::string> titles;
    for (const std::string& id : ids) titles.insert(run(store().load(id))->title);
    EXPECT_EQ(titles, (std::multiset<std::string>{"Home", "X", "X again"}));
}

// Each part of a copy may be absent. An empty root restores nothing and is not an error, and
// assets may come without a board that uses them.
TEST_F(Backup, PartialBackupsImport) {
    run(store().home());
    EXPECT_TRUE(run(store().importText(formatOskelDocument(hollet::VMap()))).empty());
    const std::string withAssetOnly = formatOskelDocument(hollet::VMap(
        {{"assets", hollet::VMap({{"b_old1", hollet::VMap({{"blob", hollet::VBytes({7})},
                                                            {"mime", hollet::VText("image/png")},
                                                            {"name", hollet::VText("n.png")}})}})}}));
    const std::size_t before = roots().size();
    EXPECT_TRUE(run(store().importText(withAssetOnly)).empty());
    // The returned list names boards only, so it is empty although the asset was stored; the one
    // added root is what shows it.
    EXPECT_EQ(roots().size(), before + 1);
}

TEST_F(Backup, RefusedImportsWriteNothing) {
    run(store().home());
    // Home and the device id are asked for ahead of the snapshot, so that anything they store on
    // first use is not mistaken for a write by a refused import.
    run(store().deviceId());
    const auto before = roots();

    std::string wrongLabel = run(store().exportText());
    // The first match lies in the label line, and the nine characters replaced are exactly
    // backup/v1, so the rest of the text stays a valid copy.
    wrongLabel.replace(wrongLabel.find("backup/v1"), 9, "backup/v2");
    try {
        run(store().importText(wrongLabel));
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Expected velto document label app/oskel/backup/v1.");
    }

    CardData big = *card("c_big");
    // The title alone is exactly as long as the ceiling, so no single text is past it. The board
    // goes over once its other fields are added, which makes this a check of the whole board's
    // size.
    big.title = std::string(kBoardByteCeiling, 'z');
    const hollet::VValue tooLarge = board("l_big", cards({OskelCard(big)})).toVelto();
    // A good asset and a good board stand beside the board that is too large. An import that
    // stored items as it went could leave them behind, and the roots would differ at the end.
    const std::string oversized = formatOskelDocument(hollet::VMap(
        {{"assets", hollet::VMap({{"b_old1", hollet::VMap({{"blob", hollet::VBytes({7})}, {"mime", hollet::VText("image/png")},
                                                           {"name", hollet::VText("p.png")}})}})},
         {"boards", hollet::VSeq({board("l_ok").toVelto(), tooLarge})}}));
    EXPECT_THROW(run(store().importText(oversized)), StateError);
    EXPECT_THROW(run(store().importText("%velto 0 app/oskel/backup/v1\n{ boards: [")), FormatError);
    EXPECT_EQ(roots(), before);
}

// A text no board can hold is refused while the copy is read, naming the board, and nothing is
// written: its title when that was read first, else its id, else its place in the copy.
TEST_F(Backup, ATextPastTheBoardCeilingIsRefusedNamingTheBoard) {
    run(store().home());
    const auto before = roots();
    // One byte more than the ceiling of 1048576, which gives the 1048577 in the messages. Here the
    // text by itself is too long, whatever else the board holds.
    const std::string huge(kBoardByteCeiling + 1, 'q');
    const std::string ceiling = " past the 1048576 byte ceiling for one board document. Nothing was restored from it.";
    struct Case {
        const char* name;
        std::string text;
        std::string said;
    };
    // The copies are written by hand because the order of keys decides what the message can say: a
    // title can name the board only if it was read before the text that is too long.
    const std::string head = "%velto 0 app/oskel/backup/v1\n";
    // In the first row the title is itself too long, so the id read before it is used. In the
    // second the title Plans came before the nodes. In the third neither was read, so the board is
    // named by its place, counted from one: the second item is number 2.
    const Case cases[] = {
        {"its title", head + "boards: [\n  { id: \"l_a\" }\n  { id: \"l_big\", title: \"" + huge + "\" }\n]\n",
         "The board l_big of the saved copy holds, in its title, a text of 1048577 bytes," + ceiling},
        {"a card of it", head + "boards: [{ title: \"Plans\", nodes: { n_1: { title: \"" + huge + "\" } } }]\n",
         "The board \u201CPlans\u201D of the saved copy holds, in its nodes, a text of 1048577 bytes," + ceiling},
        {"nothing read of it yet", head + "boards: [{ id: \"l_a\" }, { nodes: { n_1: { title: \"" + huge + "\" } } }]\n",
         "The board number 2 of the saved copy holds, in its nodes, a text of 1048577 bytes," + ceiling},
    };
    for (const Case& c : cases) {
        try {
            run(store().importText(c.text));
            // ADD_FAILURE records the failure and goes on, so one row that is wrongly accepted
            // does not hide the result of the rows after it.
            ADD_FAILURE() << c.name;
        } catch (const StateError& e) {
            EXPECT_EQ(e.what(), c.said) << c.name;
        }
    }
    EXPECT_EQ(roots(), before);
}

// A copy cut short says so in words wherever it was cut; a fault inside a whole copy keeps the
// reader's own message, with its place.
TEST_F(Backup, ACopyCutShortSaysItIsIncomplete) {
    const std::string homeId = run(store().home());
    for (int i = 0; i < 3; ++i) run(store().create("Board " + std::to_string(i), std::nullopt));
    const std::string text = run(store().exportText());
    const auto before = roots();
    // The cuts are fractions of the text's length, so they fall early, midway and late, at
    // whatever character happens to be there.
    for (const double at : {0.2, 0.5, 0.9}) {
        const std::string cut = text.substr(0, static_cast<std::size_t>(static_cast<double>(text.size()) * at));
        try {
            run(store().importText(cut));
            ADD_FAILURE() << at;
        } catch (const FormatError& e) {
            const std::string message = e.what();
            // rfind with position 0 looks only at the start of the message, so this asks whether
            // it begins with these words; the line number after them differs from cut to cut.
            EXPECT_EQ(message.rfind("This saved copy is incomplete: it ends early, at line ", 0), 0u) << message;
            EXPECT_NE(message.find("Nothing was restored from it."), std::string::npos) << message;
        }
    }
    std::string broken = text;
    // The stray brace goes in just after the label line while the end of the text stays in place,
    // so the copy is faulty without being short.
    broken.insert(broken.find('\n') + 1, "}\n");
    EXPECT_THROW(run(store().importText(broken)), velto::VeltoException);
    EXPECT_EQ(roots(), before);
}

// A file that is not a readable saved copy is said to be none, with the place where reading stopped
// and the reader's or the format's own words, and that nothing was restored.
TEST_F(Backup, ARestoreThatCannotReadTheFileSaysSoInWords) {
    run(store().home());
    for (int i = 0; i < 3; ++i) run(store().create("Board " + std::to_string(i), std::nullopt));
    const std::string text = run(store().exportText());
    std::string flipped = text;
    // Looks for the first line break past the middle and overwrites the character after it, so the
    // fault sits at the start of a line, well behind the label, in a text of unchanged length.
    flipped[flipped.find('\n', flipped.size() / 2) + 1] = '\0';
    const auto before = roots();
    struct Case {
        const char* name;
        std::string text;
        std::string begins, holds;
    };
    // Three ways to fail, each with its own words: a fault inside the body, no first line at all,
    // and a first line with another label. An empty text counts as a wrong beginning and not as a
    // copy cut short.
    const Case cases[] = {
        {"flipped byte", flipped, "This file is not a readable saved copy: the text at line ",
         "cannot be read (unexpected character \"\\u0000\")."},
        {"empty", "", "This file is not a readable saved copy: its first line is not the one a saved copy begins with.",
         "Expected velto document label app/oskel/backup/v1."},
        {"another document", "%velto 0 app/other/v1\n", "This file is not a readable saved copy: ",
         "Expected velto document label app/oskel/backup/v1."},
    };
    for (const Case& c : cases) {
        try {
            run(store().importText(c.text));
            ADD_FAILURE() << c.name;
        } catch (const std::exception& e) {
            const std::string said = restoreFailureText(e);
            EXPECT_EQ(said.rfind(c.begins, 0), 0u) << c.name << ": " << said;
            EXPECT_NE(said.find(c.holds), std::string::npos) << c.name << ": " << said;
            // The closing sentence with its leading space is 30 characters long. Together the
            // three checks fix the start, the reason and the end of the message, and leave only
            // the line number free.
            EXPECT_EQ(said.substr(said.size() - 30), " Nothing was restored from it.") << c.name << ": " << said;
        }
    }
    // A StateError is put into another frame: its own words follow a short lead, and no closing
    // sentence is added.
    EXPECT_EQ(restoreFailureText(StateError("Media must be no larger than 32 MiB.")),
              "That copy could not be read: Media must be no larger than 32 MiB.");
    EXPECT_EQ(roots(), before);
}

// However many boards a copy holds, they reach the disk in one manifest write, and the progress
// counts up to all of them.
TEST_F(Backup, ABackupIsStoredWithOneManifestWrite) {
    run(store().home());
    for (int i = 0; i < 30; ++i) run(store().create("Board " + std::to_string(i), std::nullopt));
    run(store().putBlob(Bytes{1, 2}, "", "image/png", "p.png"));
    const std::string text = run(store().exportText());
    // The step hook belongs to the file store and not to the general interface, hence the cast;
    // the null check stops the test if another kind of store is in use.
    auto* backing = dynamic_cast<hollet::FileBackingStore*>(store().objects()->backing().get());
    ASSERT_NE(backing, nullptr);
    // Atomic, so the count holds even if the hook is called from another thread.
    std::atomic<int> writes = 0;
    backing->setManifestStepHook([&](int step) {
        // Only one of the reported steps is counted, so a single write that reports several steps
        // still counts once.
        if (step == 6) ++writes;
    });
    std::vector<std::pair<std::size_t, std::size_t>> told;
    store().setImportProgress([&](std::size_t done, std::size_t total) { told.emplace_back(done, total); });
    const std::vector<std::string> ids = run(store().importText(text));
    // The hook refers to a local counter, so it is taken off before the store is used further.
    backing->setManifestStepHook(nullptr);
    EXPECT_EQ(ids.size(), 31u);
    EXPECT_EQ(writes.load(), 1);
    ASSERT_FALSE(told.empty());
    // Home and 30 more boards make the 31 ids; the progress also counts the one asset, which gives
    // 32.
    EXPECT_EQ(told.back(), std::make_pair(std::size_t{32}, std::size_t{32}));
    // Pairs compare by their first part, then by the second, so sorted means that the number done
    // never goes back.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    reopen();
    for (const std::string& id : ids) EXPECT_NO_THROW(run(store().load(id)));
}

// Assets this app could never have stored are refused before anything is written: each is exactly
// {blob, mime, name} with a blob within the media ceiling.
TEST_F(Backup, AssetsThatNoStoreHoldsAreRefusedBeforeAnyWrite) {
    run(store().home());
    run(store().deviceId());
    const auto before = roots();
    using hollet::VBytes, hollet::VText, hollet::VMap;
    const VBytes small(Bytes{1, 2});
    struct Case {
        const char* name;
        hollet::VValue asset;
    };
    // Each row but the last breaks one rule of the shape: the kind of value, the type of a field,
    // a field left out, or a field too many. The last has the right shape, with a blob one byte
    // past the ceiling.
    const Case cases[] = {
        {"not a map", VText("x")},
        {"blob as text", VMap({{"blob", VText("x")}, {"mime", VText("image/png")}, {"name", VText("p.png")}})},
        {"no mime", VMap({{"blob", small}, {"name", VText("p.png")}})},
        {"name not text", VMap({{"blob", small}, {"mime", VText("image/png")}, {"name", hollet::VInt(1)}})},
        {"a fourth key", VMap({{"blob", small}, {"extra", VText("")}, {"mime", VText("image/png")}, {"name", VText("p.png")}})},
        {"blob past the ceiling", VMap({{"blob", VBytes(Bytes(kMediaByteCeiling + 1, 0))}, {"mime", VText("video/mp4")},
                                        {"name", VText("v.mp4")}})},
    };
    for (const Case& c : cases) {
        // Each bad asset travels with a good asset and a good board. If either were stored before
        // the bad one was found, the roots would differ.
        const std::string text = formatOskelDocument(
            VMap({{"assets", VMap({{"b_ok", VMap({{"blob", small}, {"mime", VText("image/png")}, {"name", VText("p.png")}})},
                                   {"b_bad", c.asset}})},
                  {"boards", hollet::VSeq({board("l_ok").toVelto()})}}));
        try {
            run(store().importText(text));
            ADD_FAILURE() << c.name;
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), "The asset b_bad of the saved copy is not a media file.") << c.name;
        } catch (const StateError& e) {
            EXPECT_STREQ(e.what(), "Media must be no larger than 32 MiB.") << c.name;
        }
        EXPECT_EQ(roots(), before) << c.name;
    }
    // Just inside the ceiling the asset is kept whole.
    const std::string atCeiling = formatOskelDocument(VMap({{"assets", VMap({{"b_big", VMap({{"blob", VBytes(Bytes(kMediaByteCeiling, 9))},
                                                                                         {"mime", VText("video/mp4")},
                                                                                         {"name", VText("v.mp4")}})}})}}));
    EXPECT_TRUE(run(store().importText(atCeiling)).empty());
    // The snapshot from the start still serves, since no refused row added to it; the one new root
    // is the asset of exactly the permitted size.
    EXPECT_EQ(roots().size(), before.size() + 1);
}

// Stands in for the user at the file dialogs: a path that is set is the user's choice, and one
// left empty is a cancelled dialog. Both tasks finish at once, without showing a window, and the
// proposed file name is kept for the test to look at.
class ScriptedDialogs final : public FileDialogs {
public:
    std::optional<QString> savePath, openPath;
    QString suggested;
    QCoro::Task<std::optional<QString>> chooseSavePath(QString name) override {
        suggested = name;
        co_return savePath;
    }
    QCoro::Task<std::optional<QString>> chooseOpenPath() override { co_return openPath; }
};

TEST(BackupDialogs, SaveAndOpen) {
    hollet::test::ensureApplication();
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    // One minute before midnight, local time. A conversion to another time zone could move the
    // date by a day, and the suggested name has to keep the 7th.
    const QDateTime march7(QDate(2026, 3, 7), QTime(23, 59));

    SaveResult cancelled = run(saveBackupThroughDialog(dialogs, "x", march7));
    EXPECT_EQ(cancelled.outcome, SaveOutcome::cancelled);
    EXPECT_FALSE(cancelled.path);
    EXPECT_EQ(dialogs.suggested, "oskel-2026-03-07.vlto");
    EXPECT_EQ(toString(cancelled.outcome), "SaveOutcome.cancelled");
    // A cancelled dialog is an ordinary outcome, not an error, and it leaves no file behind.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // The name has no ending, and the result is expected under exactly this path: the chosen name
    // is used as it stands, without .vlto being added.
    dialogs.savePath = dir.filePath("copy");
    SaveResult written = run(saveBackupThroughDialog(dialogs, "caf\xc3\xa9", march7));
    EXPECT_EQ(written.outcome, SaveOutcome::written);
    EXPECT_EQ(written.path, dir.filePath("copy"));

    // openPath is still unset, so this is the cancelled case, which gives no text instead of
    // throwing.
    EXPECT_FALSE(run(openBackupThroughDialog(dialogs)));
    dialogs.openPath = dir.filePath("copy");
    EXPECT_EQ(run(openBackupThroughDialog(dialogs)), "caf\xc3\xa9");

    QFile bad(dir.filePath("bad"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The bytes FF and FE never occur in UTF-8, so the file can be read but is not text. That is a
    // FormatError, while the missing file below is a StateError.
    bad.write("\xff\xfe", 2);
    bad.close();
    dialogs.openPath = dir.filePath("bad");
    EXPECT_THROW(run(openBackupThroughDialog(dialogs)), FormatError);
    dialogs.openPath = dir.filePath("missing");
    EXPECT_THROW(run(openBackupThroughDialog(dialogs)), StateError);

    // A file past the backup ceiling is refused before it is read (a sparse file: nothing on disk).
    QFile huge(dir.filePath("huge.vlto"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte past the ceiling, made by setting the length alone, so the test need not write a
    // gibibyte of content.
    ASSERT_TRUE(huge.resize(static_cast<qint64>(kBackupFileByteCeiling) + 1));
    huge.close();
    dialogs.openPath = dir.filePath("huge.vlto");
    try {
        run(openBackupThroughDialog(dialogs));
        ADD_FAILURE() << "a file past the ceiling was read";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "A saved copy must be no larger than 1 GiB.");
    }
}

TEST(MediaFiles, MimeOfByEnding) {
    // The type comes from the ending after the last dot, in upper or lower case, and folders
    // before the name do not matter. The bare name png has no dot and so no ending; like an
    // unknown ending or an empty name, it gets the general type.
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", "image/png"},        {"Photo.JPEG", "image/jpeg"}, {"x.jpg", "image/jpeg"},
        {"anim.GIF", "image/gif"},     {"p.webp", "image/webp"},     {"v.svg", "image/svg+xml"},
        {"c.mp4", "video/mp4"},        {"c.webm", "video/webm"},     {"/tmp/c.MOV", "video/quicktime"},
        {"notes.txt", "application/octet-stream"}, {"png", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(mimeOf(name), type) << name;
}

TEST(MediaFiles, ReadByTrimmedPathWithSizeCheckFirst) {
    QTemporaryDir dir;
    QFile file(dir.filePath("p.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    // Spaces in front and a line break behind, as a pasted path may have, are dropped before the
    // file is opened.
    EXPECT_EQ(readMediaFile("  " + dir.filePath("p.png") + "\n"), (Bytes{'a', 'b', 'c'}));
    EXPECT_FALSE(readMediaFile(dir.filePath("none.png")));
    // A folder gives no bytes, just as a missing file does. A file that exists but is too large
    // throws instead, so callers can tell the two apart.
    EXPECT_FALSE(readMediaFile(dir.path()));

    QFile huge(dir.filePath("huge.mp4"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(static_cast<qint64>(kMediaByteCeiling) + 1));
    huge.close();
    EXPECT_THROW(readMediaFile(dir.filePath("huge.mp4")), StateError);
}

} // namespace
} // namespace oskel::testing
