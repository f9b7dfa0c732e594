#include "support/values.hpp"
#include "hollet_store/backing_store/file_backing_store.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"
#include "hollet_store/store/hollet_store.hpp"
#include "support/run_task.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

using namespace hollet;
using hollet::test::map;
using hollet::test::run;

namespace {

VValue descriptor(const std::string& type, const std::string& ordering) {
    return VExtension(std::string(kTypeDescriptorTag), map({{"type", VText(type)}, {"ordering", VSymbol(ordering)}}));
}

template <class E, class T> std::string failure(QCoro::Task<T> task) {
    try {
        run(std::move(task));
    } catch (const E& e) {
        if constexpr (std::is_base_of_v<StoreException, E>) {
            return e.message();
        } else {
            return e.what();
        }
    }
    return "no failure";
}

class HolletStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        hollet::test::ensureApplication();
        ASSERT_TRUE(_dir.isValid());
        reopen();
    }
    void reopen() {
        _store.reset();
        _backing.reset();  // one open store per folder
        _backing = run(openFileBackingStore(_dir.path()));
        _store = std::make_unique<HolletStore>(_backing);
    }
    QString objectFile(const Address& a) const {
        const QString hex = QString::fromStdString(a.hex());
        return _dir.path() + "/objects/" + hex.left(2) + "/" + hex;
    }
    int objectCount() const {
        int n = 0;
        for (const QString& sub : QDir(_dir.path() + "/objects").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            n += static_cast<int>(QDir(_dir.path() + "/objects/" + sub).entryList(QDir::Files).size());
        }
        return n;
    }

    QTemporaryDir _dir;
    std::shared_ptr<FileBackingStore> _backing;
    std::unique_ptr<HolletStore> _store;
};

TEST_F(HolletStoreTest, PutTwiceStoresOneObjectAndGetsItBack) {
    const VValue value = map({{"title", VText("Home")}, {"n", VInt(3)}});
    const Address a = run(_store->put(value));
    const Address b = run(_store->put(value));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, Address::sha256Of(encodeCanonicalCbor(value)));
    EXPECT_EQ(objectCount(), 1);
    EXPECT_TRUE(run(_store->get(a)) == value);
}

TEST_F(HolletStoreTest, GetFailures) {
    const Address missing = Address::sha256Of(Bytes{1, 2, 3});
    EXPECT_EQ(failure<NotFoundException>(_store->get(missing)), "object " + missing.literal() + " was not found");
    const Address a = run(_store->put(VText("intact")));
    QFile file(objectFile(a));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const Bytes altered = encodeCanonicalCbor(VText("altered"));
    file.write(reinterpret_cast<const char*>(altered.data()), static_cast<qint64>(altered.size()));
    file.close();
    EXPECT_EQ(failure<CorruptObjectException>(_store->get(a)),
              "object " + a.literal() + " hashes to " + Address::sha256Of(altered).literal());
}

TEST_F(HolletStoreTest, BindResolveUnbindAndRoots) {
    const Address one = run(_store->put(VInt(1)));
    const Address two = run(_store->put(VInt(2)));
    EXPECT_EQ(run(_store->bind("zeta", one)), std::nullopt);
    EXPECT_EQ(run(_store->bind("alpha", one)), std::nullopt);
    EXPECT_EQ(run(_store->bind("zeta", two)), one);
    EXPECT_EQ(run(_store->resolve("zeta")), two);
    const auto roots = run(_store->roots());
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots.begin()->first, "alpha");
    EXPECT_EQ(failure<NotFoundException>(_store->resolve("nope")), "root nope does not exist");
    EXPECT_EQ(run(_store->unbind("nope")), std::nullopt);
    EXPECT_EQ(run(_store->unbind("alpha")), one);
    EXPECT_EQ(run(_store->roots()).size(), 1u);
    // Objects stay after unbinding.
    EXPECT_TRUE(run(_store->get(one)) == VValue(VInt(1)));
}

TEST_F(HolletStoreTest, BindFailuresLeaveTheRootAlone) {
    const Address one = run(_store->put(VInt(1)));
    run(_store->bind("r", one));
    try {
        run(_store->bind("", one));
        FAIL();
    } catch (const InvalidArgumentError& e) {
        EXPECT_STREQ(e.what(), "root name cannot be empty");
        EXPECT_EQ(e.argument(), "name");
    }
    const Address missing = Address::sha256Of(Bytes{9});
    EXPECT_EQ(failure<NotFoundException>(_store->bind("r", missing)), "object " + missing.literal() + " was not found");
    EXPECT_EQ(run(_store->resolve("r")), one);
    reopen();
    EXPECT_EQ(run(_store->resolve("r")), one);
}

// Binds and unbinds called without waiting apply in call order, although a bind indexes its
// value off the calling thread first (a large value's index takes longer than a small one's).
TEST_F(HolletStoreTest, RootChangesApplyInCallOrder) {
    std::vector<VValue> items;
    for (int i = 0; i < 5000; ++i) items.push_back(map({{"n", VInt(i)}, {"t", VText("item")}}));
    const Address large = run(_store->put(VSeq(std::move(items))));
    const Address small = run(_store->put(VInt(1)));
    const Address missing = Address::sha256Of(Bytes{7});
    // Each case: the changes in call order, then the root's address at the end (none: unbound).
    struct Change {
        enum { bind, unbind } kind;
        Address address;
    };
    const std::vector<std::pair<std::vector<Change>, std::optional<Address>>> cases = {
        {{{Change::bind, large}, {Change::bind, small}}, small},
        {{{Change::bind, small}, {Change::bind, large}}, large},
        {{{Change::bind, large}, {Change::unbind, small}}, std::nullopt},
        {{{Change::unbind, small}, {Change::bind, large}}, large},
        // A bind that fails does not hold up the ones after it.
        {{{Change::bind, large}, {Change::bind, missing}, {Change::bind, small}}, small},
    };
    int n = 0;
    for (const auto& [changes, expected] : cases) {
        char name[16];
        std::snprintf(name, sizeof name, "r%d", n++);
        const std::string root = name;
        std::vector<QCoro::Task<std::optional<Address>>> pending;
        for (const Change& c : changes) {
            pending.push_back(c.kind == Change::bind ? _store->bind(root, c.address) : _store->unbind(root));
        }
        for (auto& task : pending) {
            try {
                run(std::move(task));
            } catch (const NotFoundException&) {
            }
        }
        const auto roots = run(_store->roots());
        const auto found = roots.find(root);
        EXPECT_EQ(found == roots.end() ? std::nullopt : std::optional<Address>(found->second), expected) << root;
        // The index holds the entries of the bound value only.
        std::size_t entries = 0;
        for (const IndexEntry& e : _backing->entries()) entries += e.root == root ? 1 : 0;
        EXPECT_EQ(entries, !expected ? 0u : (*expected == small ? 1u : 15001u)) << root;
    }
}

TEST_F(HolletStoreTest, IndexOfEveryNode) {
    const VValue value = map({{"a", VSeq({VInt(1), map({{"b", VInt(2)}})})}});
    run(_store->bind("r", run(_store->put(value))));
    const auto entries = _backing->entries();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"", "map"}, {"a", "seq"}, {"a[0]", "int"}, {"a[1]", "map"}, {"a[1].b", "int"}};
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].root, "r");
        EXPECT_EQ(entries[i].path, expected[i].first);
        EXPECT_EQ(entries[i].typeName, expected[i].second);
        EXPECT_FALSE(entries[i].usedFallback);
        EXPECT_FALSE(entries[i].tag.has_value());
    }
    EXPECT_EQ(entries[2].sortKey, encodeCanonicalCbor(VInt(1)));
    EXPECT_EQ(entries[3].address, Address::sha256Of(encodeCanonicalCbor(map({{"b", VInt(2)}}))));
}

TEST_F(HolletStoreTest, IndexPathsEscapeKeys) {
    const VValue value = map({{"a.b", VNull{}}, {"cards", VSeq({VNull{}, map({{"x", VNull{}}})})}, {"k\\[*]", VNull{}}});
    run(_store->bind("r", run(_store->put(value))));
    std::vector<std::string> paths;
    for (const IndexEntry& e : _backing->entries()) paths.push_back(e.path);
    // Entries follow the canonical key order of the decoded value.
    EXPECT_EQ(paths, (std::vector<std::string>{"", "a\\.b", "cards", "cards[0]", "cards[1]", "cards[1].x", "k\\\\\\[\\*\\]"}));
}

TEST_F(HolletStoreTest, RebindReplacesOnlyThatRootsEntries) {
    run(_store->bind("a", run(_store->put(VSeq({VInt(1), VInt(2)})))));
    run(_store->bind("b", run(_store->put(VInt(7)))));
    run(_store->bind("a", run(_store->put(VInt(3)))));
    std::vector<std::pair<std::string, std::string>> seen;
    for (const IndexEntry& e : _backing->entries()) seen.emplace_back(e.root, e.typeName);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"b", "int"}, {"a", "int"}}));
    EXPECT_EQ(run(_store->rebuild()), 2u);
}

TEST_F(HolletStoreTest, ExtensionsAndDescriptors) {
    const VValue tagged = VExtension("x/name", VText("abc"));
    run(_store->bind("r", run(_store->put(map({{"v", tagged}})))));
    auto entryAt = [&](const std::string& path, const std::string& root = "r") {
        for (const IndexEntry& e : _backing->entries()) {
            if (e.root == root && e.path == path) return e;
        }
        throw std::logic_error("no entry at " + path);
    };
    EXPECT_TRUE(entryAt("v").usedFallback);
    EXPECT_EQ(entryAt("v").tag, "x/name");
    EXPECT_EQ(entryAt("v").sortKey, encodeCanonicalCbor(tagged));
    // A new descriptor re-indexes every root.
    const Address d = run(_store->put(descriptor("x/name", "lexical")));
    EXPECT_FALSE(entryAt("v").usedFallback);
    EXPECT_EQ(entryAt("v").sortKey, (Bytes{'a', 'b', 'c'}));
    // The same descriptor again stores nothing new; a second one for the type is refused before storing.
    EXPECT_EQ(run(_store->put(descriptor("x/name", "lexical"))), d);
    const VValue rival = descriptor("x/name", "canonical");
    EXPECT_EQ(failure<InvalidDescriptorException>(_store->put(rival)), "multiple descriptors define x/name");
    EXPECT_FALSE(QFile::exists(objectFile(Address::sha256Of(encodeCanonicalCbor(rival)))));
    // A bad descriptor is refused before anything is stored.
    EXPECT_EQ(failure<InvalidDescriptorException>(_store->put(descriptor("x/other", "random"))), "unknown ordering random");
    // After reopening, the descriptor is found again and binds still key by it.
    reopen();
    run(_store->bind("s", run(_store->put(tagged))));
    EXPECT_FALSE(entryAt("", "s").usedFallback);
    EXPECT_EQ(entryAt("", "s").sortKey, (Bytes{'a', 'b', 'c'}));
}

// The manifest after staged and direct binds holds, byte for byte, the entries of encoding every
// node of every root's value on its own, in bind order; a reopened store holds the same.
TEST_F(HolletStoreTest, ManifestHoldsEveryNodeEncodedOnItsOwn) {
    run(_store->put(descriptor("x/name", "lexical")));
    const VValue card = map({{"title", VText("Card")}, {"tags", VSeq({VText("a"), VExtension("x/name", VText("z"))})}});
    std::vector<VValue> cards(30, card);
    // Subtrees indexed ahead of their bind, one large enough to be walked on several threads.
    const VValue large = map({{"cards", VSeq(std::vector<VValue>(24000, card))}});
    const VValue small = map({{"cards", VSeq({card})}, {"n", VInt(4)}});
    const std::map<std::size_t, std::vector<std::pair<std::vector<std::string>, VValue>>> ahead = {
        {8, {{{"bases", "x"}, large}, {{"bases", "y"}, small}}},
        {9, {{{"bases", "y"}, small}}},
    };
    const std::vector<std::pair<std::string, VValue>> binds = {
        {"a", map({{"cards", VSeq(cards)}, {"n", VInt(1)}})},
        {"b", VExtension("x/other", map({{"k", VNull{}}}))},
        {"c", map({{"a.b", map({{"[x]", VBytes(Bytes(300, 7))}})}, {"e", VAnnotated({SymbolAnnotation("s")}, VInt(2))}})},
        {"a", map({{"cards", VSeq({card})}})},
        // From here on stored and bound in one call, which indexes the prepared bytes: a value large
        // enough to be walked on several threads and kept as several chunks, then smaller ones.
        {"d", map({{"cards", VSeq(std::vector<VValue>(24000, card))}, {"n", VInt(2)}})},
        {"c", map({{"z", VInt(1)}, {"a", VSeq({card})}})},
        {"b", VSeq({VExtension("x/name", VText("q"))})},
        {"e", map({{"cards", VSeq(std::vector<VValue>(2, card))}})},
        {"f", map({{"bases", map({{"x", large}, {"y", small}, {"z", small}})}, {"n", VInt(3)}})},
        {"f", map({{"bases", map({{"y", small}, {"w", large}})}})},
    };
    const auto known = std::make_shared<DescriptorMap>();
    known->emplace("x/name", TypeDescriptor::fromValue(descriptor("x/name", "lexical")));
    std::vector<std::pair<std::string, std::vector<VValue>>> rootEntries;
    for (std::size_t i = 0; i < binds.size(); ++i) {
        // Named, not bound: a lambda below takes the name, which clang refuses for a binding.
        const std::string& name = binds[i].first;
        const VValue& value = binds[i].second;
        if (i < 4) {
            const Address address = run(_store->put(value));
            if (i % 2 == 0) run(_store->stage(name, address));
            else run(_store->bind(name, address));
        } else {
            const auto kept = ahead.find(i);
            if (kept != ahead.end()) {
                for (const auto& [keys, node] : kept->second) _store->indexAhead(name, keys, node);
                while (_store->aheadCount() < kept->second.size()) QThread::msleep(1);
            }
            run(_store->putAndBind(name, run(_store->prepare(value)), i % 2 == 0));
            EXPECT_EQ(_store->aheadCount(), 0u) << i;
        }
        std::vector<VValue> items;
        std::function<void(const VValue&, const std::string&)> walk = [&](const VValue& node, const std::string& path) {
            const Bytes bytes = encodeCanonicalCbor(node);
            const VExtension* x = node.as<VExtension>();
            const bool fallback = x != nullptr && !known->contains(x->tag());
            const Sha256Digest digest = Address::sha256Of(bytes).digest();
            std::vector<VEntry> fields = {
                {"address", VHash("sha256", Bytes(digest.begin(), digest.end()))},
                {"path", VText(path)},
                {"root", VText(name)},
                {"sortKey", VBytes(x != nullptr && !fallback ? deriveSortKey(node, *known) : bytes)},
                {"type", VText(std::string(node.typeName()))},
                {"usedFallback", VBool(fallback)}};
            if (x) fields.push_back({"tag", VText(x->tag())});
            items.push_back(VMap(std::move(fields)));
            if (const VMap* m = node.as<VMap>()) {
                for (const VEntry& e : m->entries()) walk(e.value, appendKey(path, e.key));
            } else if (const VSeq* seq = node.as<VSeq>()) {
                for (std::size_t k = 0; k < seq->size(); ++k) walk(seq->items()[k], path + "[" + std::to_string(k) + "]");
            }
        };
        walk(decodeCanonicalCbor(encodeCanonicalCbor(value)), "");
        std::erase_if(rootEntries, [&](const auto& r) { return r.first == name; });
        rootEntries.emplace_back(name, std::move(items));
    }
    run(_store->writeStaged());
    std::vector<VEntry> roots;
    for (const auto& [name, address] : run(_store->roots())) {
        roots.push_back({name, VHash("sha256", Bytes(address.digest().begin(), address.digest().end()))});
    }
    std::vector<VValue> all;
    for (const auto& r : rootEntries) all.insert(all.end(), r.second.begin(), r.second.end());
    const Bytes expected = encodeCanonicalCbor(map({{"roots", VMap(std::move(roots))}, {"entries", VSeq(all)}}));
    auto manifestBytes = [&] {
        QFile file(_dir.path() + "/manifest.vlto.cbor");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.readAll();
        return Bytes(raw.begin(), raw.end());
    };
    EXPECT_EQ(manifestBytes(), expected);
    const std::vector<IndexEntry> held = _backing->entries();
    const auto rootsHeld = run(_store->roots());
    reopen();
    EXPECT_EQ(_backing->entries(), held);
    EXPECT_EQ(run(_store->roots()), rootsHeld);
    EXPECT_EQ(held.size(), all.size());
}

// A rebind indexes the new value as a walk of its own would, whether the root's entries were bound
// in this session or read back from the manifest.
TEST_F(HolletStoreTest, RebindsIndexAsAFreshWalkBeforeAndAfterReopening) {
    run(_store->put(descriptor("x/name", "lexical")));
    DescriptorMap known;
    known.emplace("x/name", TypeDescriptor::fromValue(descriptor("x/name", "lexical")));
    auto board = [](const std::string& changed) {
        std::vector<VEntry> cards;
        for (int c = 0; c < 30; ++c) {
            const std::string n = std::to_string(c);
            const VValue title = c == 4 ? VText(changed) : VText("Card " + n);
            const VValue tag = c == 9 ? VText(changed) : VText("z");
            cards.push_back({"c" + n, map({{"title", title}, {"at", map({{"x", VInt(c)}})},
                                           {"tags", VSeq({VText("a"), VExtension("x/name", tag)})}})});
        }
        return map({{"nodes", VMap(std::move(cards))}, {"v", VText(changed)}});
    };
    auto entriesOf = [&](const std::string& root) {
        std::vector<IndexEntry> held = _backing->entries();
        std::erase_if(held, [&](const IndexEntry& e) { return e.root != root; });
        return held;
    };
    run(_store->putAndBind("r", run(_store->prepare(board("one"))), true));
    for (const char* next : {"two", "three"}) {
        run(_store->putAndBind("r", run(_store->prepare(board(next))), true));
        EXPECT_TRUE(entriesOf("r") == indexStored("r", board(next), known)) << next;
    }
    run(_store->writeStaged());
    reopen();
    for (const char* next : {"four", "five"}) {
        run(_store->putAndBind("r", run(_store->prepare(board(next))), false));
        EXPECT_TRUE(entriesOf("r") == indexStored("r", board(next), known)) << next;
    }
    reopen();
    EXPECT_TRUE(entriesOf("r") == indexStored("r", board("five"), known));
}

TEST_F(HolletStoreTest, KeyingFailureFailsTheWholeBind) {
    run(_store->put(descriptor("x/name", "lexical")));
    run(_store->bind("r", run(_store->put(VInt(1)))));
    const Address bad = run(_store->put(VExtension("x/name", VInt(5))));
    EXPECT_EQ(failure<InvalidDescriptorException>(_store->bind("r", bad)), "lexical ordering needs a text-like value");
    EXPECT_EQ(_backing->entries().size(), 1u);
}

// Nothing is stored that could not be read back.
TEST_F(HolletStoreTest, PutRefusesWhatTheDecoderWouldRefuse) {
    VValue deep = VNull{};
    for (int i = 0; i < 300; ++i) deep = VExtension("x", deep); // 300 value levels, 600 item levels
    EXPECT_EQ(failure<UnsupportedValueException>(_store->put(deep)), "value nesting exceeds 512 levels");
    EXPECT_EQ(failure<UnsupportedValueException>(_store->put(VText("\xc0\xaf"))), "invalid UTF-8");
    EXPECT_EQ(objectCount(), 0);
    // Sequences around an extension around sequences: within the encoder's 512 value levels, and one
    // data item past the decoder's or just within them.
    const auto seqs = [](int count, VValue inner) {
        for (int i = 0; i < count; ++i) {
            std::vector<VValue> items;
            items.push_back(std::move(inner));
            inner = VSeq(std::move(items));
        }
        return inner;
    };
    const VValue past = seqs(256, VExtension("x", seqs(255, VNull{})));
    EXPECT_NO_THROW(encodeCanonicalCbor(past));
    EXPECT_EQ(failure<UnsupportedValueException>(_store->put(past)), "value nesting exceeds 512 levels");
    EXPECT_EQ(objectCount(), 0);
    const VValue within = seqs(256, VExtension("x", seqs(254, VNull{})));
    const Address stored = run(_store->put(within));
    EXPECT_TRUE(run(_store->get(stored)) == within);
}

// A damaged object file does not block later binds.
TEST_F(HolletStoreTest, UndecodableObjectIsSkippedByTheDescriptorScan) {
    const Address d = run(_store->put(descriptor("x/name", "lexical")));
    QFile file(objectFile(d));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(file.size() - 1);
    file.write("\xff", 1);
    file.close();
    QDir(_dir.path() + "/objects/ff").mkpath(".");
    QFile junk(_dir.path() + "/objects/ff/" + QString(64, 'f'));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("\xda\x00\x01\x11\xd9\x82", 6);
    junk.close();
    reopen();
    const VValue tagged = VExtension("x/name", VText("abc"));
    run(_store->bind("r", run(_store->put(tagged))));
    EXPECT_TRUE(_backing->entries().front().usedFallback);
}


// Storing and binding in one call fails where put() and then bind() would, and leaves the root as
// it was: an object that cannot be written, a value whose keying fails. An object already stored,
// intact or damaged, is bound as put() and bind() bind it.
TEST_F(HolletStoreTest, PutAndBindFailuresLeaveTheRootAlone) {
    run(_store->put(descriptor("x/name", "lexical")));
    const Address one = run(_store->put(VInt(1)));
    run(_store->bind("r", one));
    const std::vector<IndexEntry> before = _backing->entries();
    auto rootAfter = [&] { return run(_store->resolve("r")); };

    const PreparedValue blocked = run(_store->prepare(VText("blocked")));
    const QString hex = QString::fromStdString(blocked.address.hex());
    ASSERT_TRUE(QDir().mkpath(_dir.path() + "/objects"));
    {
        // A file where the object's sub-folder goes: the object cannot be written.
        QFile in(_dir.path() + "/objects/" + hex.left(2));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    }
    EXPECT_NE(failure<FileSystemError>(_store->putAndBind("r", blocked, false)), "no failure");
    EXPECT_EQ(failure<InvalidArgumentError>(_store->putAndBind("", blocked, false)), "root name cannot be empty");
    const PreparedValue badKey = run(_store->prepare(VExtension("x/name", VInt(5))));
    EXPECT_EQ(failure<InvalidDescriptorException>(_store->putAndBind("r", badKey, true)),
              "lexical ordering needs a text-like value");
    EXPECT_EQ(rootAfter(), one);
    EXPECT_EQ(_backing->entries(), before);

    const VValue kept = map({{"title", VText("kept")}});
    const Address keptAt = run(_store->put(kept));
    EXPECT_EQ(run(_store->putAndBind("r", run(_store->prepare(kept)), false)), one);
    EXPECT_EQ(rootAfter(), keptAt);
    const VValue mended = map({{"title", VText("mended")}});
    const Address mendedAt = run(_store->put(mended));
    {
        QFile file(objectFile(mendedAt));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("damaged");
    }
    EXPECT_EQ(run(_store->putAndBind("r", run(_store->prepare(mended)), false)), keptAt);
    EXPECT_TRUE(run(_store->get(mendedAt)) == mended);
    reopen();
    EXPECT_EQ(rootAfter(), mendedAt);
    EXPECT_EQ(_backing->entries(), indexRoot("r", mended, {}));
}

// A staged bind's object need only be readable until the next manifest write, which writes it
// first: an object that cannot be written fails that write and every later one, with the manifest
// on disk left as it was, and the first write after the obstacle is gone stores both.
TEST_F(HolletStoreTest, StagedObjectIsOnDiskBeforeTheManifestThatNamesIt) {
    const Address one = run(_store->put(VInt(1)));
    run(_store->bind("r", one));
    auto manifestBytes = [&] {
        QFile file(_dir.path() + "/manifest.vlto.cbor");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    const QByteArray before = manifestBytes();
    const VValue staged = map({{"title", VText("staged")}});
    const PreparedValue prepared = run(_store->prepare(staged));
    const QString blocker = _dir.path() + "/objects/" + QString::fromStdString(prepared.address.hex()).left(2);
    {
        // A file where the object's sub-folder goes: the object cannot be written.
        QFile in(blocker);
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(run(_store->putAndBind("r", prepared, true)), one);
    EXPECT_TRUE(run(_store->get(prepared.address)) == staged);
    EXPECT_EQ(run(_backing->readAllObjects()).count(prepared.address), 1u);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_NE(failure<FileSystemError>(_store->writeStaged()), "no failure") << attempt;
        EXPECT_EQ(manifestBytes(), before) << attempt;
    }
    // A durable bind of another root carries the staged one too, so it fails alike.
    EXPECT_NE(failure<FileSystemError>(_store->bind("s", one)), "no failure");
    EXPECT_EQ(manifestBytes(), before);
    ASSERT_TRUE(QFile::remove(blocker));
    run(_store->writeStaged());
    EXPECT_TRUE(QFile::exists(objectFile(prepared.address)));
    reopen();
    EXPECT_EQ(run(_store->resolve("r")), prepared.address);
    EXPECT_EQ(run(_store->resolve("s")), one);
    EXPECT_TRUE(run(_store->get(prepared.address)) == staged);
}

// A value indexed ahead from the entries of a root that holds its content gets the entries a walk
// of it gives, at its own place; one whose content differs, or that holds an extension, is walked.
// A value indexed ahead at its root is bound there with the entries a walk of its own makes, and
// leaves nothing kept; what is made for a value bound elsewhere, or not at all, is let go of by
// forgetAhead.
TEST_F(HolletStoreTest, AValueIndexedAtItsRootIsBoundWithTheWalksEntries) {
    run(_store->put(descriptor("x/name", "lexical")));
    DescriptorMap known;
    known.emplace("x/name", TypeDescriptor::fromValue(descriptor("x/name", "lexical")));
    const VValue card = map({{"title", VText("Card")}, {"at", VSeq({VInt(1), VFloat(2.5)})}, {"a.b", VNull{}}});
    const VValue board = map({{"nodes", map({{"c2", card}, {"c1", card}})}, {"id", VText("b")}});
    const VValue tagged = map({{"nodes", map({{"c1", VExtension("x/name", VText("z"))}})}, {"id", VText("b")}});
    struct Case {
        const char* name;
        VValue value;
        std::string boundAt;  // the root it is bound at; "" for none
        bool staged;
    };
    const std::vector<Case> cases = {
        {"a map at its root", board, "board", true},
        {"a map at its root, written at once", board, "board", false},
        {"with an extension", tagged, "board", true},
        {"not a map", VSeq({card, VInt(3)}), "board", true},
        {"bound at another root", board, "other", true},
        {"not bound", board, "", true},
    };
    for (const Case& c : cases) {
        // Bound before: the walk ahead copies the cards it had.
        const VValue before = map({{"nodes", map({{"c1", card}})}, {"id", VText("a")}});
        run(_store->putAndBind("board", run(_store->prepare(before)), true));
        const PreparedValue prepared = HolletStore::prepareHere(c.value);
        run(_store->indexAt("board", prepared.value));
        EXPECT_EQ(_store->aheadCount(), c.value.kind() == ValueKind::Map ? 1u : 0u) << c.name;
        if (!c.boundAt.empty()) run(_store->putAndBind(c.boundAt, prepared, c.staged));
        if (c.boundAt != "board") _store->forgetAhead("board", {});
        EXPECT_EQ(_store->aheadCount(), 0u) << c.name;
        for (const std::string& root : {std::string("board"), c.boundAt}) {
            if (root.empty()) continue;
            std::vector<IndexEntry> held;
            for (const IndexEntry& entry : _backing->entries()) {
                if (entry.root == root) held.push_back(entry);
            }
            const VValue bound = run(_store->get(run(_store->resolve(root))));
            EXPECT_EQ(held, indexStored(root, bound, known)) << c.name << " " << root;
        }
        run(_store->writeStaged());
    }
}

TEST_F(HolletStoreTest, IndexAheadFromARootWithTheSameContentGivesTheWalksEntries) {
    run(_store->put(descriptor("x/name", "lexical")));
    DescriptorMap known;
    known.emplace("x/name", TypeDescriptor::fromValue(descriptor("x/name", "lexical")));
    const VValue card = map({{"title", VText("Card")}, {"at", VSeq({VInt(1), VFloat(2.5)})}, {"a.b", VNull{}}});
    const VValue board = map({{"nodes", map({{"c2", card}, {"c1", card}})}, {"id", VText("b")}});
    const VValue tagged = map({{"nodes", map({{"c1", VExtension("x/name", VText("z"))}})}});
    struct Case {
        const char* name;
        VValue bound;
        VValue base;
    };
    const std::vector<Case> cases = {
        {"the same content", board, decodeCanonicalCbor(encodeCanonicalCbor(board))},
        {"other content", board, map({{"id", VText("c")}})},
        {"an extension", tagged, decodeCanonicalCbor(encodeCanonicalCbor(tagged))},
    };
    for (const Case& c : cases) {
        run(_store->putAndBind("board", run(_store->prepare(c.bound)), true));
        _store->indexAheadAs("sync", {"bases", "b.1"}, c.base, "board", Address::sha256Of(encodeCanonicalCbor(c.base)));
        for (int waited = 0; _store->aheadCount() < 1 && waited < 5000; ++waited) QThread::msleep(1);
        const VValue checkpoint = map({{"v", VInt(1)}, {"bases", map({{"b.1", c.base}})}});
        run(_store->putAndBind("sync", run(_store->prepare(checkpoint)), true));
        EXPECT_EQ(_store->aheadCount(), 0u) << c.name;
        std::vector<IndexEntry> synced;
        for (const IndexEntry& entry : _backing->entries()) {
            if (entry.root == "sync") synced.push_back(entry);
        }
        EXPECT_EQ(synced, indexStored("sync", checkpoint, known)) << c.name;
    }
    run(_store->writeStaged());
}

// A value prepared for its bind is walked while it is hashed: the bind that takes that walk gives
// the entries, root and object a prepare() and putAndBind() give, and a bind the walk was not made
// for (another value, another root, new descriptors) walks afresh. Failures are the same.
TEST_F(HolletStoreTest, APreparedBindTakesTheWalkMadeWhileHashingOnlyWhereItFits) {
    run(_store->put(descriptor("x/name", "lexical")));
    const VValue card = map({{"title", VText("Card")}, {"at", VSeq({VInt(1), VFloat(2.5)})}, {"a.b", VNull{}}});
    const VValue base = map({{"nodes", map({{"c2", card}, {"c1", card}})}, {"id", VText("b1")}});
    auto checkpoint = [&](int round, int other) {
        return map({{"v", VInt(1)}, {"bases", map({{"b1", base}, {"b0", card}})}, {"round", VInt(round)},
                    {"other", VInt(other)}, {"named", VExtension("x/name", VText("z"))},
                    {"later", VExtension("x/later", VText("y"))}});
    };
    enum class Then { bind, bindOther, bindElsewhere, addDescriptor };
    struct Case {
        const char* name;
        Then then;
        bool ahead;  // the base indexed ahead at its place
        bool parts;  // the base's bytes given as a part
    };
    const std::vector<Case> cases = {
        {"bound as prepared", Then::bind, false, false},
        {"with a base indexed ahead", Then::bind, true, false},
        {"with the base's bytes given", Then::bind, true, true},
        {"another value bound at the root", Then::bindOther, true, false},
        {"bound at another root", Then::bindElsewhere, true, false},
        {"a descriptor added before the bind", Then::addDescriptor, true, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Each round binds content of its own, so that every object is written.
        const VValue value = checkpoint(++round, 0);
        if (c.ahead) {
            _store->indexAhead("sync", {"bases", "b1"}, base);
            for (int waited = 0; _store->aheadCount() < 1 && waited < 5000; ++waited) QThread::msleep(1);
        }
        std::shared_ptr<EncodedParts> parts;
        if (c.parts) {
            parts = std::make_shared<EncodedParts>();
            parts->add(base, 2, 2, EncodedParts::encodePart(base, 2, 2));
        }
        const PreparedValue prepared = run(_store->prepareToBind("sync", value, parts));
        const PreparedValue fresh = HolletStore::prepareHere(value);
        EXPECT_EQ(prepared.bytes, fresh.bytes) << c.name;
        EXPECT_EQ(prepared.address, fresh.address) << c.name;
        PreparedValue bound = prepared;
        std::string root = "sync";
        if (c.then == Then::bindOther) bound = HolletStore::prepareHere(checkpoint(round, 1));
        if (c.then == Then::bindElsewhere) root = "elsewhere";
        if (c.then == Then::addDescriptor) run(_store->put(descriptor("x/later", "lexical")));
        run(_store->putAndBind(root, bound, true));
        EXPECT_EQ(run(_store->resolve(root)), bound.address) << c.name;
        EXPECT_TRUE(run(_store->get(bound.address)) == bound.value) << c.name;
        DescriptorMap known;
        known.emplace("x/name", TypeDescriptor::fromValue(descriptor("x/name", "lexical")));
        if (c.then == Then::addDescriptor) known.emplace("x/later", TypeDescriptor::fromValue(descriptor("x/later", "lexical")));
        for (const std::string& at : {std::string("sync"), root}) {
            std::vector<IndexEntry> held;
            for (const IndexEntry& entry : _backing->entries()) {
                if (entry.root == at) held.push_back(entry);
            }
            EXPECT_EQ(held, indexStored(at, run(_store->get(run(_store->resolve(at)))), known)) << c.name << " " << at;
        }
        _store->forgetAhead("sync", {"bases", "b1"});
        run(_store->writeStaged());
    }

    VValue deep = VNull{};
    for (int i = 0; i < 300; ++i) deep = VExtension("x", deep);
    EXPECT_EQ(failure<UnsupportedValueException>(_store->prepareToBind("sync", map({{"deep", deep}}), nullptr)),
              "value nesting exceeds 512 levels");
    EXPECT_EQ(failure<UnsupportedValueException>(_store->prepareToBind("sync", VText("\xc0\xaf"), nullptr)), "invalid UTF-8");
    const Address before = run(_store->resolve("sync"));
    const PreparedValue badKey = run(_store->prepareToBind("sync", map({{"k", VExtension("x/name", VInt(5))}}), nullptr));
    EXPECT_EQ(failure<InvalidDescriptorException>(_store->putAndBind("sync", badKey, true)),
              "lexical ordering needs a text-like value");
    EXPECT_EQ(run(_store->resolve("sync")), before);
}

} // namespace
