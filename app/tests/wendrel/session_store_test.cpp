/*
 * Exercises the session store against real files in a temporary folder, with the secret key held
 * in memory. Most tests save or plant bytes, then load through a newly built store, so that
 * nothing but the files and the shared key store carries state between the two. They cover the
 * stored form, lenient reading of optional entries, sealing of the token, setting damaged files
 * aside, and recovery when a write stops between steps. The store's step hook makes such a stop
 * repeatable, by throwing after a chosen step.
 */
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <hollet_store/backing_store/replaced_file.hpp>
#include <hollet_store/cbor/canonical_cbor.hpp>

#include "support/run_task.hpp"
#include "support/session_doubles.hpp"
#include "wendrel/session_file_contract.hpp"
#include "wendrel/session_store.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;
using hollet::Bytes;

// Thrown from the step hook to cut a write short; a type of its own, so EXPECT_THROW cannot
// mistake another error for the planned stop.
struct StepStop {
    int step;
};

WendrelProfile bare(QString origin = "https://wendrel.example/") {
    WendrelProfile profile;
    profile.origin = QUrl(origin);
    profile.slug = "team-1";
    return profile;
}

WendrelProfile full() {
    WendrelProfile profile = bare();
    profile.token = "tok-secret-4711";
    profile.userId = "u42";
    profile.email = "ada@example.com";
    profile.name = "Ada";
    profile.picture = QUrl("https://pictures.example/ada.png");
    profile.remoteSelected = true;
    return profile;
}

class SessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The data folder does not exist yet, so the first save has to create it.
        path = folder.filePath("data/" + QString(kSessionFileName));
        keys = std::make_shared<MemorySecretKeyStore>();
    }

    std::shared_ptr<detail::IoSessionFile> file(std::function<void(int)> afterStep = {}) {
        return std::make_shared<detail::IoSessionFile>(path, std::move(afterStep));
    }
    // Each call builds a new store and sealer over the same path and keys, so a later store can
    // open what an earlier one sealed.
    LocalWendrelSessionStore store(std::function<void(int)> afterStep = {}) {
        return LocalWendrelSessionStore(file(std::move(afterStep)), std::make_shared<TokenSealer>(keys));
    }
    QStringList files() const {
        return QDir(QFileInfo(path).path()).entryList(QDir::Files, QDir::Name);
    }
    // Decodes the file directly, bypassing the store, to show what is really on disk. The file
    // must hold a map, as the result of the cast is dereferenced unchecked.
    hollet::VMap stored() const {
        const auto bytes = hollet::readFileIfExists(path);
        if (!bytes) throw std::runtime_error("no session file");
        const hollet::VValue value = hollet::decodeCanonicalCbor(*bytes);
        return *value.as<hollet::VMap>();
    }
    // A failed ASSERT in here leaves only this helper; the calling test runs on.
    void writeRaw(const QString& at, const Bytes& bytes) const {
        QDir().mkpath(QFileInfo(at).path());
        QFile out(at);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    // Entries may be given in any order: tests pass origin before slug, and the file still loads
    // although slug comes first in canonical order.
    static Bytes encodeMap(std::vector<hollet::VEntry> entries) {
        return hollet::encodeCanonicalCbor(hollet::VMap(std::move(entries)));
    }

    QTemporaryDir folder;
    QString path;
    std::shared_ptr<MemorySecretKeyStore> keys;
};

std::vector<std::string> keysOf(const hollet::VMap& map) {
    std::vector<std::string> names;
    for (const hollet::VEntry& entry : map.entries()) names.push_back(entry.key);
    return names;
}

TEST_F(SessionStoreTest, WritesTheKeysInCanonicalOrderAndOnlyThosePresent) {
    auto plain = store();
    EXPECT_TRUE(run(plain.save(bare())));
    hollet::VMap map = stored();
    // Canonical order puts shorter keys first and sorts equal lengths by byte: v has 1 letter,
    // slug 4, format and origin 6, storage 7.
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"v", "slug", "format", "origin", "storage"}));
    EXPECT_EQ(map["storage"]->as<hollet::VSymbol>()->name(), "local");
    EXPECT_EQ(map["format"]->as<hollet::VSymbol>()->name(), "oskel-wendrel-session");
    EXPECT_EQ(*map["v"], hollet::VValue(hollet::VInt(1)));
    EXPECT_EQ(map["origin"]->as<hollet::VText>()->value(), "https://wendrel.example/");

    EXPECT_TRUE(run(plain.save(full())));
    map = stored();
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"v", "name", "slug", "email", "token", "format", "origin",
                                                     "userId", "picture", "storage"}));
    EXPECT_EQ(map["storage"]->as<hollet::VSymbol>()->name(), "remote");
    // The token is sealed: bytes, without the token's text in them.
    const auto* token = map["token"]->as<hollet::VBytes>();
    ASSERT_NE(token, nullptr);
    const std::string raw(token->value().begin(), token->value().end());
    EXPECT_EQ(raw.find("tok-secret-4711"), std::string::npos);
    // The second save replaced an existing file, and no .next or .previous may remain after it.
    EXPECT_EQ(files(), QStringList{kSessionFileName});
}

TEST_F(SessionStoreTest, ReadsBackWhatItSaved) {
    auto sessions = store();
    EXPECT_EQ(run(sessions.load()), std::nullopt);
    for (const WendrelProfile& profile : {bare(), full()}) {
        run(sessions.save(profile));
        EXPECT_EQ(run(store().load()), profile);
    }
}

// Reading rules: what each entry becomes, whatever else the file holds.
struct ReadCase {
    const char* name;
    std::vector<hollet::VEntry> extra;
    std::optional<std::string> token;
    bool remoteSelected;
    std::optional<QUrl> picture = std::nullopt;
    std::optional<std::string> email = std::nullopt;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class SessionFileReadTest : public SessionStoreTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SessionFileReadTest, ReadsEachEntryAsGiven) {
    const ReadCase& c = GetParam();
    std::vector<hollet::VEntry> entries{{"origin", hollet::VText("http://127.0.0.1:8080/")},
                                        {"slug", hollet::VText("s")}};
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    writeRaw(path, encodeMap(entries));
    const std::optional<WendrelProfile> profile = run(store().load());
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->origin, QUrl("http://127.0.0.1:8080/"));
    EXPECT_EQ(profile->token, c.token);
    EXPECT_EQ(profile->remoteSelected, c.remoteSelected);
    EXPECT_EQ(profile->picture, c.picture);
    EXPECT_EQ(profile->email, c.email);
}

// Without a storage symbol, remoteSelected follows the token that was read: text "t-1" gives true,
// while a number or an unopenable sealed token gives none and so false. A storage symbol decides
// by itself, even against the token; storage held as text does not count, so "local" as text
// beside a token still gives true. Optional entries of the wrong kind, and pictures that are ftp
// or data addresses, are dropped without losing the profile. A differing v does not stop the read
// either.
INSTANTIATE_TEST_SUITE_P(
    Entries, SessionFileReadTest,
    ::testing::Values(
        ReadCase{"NoStorageNoToken", {}, std::nullopt, false},
        ReadCase{"NoStorageWithTextToken", {{"token", hollet::VText("t-1")}}, "t-1", true},
        ReadCase{"StorageLocalWithToken", {{"token", hollet::VText("t-1")}, {"storage", hollet::VSymbol("local")}},
                 "t-1", false},
        ReadCase{"StorageRemoteWithoutToken", {{"storage", hollet::VSymbol("remote")}}, std::nullopt, true},
        ReadCase{"StorageAsTextIsNoSymbol", {{"token", hollet::VText("t")}, {"storage", hollet::VText("local")}}, "t",
                 true},
        ReadCase{"TokenOfOtherKindIsNone", {{"token", hollet::VInt(5)}}, std::nullopt, false},
        ReadCase{"SealedTokenNobodyCanOpen", {{"token", hollet::VBytes(Bytes(40, 7))}}, std::nullopt, false},
        ReadCase{"PictureHttps", {{"picture", hollet::VText("https://p.example/a.png")}}, std::nullopt, false,
                 QUrl("https://p.example/a.png")},
        ReadCase{"PictureFtp", {{"picture", hollet::VText("ftp://p.example/a.png")}}, std::nullopt, false},
        ReadCase{"PictureData", {{"picture", hollet::VText("data:image/png;base64,AAAA")}}, std::nullopt, false},
        ReadCase{"EmailNotText", {{"email", hollet::VInt(3)}}, std::nullopt, false},
        ReadCase{"UnknownKeysIgnored",
                 {{"email", hollet::VText("a@b.c")}, {"zzz", hollet::VText("x")}, {"v", hollet::VInt(9)}},
                 std::nullopt, false, std::nullopt, "a@b.c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionStoreTest, APlainTextTokenIsRewrittenSealed) {
    writeRaw(path, encodeMap({{"origin", hollet::VText("https://w.example/")},
                              {"slug", hollet::VText("s")},
                              {"token", hollet::VText("plain-tok")}}));
    const std::optional<WendrelProfile> profile = run(store().load());
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->token, "plain-tok");
    ASSERT_NE(stored()["token"]->as<hollet::VBytes>(), nullptr);
    // The first load replaced the text with sealed bytes, so this one has to open the sealed form.
    EXPECT_EQ(run(store().load())->token, "plain-tok");
}

TEST_F(SessionStoreTest, WithoutASecretStoreTheTokenIsNeverWritten) {
    keys->answers = false;
    // False reports that the token was left out; the rest of the profile is written all the same.
    EXPECT_FALSE(run(store().save(full())));
    EXPECT_EQ(stored()["token"], nullptr);
    const std::optional<WendrelProfile> profile = run(store().load());
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->token, std::nullopt);
    // The storage symbol was saved as remote, so the choice survives the loss of the token.
    EXPECT_TRUE(profile->remoteSelected);
    EXPECT_EQ(profile->email, "ada@example.com");

    // A token found in the clear does not stay there either.
    writeRaw(path, encodeMap({{"origin", hollet::VText("https://w.example/")},
                              {"slug", hollet::VText("s")},
                              {"token", hollet::VText("plain-tok")}}));
    // This load still returns the token, but the rewrite drops it from the file, as it cannot be
    // sealed.
    EXPECT_EQ(run(store().load())->token, "plain-tok");
    EXPECT_EQ(stored()["token"], nullptr);
}

TEST_F(SessionStoreTest, ATokenSealedUnderAnotherKeyReadsAsNone) {
    run(store().save(full()));
    keys->key = QByteArray(kTokenKeyBytes, 'k');
    const std::optional<WendrelProfile> profile = run(store().load());
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->token, std::nullopt);
    // Only the token is lost: the stored symbol still says remote, unlike the unopenable token
    // without a storage entry, which reads as false.
    EXPECT_TRUE(profile->remoteSelected);
}

// A file that exists but is no session file gives no profile, is moved aside and survives the next save.
struct DamagedCase {
    const char* name;
    Bytes bytes;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class DamagedSessionFileTest : public SessionStoreTest, public ::testing::WithParamInterface<DamagedCase> {};

// The load itself does the moving, before any save, which leaves the path free for a new file. The
// bytes set aside must stay exactly as they were.
TEST_P(DamagedSessionFileTest, IsMovedAsideNeverOverwritten) {
    const DamagedCase& c = GetParam();
    writeRaw(path, c.bytes);
    auto sessions = store();
    EXPECT_EQ(run(sessions.load()), std::nullopt);
    EXPECT_EQ(files(), QStringList{QString(kSessionFileName) + ".unreadable"});
    run(sessions.save(bare()));
    EXPECT_EQ(run(sessions.load()), bare());
    const auto aside = hollet::readFileIfExists(path + ".unreadable");
    ASSERT_TRUE(aside.has_value());
    EXPECT_EQ(*aside, c.bytes);
}

// Stands outside the fixture because the case list below cannot reach its protected encodeMap.
Bytes cbor(std::vector<hollet::VEntry> entries) { return hollet::encodeCanonicalCbor(hollet::VMap(std::move(entries))); }

// Origin and slug are required, so a fault in them condemns the whole file, where a bad picture is
// merely dropped. An empty file also counts as damaged, while an absent one simply gives no
// profile. In NotCanonical, slug comes before the shorter key v.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSessionFileTest,
    ::testing::Values(
        DamagedCase{"Empty", {}},
        DamagedCase{"NotCbor", {'h', 'e', 'l', 'l', 'o'}},
        // A map whose keys are out of canonical order.
        DamagedCase{"NotCanonical", {0xa2, 0x64, 's', 'l', 'u', 'g', 0x61, 's', 0x61, 'v', 0x01}},
        DamagedCase{"NotAMap", hollet::encodeCanonicalCbor(hollet::VText("origin"))},
        DamagedCase{"OriginMissing", cbor({{"slug", hollet::VText("s")}})},
        DamagedCase{"OriginNotText", cbor({{"origin", hollet::VInt(1)}, {"slug", hollet::VText("s")}})},
        DamagedCase{"OriginNotAUrl", cbor({{"origin", hollet::VText("http://[bad")}, {"slug", hollet::VText("s")}})},
        DamagedCase{"OriginNotWeb", cbor({{"origin", hollet::VText("file:///etc/")}, {"slug", hollet::VText("s")}})},
        DamagedCase{"SlugMissing", cbor({{"origin", hollet::VText("https://w.example/")}})}),
    [](const auto& info) { return std::string(info.param.name); });

// A crash after each step of a write leaves a file set from which the old or the new profile reads.
struct CrashCase {
    int step;
    QStringList files;  // besides nothing, with "P" the file, "N" .next, "R" .previous
    bool readsNew;
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << "step " << c.step; }

class SessionFileCrashTest : public SessionStoreTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(SessionFileCrashTest, LeavesTheOldOrTheNewProfile) {
    const CrashCase& c = GetParam();
    run(store().save(bare()));
    auto crashing = store([&](int step) {
        if (step == c.step) throw StepStop{step};
    });
    WendrelProfile next = full();
    next.token.reset();
    // The exception must pass through save with no tidying up on the way, so the folder stays as a
    // crash would leave it.
    EXPECT_THROW(run(crashing.save(next)), StepStop);
    QStringList expected;
    for (const QString& f : c.files) {
        expected << QString(kSessionFileName) + (f == "N" ? ".next" : f == "R" ? ".previous" : "");
    }
    // files() lists by name, so step 4, given as R then N, has to become .next before .previous.
    expected.sort();
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(run(store().load()), c.readsNew ? next : bare());
    // The next write completes from whatever was left.
    run(store().save(bare("https://after.example/")));
    EXPECT_EQ(files(), QStringList{kSessionFileName});
    EXPECT_EQ(run(store().load()), bare("https://after.example/"));
}

// By step 2 the new profile is in .next, by step 4 the old file has become .previous, by step 5
// .next has taken its place, and by step 6 .previous is gone. The switch comes at step 5: at step
// 4 both siblings exist without the main file, and the old profile still reads.
INSTANTIATE_TEST_SUITE_P(Steps, SessionFileCrashTest,
                         ::testing::Values(CrashCase{1, {"P"}, false}, CrashCase{2, {"P", "N"}, false},
                                           CrashCase{3, {"P", "N"}, false}, CrashCase{4, {"R", "N"}, false},
                                           CrashCase{5, {"P", "R"}, true}, CrashCase{6, {"P"}, true}),
                         [](const auto& info) { return "AfterStep" + std::to_string(info.param.step); });

TEST_F(SessionStoreTest, WithOnlyTheNextFileTheNewProfileReads) {
    writeRaw(path + ".next", encodeSessionFile(bare("https://new.example/"), std::nullopt));
    EXPECT_EQ(run(store().load()), bare("https://new.example/"));
    writeRaw(path + ".previous", encodeSessionFile(bare("https://old.example/"), std::nullopt));
    // With the main file absent, .previous wins over .next, as after step 4 of a write. The first
    // load must not have moved .next into place, or the new profile would read here.
    EXPECT_EQ(run(store().load()), bare("https://old.example/"));
}

TEST_F(SessionStoreTest, ClearRemovesTheFileAndItsSiblings) {
    auto sessions = store();
    // Not even the data folder exists at this point, and clear must accept that.
    run(sessions.clear());  // none present
    writeRaw(path, encodeSessionFile(bare(), std::nullopt));
    writeRaw(path + ".next", encodeSessionFile(bare(), std::nullopt));
    writeRaw(path + ".previous", encodeSessionFile(bare(), std::nullopt));
    run(sessions.clear());
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(run(sessions.load()), std::nullopt);
}

TEST_F(SessionStoreTest, TheSessionFileSitsInTheDataFolder) {
    // The name is spelled out, so a change to it shows up here; sessions already saved would not
    // be found under another name.
    EXPECT_EQ(sessionFilePathIn("/data/Oskel"), "/data/Oskel/session-v1.vlto.cbor");
}

}  // namespace
}  // namespace oskel
