/*
 * Tests how a session token is sealed under a key kept in a secret store, from the sealer alone up
 * to a session file on disk. The TokenSealing cases run in this process over an in-memory key
 * store. The SecretStore cases start this program again as a child, because the bus address must
 * be settled before the process first opens its session bus. One of them runs against a private
 * bus and keyring daemon, the others against a bus address that leads nowhere. Two cases also
 * check that a library is mapped only once it is needed.
 */
#include <memory>
#include <string>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <link.h>

#include <cstring>

#include "support/run_task.hpp"
#include "support/session_doubles.hpp"
#include "wendrel/session_file_contract.hpp"
#include "wendrel/crypto_library.hpp"
#include "wendrel/session_store.hpp"
#include "wendrel/token_sealing.hpp"
#include "wendrel/wendrel_io_module.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;

// Whether a shared object whose path holds `name` is mapped into this process.
bool mapped(const char* name) {
    struct Seek {
        const char* name;
        bool found;
    } seek{name, false};
    // The callback has no captures because it must convert to a plain C function pointer, so the
    // name and the result travel through the data pointer. Returning 0 keeps the walk going over
    // the remaining objects.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Seek*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->name)) s->found = true;
            return 0;
        },
        &seek);
    return seek.found;
}

// The application does not link the cryptography library: the first seal loads it.
TEST(TokenSealing, LoadsTheCryptographyLibraryWhenItFirstSeals) {
    // The expectations below hold only in a process that has not sealed yet, so the case steps
    // aside when the library is already loaded.
    if (cryptoLibraryLoaded()) GTEST_SKIP() << "an earlier test of this process sealed";
    EXPECT_FALSE(mapped("libcrypto.so"));
    auto keys = std::make_shared<MemorySecretKeyStore>();
    TokenSealer sealer(keys);
    const hollet::Bytes sealed = *run(sealer.seal("tok-1"));
    EXPECT_TRUE(cryptoLibraryLoaded());
    EXPECT_TRUE(mapped("libcrypto.so"));
    EXPECT_EQ(run(sealer.unseal(sealed)), "tok-1");
}

TEST(TokenSealing, SealsUnderOneKeyMadeOnFirstUse) {
    auto keys = std::make_shared<MemorySecretKeyStore>();
    TokenSealer sealer(keys);
    const hollet::Bytes first = *run(sealer.seal("tok-1"));
    const hollet::Bytes second = *run(sealer.seal("tok-1"));
    // Two seals caused one write: the second one used the key that the first had stored.
    EXPECT_EQ(keys->writes, 1);
    ASSERT_TRUE(keys->key.has_value());
    EXPECT_EQ(keys->key->size(), kTokenKeyBytes);
    EXPECT_NE(first, second);  // a fresh nonce each time
    // The 5 is the length of "tok-1", so sealing adds a fixed 29 bytes and an empty token would
    // seal to 29.
    EXPECT_EQ(first.size(), 1u + 12u + 5u + 16u);
    EXPECT_EQ(run(sealer.unseal(first)), "tok-1");
    // A new sealer has no key of its own yet, so this passes only if the key is taken from the
    // shared store.
    EXPECT_EQ(run(TokenSealer(keys).unseal(second)), "tok-1");
    EXPECT_EQ(run(sealer.unseal(*run(sealer.seal("")))), "");
}

TEST(TokenSealing, RefusesWhatWasChangedOrSealedUnderAnotherKey) {
    auto keys = std::make_shared<MemorySecretKeyStore>();
    TokenSealer sealer(keys);
    const hollet::Bytes sealed = *run(sealer.seal("tok-secret"));
    // One bit is flipped in each position in turn, so no part of the sealed bytes, the leading one
    // included, may go unchecked.
    for (std::size_t at = 0; at < sealed.size(); ++at) {
        hollet::Bytes changed = sealed;
        changed[at] ^= 0x01;
        EXPECT_EQ(run(sealer.unseal(changed)), std::nullopt) << "byte " << at;
    }
    // 28 is one byte short of the fixed 29, so nothing of that length can be a sealed token. The
    // last length, 38 of 39 bytes here, is long enough but lacks its final byte.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{28}, sealed.size() - 1}) {
        EXPECT_EQ(run(sealer.unseal(hollet::Bytes(sealed.begin(), sealed.begin() + length))), std::nullopt);
    }
    auto otherKeys = std::make_shared<MemorySecretKeyStore>();
    // The other store already holds a key of the right size, so the refusal comes from the key not
    // matching and not from a missing one.
    otherKeys->key = QByteArray(kTokenKeyBytes, 'x');
    EXPECT_EQ(run(TokenSealer(otherKeys).unseal(sealed)), std::nullopt);
}

TEST(TokenSealing, WithoutASecretStoreNothingIsSealed) {
    auto keys = std::make_shared<MemorySecretKeyStore>(false);
    TokenSealer sealer(keys);
    EXPECT_EQ(run(sealer.seal("tok")), std::nullopt);
    // 40 bytes is more than the fixed 29, so the input is not refused merely for being too short.
    EXPECT_EQ(run(sealer.unseal(hollet::Bytes(40, 1))), std::nullopt);
    // An empty store is not asked to make a key for reading.
    auto empty = std::make_shared<MemorySecretKeyStore>();
    EXPECT_EQ(run(TokenSealer(empty).unseal(hollet::Bytes(40, 1))), std::nullopt);
    EXPECT_EQ(empty->writes, 0);
}

// The desktop's secret store is process-wide (one D-Bus session per process), so each case runs
// in a child process of this test program with its own bus settings.
bool inChild() { return qEnvironmentVariableIsSet("OSKEL_SECRET_STORE_CHILD"); }

// Runs one SecretStore case in a new process and passes its outcome on. The name must match the
// test's own name, since it becomes the filter.
void runInChild(const char* test, const QProcessEnvironment& environment) {
    // applicationFilePath() needs an application object to exist.
    hollet::test::ensureApplication();
    QProcess child;
    QProcessEnvironment env = environment;
    // The mark makes the child run the test body instead of starting yet another child.
    env.insert("OSKEL_SECRET_STORE_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SecretStore.") + test});
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is also 0 when the filter matches nothing or the case skips itself. The
    // summary line proves that one test really ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

/// A session bus and an unlocked keyring daemon of our own, stopped at the end.
class PrivateSecretService {
public:
    // The order matters: the bus address is put into this process's environment before the
    // keyring's environment is copied from it and before sessionBus() is first used, as Qt keeps
    // that connection afterwards.
    bool start(const QString& home) {
        // With --nofork the daemon stays the process that QProcess started, so terminate() reaches
        // it. The address arrives as one line on standard output.
        _bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!_bus.waitForStarted() || !_bus.waitForReadyRead(10'000)) return false;
        const QByteArray address = _bus.readLine().trimmed();
        if (address.isEmpty()) return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the daemon gets these two, so its files stay in the temporary directory.
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", home);
        _keyring.setProcessEnvironment(env);
        _keyring.setProcessChannelMode(QProcess::MergedChannels);
        // --unlock reads the password from standard input, hence the pipe.
        _keyring.start("sh", {"-c", "printf test-password | exec gnome-keyring-daemon --foreground --unlock "
                                    "--components=secrets"});
        if (!_keyring.waitForStarted()) return false;
        QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
        // A started daemon may not have claimed its bus name yet, so it is polled for about 10 s
        // (200 times 50 ms). Without a bus connection the interface is null and the loop is
        // skipped.
        for (int i = 0; i < 200 && names; ++i) {
            if (names->isServiceRegistered("org.freedesktop.secrets")) return true;
            QThread::msleep(50);
        }
        return false;
    }
    ~PrivateSecretService() {
        // The keyring goes first because it is a client of the bus.
        for (QProcess* process : {&_keyring, &_bus}) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }

private:
    QProcess _bus;
    QProcess _keyring;
};

TEST(SecretStore, KeepsTheKeyInARealSecretService) {
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() ||
        QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed (tools/setup.sh installs them)";
    }
    // The check for the programs comes before this, so a machine without them skips in the parent;
    // a skip inside the child would fail the parent's check.
    if (!inChild()) return runInChild("KeepsTheKeyInARealSecretService", QProcessEnvironment::systemEnvironment());
    // Declared before the service, so the directory is removed only after the daemons have been
    // stopped.
    QTemporaryDir home;
    PrivateSecretService service;
    ASSERT_TRUE(service.start(home.path()));

    auto keys = keychainSecretKeyStore("OskelTest");
    // The keyring is new and holds no key yet: answered tells that the service replied, not that a
    // key was found.
    EXPECT_TRUE(run(keys->readKey()).answered);
    TokenSealer sealer(keys);
    const std::optional<hollet::Bytes> sealed = run(sealer.seal("tok-keyring"));
    ASSERT_TRUE(sealed.has_value());
    // Another sealer over the same service finds the same key.
    EXPECT_EQ(run(TokenSealer(keychainSecretKeyStore("OskelTest")).unseal(*sealed)), "tok-keyring");
    EXPECT_EQ(run(keys->readKey()).key->size(), kTokenKeyBytes);

    // The whole store: the token goes to the file sealed and comes back.
    const QString path = home.filePath(kSessionFileName);
    LocalWendrelSessionStore store(std::make_shared<detail::IoSessionFile>(path), std::make_shared<TokenSealer>(keys));
    WendrelProfile profile;
    profile.origin = QUrl("https://w.example/");
    profile.slug = "s";
    profile.token = "tok-file";
    EXPECT_TRUE(run(store.save(profile)));
    // Read through the file class directly, past the store, to see the bytes as they lie on disk.
    const auto bytes = detail::IoSessionFile(path).read();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()).find("tok-file"), std::string::npos);
    EXPECT_EQ(run(store.load())->token, "tok-file");
}

// The application does not link the secret store's library: the first look-up loads it.
TEST(SecretStore, LoadsItsLibraryAtTheFirstLookUp) {
    if (wendrelIoLoaded()) GTEST_SKIP() << "an earlier test of this process used the secret store";
    if (!inChild()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No bus can be reached at this path, so the look-up fails, yet it still has to load the
        // library to find that out.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/oskel-test-bus");
        return runInChild("LoadsItsLibraryAtTheFirstLookUp", env);
    }
    EXPECT_FALSE(mapped("libqt6keychain.so"));
    auto keys = keychainSecretKeyStore("OskelTest");
    EXPECT_FALSE(run(keys->readKey()).answered);
    EXPECT_TRUE(wendrelIoLoaded());
    EXPECT_TRUE(mapped("libqt6keychain.so"));
}

TEST(SecretStore, WithoutAnyServiceTheTokenIsNotKept) {
    if (!inChild()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/oskel-test-bus");
        return runInChild("WithoutAnyServiceTheTokenIsNotKept", env);
    }
    auto keys = keychainSecretKeyStore("OskelTest");
    EXPECT_FALSE(run(keys->readKey()).answered);
    EXPECT_FALSE(run(keys->writeKey(QByteArray(kTokenKeyBytes, 'k'))));
    QTemporaryDir home;
    const QString path = home.filePath(kSessionFileName);
    LocalWendrelSessionStore store(std::make_shared<detail::IoSessionFile>(path), std::make_shared<TokenSealer>(keys));
    WendrelProfile profile;
    profile.origin = QUrl("https://w.example/");
    profile.slug = "s";
    profile.token = "tok-file";
    profile.remoteSelected = true;
    // False means that the token was not kept, not that nothing was written: the load below still
    // finds the rest of the profile.
    EXPECT_FALSE(run(store.save(profile)));
    const std::optional<WendrelProfile> read = run(store.load());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->token, std::nullopt);
    EXPECT_TRUE(read->remoteSelected);
}

}  // namespace
}  // namespace oskel
