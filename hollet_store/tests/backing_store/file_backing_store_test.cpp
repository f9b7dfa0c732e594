// The file backing store's folder and objects: the layout, damaged objects, root order,
// descriptors, the folder's lock and privacy, part files, and failed or refused writes.

#include "file_backing_store_fixture.hpp"

#include "backing_store/folder_lock.hpp"

#include <QCoreApplication>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <tuple>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hollet;
using namespace hollet::test::files;
using hollet::test::run;

namespace {

// Leaves the folder's lock as a holder that ended without letting go (a crash) leaves it.
bool leaveStaleLock(const QString& folder) {
    const pid_t child = fork();
    if (child == 0) {
        QLockFile held(folder + "/" + FileBackingStore::kLockFile);
        held.setStaleLockTime(0);
        _exit(held.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           QFile::exists(folder + "/" + FileBackingStore::kLockFile);
}

TEST_F(FileBackingStoreTest, FirstBindCreatesTheFolderAndOneManifest) {
    auto store = open();
    // The open store holds the folder's lock file, and nothing else is written yet.
    EXPECT_EQ(files(), QStringList{FileBackingStore::kLockFile});
    EXPECT_TRUE(run(store->readRoots()).empty());
    EXPECT_TRUE(run(store->readAllObjects()).empty());
    run(store->bindRoot("r", addressOf(1), {entryFor("r", 1)}));
    EXPECT_EQ(files(), (QStringList{FileBackingStore::kManifest, FileBackingStore::kLockFile}));
    const auto reopened = reread();
    EXPECT_EQ(run(reopened->resolveRoot("r")), addressOf(1));
    EXPECT_EQ(reopened->entries(), std::vector<IndexEntry>{entryFor("r", 1)});
}

TEST_F(FileBackingStoreTest, ADamagedObjectFileIsReplacedByItsTrueBytesOnly) {
    auto store = open();
    const Bytes bytes = encodeCanonicalCbor(VText("object"));
    const Address a = Address::sha256Of(bytes);
    EXPECT_TRUE(run(store->putObjectIfAbsent(a, bytes)));
    const QString hex = QString::fromStdString(a.hex());
    const QString path = _dir + "/objects/" + hex.left(2) + "/" + hex;
    const Bytes damage{1, 2, 3};
    writeFile(path, damage);
    // Bytes that are not the object's own never replace a file, damaged or not.
    EXPECT_FALSE(run(store->putObjectIfAbsent(a, Bytes{0})));
    EXPECT_EQ(run(store->readObject(a)), damage);
    // The object's own bytes repair it, in one step, leaving no part file.
    EXPECT_TRUE(run(store->putObjectIfAbsent(a, bytes)));
    EXPECT_EQ(run(store->readObject(a)), bytes);
    EXPECT_FALSE(QFile::exists(path + ".part"));
    EXPECT_FALSE(run(store->putObjectIfAbsent(a, bytes)));
}

TEST_F(FileBackingStoreTest, ObjectFilesLayout) {
    auto store = open();
    const Bytes bytes = encodeCanonicalCbor(VText("object"));
    const Address a = Address::sha256Of(bytes);
    EXPECT_TRUE(run(store->putObjectIfAbsent(a, bytes)));
    EXPECT_FALSE(run(store->putObjectIfAbsent(a, Bytes{0})));
    const QString hex = QString::fromStdString(a.hex());
    const QString path = _dir + "/objects/" + hex.left(2) + "/" + hex;
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QDir(_dir + "/objects/" + hex.left(2)).entryList(QDir::Files), QStringList{hex});
    EXPECT_EQ(run(store->readObject(a)), bytes);
    EXPECT_EQ(run(store->readObject(addressOf(5))), std::nullopt);
    // Stray files: upper-case names, leftovers of interrupted writes, other names.
    writeFile(_dir + "/objects/ab/" + hex.toUpper(), bytes);
    writeFile(path + ".part", bytes);
    writeFile(_dir + "/objects/ab/notes.txt", bytes);
    // A file in the wrong sub-folder is still found by its name.
    const Bytes other = encodeCanonicalCbor(VInt(9));
    const Address b = Address::sha256Of(other);
    writeFile(_dir + "/objects/zz/" + QString::fromStdString(b.hex()), other);
    const auto all = run(store->readAllObjects());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at(a), bytes);
    EXPECT_EQ(all.at(b), other);
}

TEST_F(FileBackingStoreTest, RootOrderInMemoryAndAfterReopening) {
    auto store = open();
    for (const char* name : {"zz", "b", "aaa", "a"}) run(store->bindRoot(name, addressOf(1), {}));
    EXPECT_EQ(run(store->bindRoot("b", addressOf(2), {})), addressOf(1));
    EXPECT_EQ(rootNames(*store), (std::vector<std::string>{"zz", "b", "aaa", "a"}));
    auto reopened = reread();
    EXPECT_EQ(rootNames(*reopened), (std::vector<std::string>{"a", "b", "zz", "aaa"}));
    EXPECT_EQ(run(reopened->resolveRoot("b")), addressOf(2));
    EXPECT_EQ(run(reopened->unbindRoot("zz")), addressOf(1));
    EXPECT_EQ(run(reopened->unbindRoot("zz")), std::nullopt);
    EXPECT_EQ(rootNames(*reread()), (std::vector<std::string>{"a", "b", "aaa"}));
}

// Finding descriptors reads only descriptor objects once their list exists.
TEST_F(FileBackingStoreTest, DescriptorObjectsAreRemembered) {
    auto store = open();
    const VValue descriptor = VExtension(std::string(kTypeDescriptorTag),
                                         VMap({{"type", VText("x/t")}, {"ordering", VSymbol("lexical")}}));
    const Bytes dBytes = encodeCanonicalCbor(descriptor);
    const Address d = Address::sha256Of(dBytes);
    const Bytes plain = encodeCanonicalCbor(VText("plain"));
    run(store->putObjectIfAbsent(Address::sha256Of(plain), plain));
    run(store->putObjectIfAbsent(d, dBytes));
    // First scan: no list yet, every object's start is looked at.
    auto found = run(store->readDescriptorObjects());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->first, d);
    ASSERT_TRUE(QFile::exists(_dir + "/" + FileBackingStore::kDescriptorList));
    // A later descriptor joins the list before its object is written.
    const VValue second = VExtension(std::string(kTypeDescriptorTag),
                                     VMap({{"type", VText("x/u")}, {"ordering", VSymbol("canonical")}}));
    const Bytes sBytes = encodeCanonicalCbor(second);
    run(store->putObjectIfAbsent(Address::sha256Of(sBytes), sBytes));
    auto reopened = reread();
    // A descriptor copied in behind the list's back is not looked for: the list is trusted.
    const VValue third = VExtension(std::string(kTypeDescriptorTag),
                                    VMap({{"type", VText("x/v")}, {"ordering", VSymbol("canonical")}}));
    const Bytes tBytes = encodeCanonicalCbor(third);
    writeFile(detail::objectPath(_dir, Address::sha256Of(tBytes)), tBytes);
    found = run(reopened->readDescriptorObjects());
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(found.contains(Address::sha256Of(sBytes)));
    // Without the list, the scan finds all three.
    QFile::remove(_dir + "/" + FileBackingStore::kDescriptorList);
    EXPECT_EQ(run(reread()->readDescriptorObjects()).size(), 3u);
}

TEST_F(FileBackingStoreTest, WriteFailureReachesTheCaller) {
    // A file where the store folder should be makes every write fail.
    QDir().mkpath(_tmp.path());
    writeFile(_dir, Bytes{1});
    auto store = FileBackingStore(_dir);
    EXPECT_THROW(run(store.bindRoot("r", addressOf(1), {})), FileSystemError);
    // Memory keeps the change.
    EXPECT_EQ(run(store.resolveRoot("r")), addressOf(1));
    const Bytes bytes = encodeCanonicalCbor(VInt(1));
    EXPECT_THROW(run(store.putObjectIfAbsent(addressOf(1), bytes)), FileSystemError);
}

TEST_F(FileBackingStoreTest, OneOpenStorePerFolder) {
    auto first = open();
    EXPECT_THROW(open(), StoreFolderInUseError);
    // The lock goes with the store.
    first.reset();
    auto second = open();
    run(second->bindRoot("r", addressOf(1), {}));
    second.reset();

    // A holder that ended without letting go (a crash) leaves a stale lock, which is taken over.
    ASSERT_TRUE(leaveStaleLock(_dir));
    EXPECT_EQ(run(open()->resolveRoot("r")), addressOf(1));
}

TEST_F(FileBackingStoreTest, AHolderInAnotherProcessIsNamedUntilItIsKilled) {
    // This build's holder, and a build's that holds the folder by its lock file's presence alone.
    for (const bool byPresence : {false, true}) {
        SCOPED_TRACE(byPresence ? "held by the file's presence" : "held by the system's lock");
        QDir(_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(_dir));
        int held[2], release[2];
        ASSERT_EQ(pipe(held), 0);
        ASSERT_EQ(pipe(release), 0);
        const pid_t child = fork();
        if (child == 0) {
            // The lock alone: a forked child starts no threads.
            const QString path = _dir + "/" + FileBackingStore::kLockFile;
            std::optional<detail::FolderLock> lock;
            QLockFile byFile(path);
            byFile.setStaleLockTime(0);
            if (byPresence ? !byFile.tryLock(0) : (lock.emplace(path, _dir), false)) _exit(1);
            char byte = 1;
            if (write(held[1], &byte, 1) != 1) _exit(1);
            // Holds the folder until it is killed: it never lets go itself.
            while (read(release[0], &byte, 1) != 0) {
            }
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(read(held[0], &byte, 1), 1);
        const auto files = [&] {
            QStringList names = QDir(_dir).entryList(QDir::Files | QDir::Hidden);
            names.sort();
            return names;
        };
        const QStringList before = files();
        const QByteArray lines = [&] {
            QFile file(_dir + "/" + FileBackingStore::kLockFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        std::string refusal;
        try {
            open();
        } catch (const StoreFolderInUseError& error) {
            refusal = error.what();
        }
        EXPECT_NE(refusal.find("is in use by process " + std::to_string(child) + " on " +
                               QSysInfo::machineHostName().toStdString()),
                  std::string::npos)
            << refusal;
        // The refused opening wrote nothing.
        EXPECT_EQ(files(), before);
        QFile file(_dir + "/" + FileBackingStore::kLockFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), lines);
        file.close();

        // A build that locks by the file alone reads the same holder and is refused too.
        QLockFile byFile(_dir + "/" + FileBackingStore::kLockFile);
        byFile.setStaleLockTime(0);
        EXPECT_FALSE(byFile.tryLock(0));
        EXPECT_EQ(byFile.error(), QLockFile::LockFailedError);
        qint64 pid = 0;
        QString host, application;
        ASSERT_TRUE(byFile.getLockInfo(&pid, &host, &application));
        EXPECT_EQ(pid, child);

        // Killed, the holder leaves its file behind, and the next store takes it over and names itself.
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(held[0]), close(held[1]), close(release[0]), close(release[1]);
        ASSERT_TRUE(QFile::exists(_dir + "/" + FileBackingStore::kLockFile));
        auto store = open();
        ASSERT_TRUE(byFile.getLockInfo(&pid, &host, &application));
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
        EXPECT_FALSE(byFile.tryLock(0));
        // It goes with the store.
        store.reset();
        EXPECT_FALSE(QFile::exists(_dir + "/" + FileBackingStore::kLockFile));
    }
}

// Whether a process that cannot write the folder (this user with the folder's write bits taken
// away, or "nobody" when this is the superuser, whom bits do not stop) can take the folder's lock.
bool lockableWithoutWriting(const QString& folder) {
    const QString parent = QFileInfo(folder).path();
    QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        FileBackingStore store(folder);
        try {
            store.lockFolder();
        } catch (const FileSystemError&) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    const bool waited = waitpid(child, &status, 0) == child;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FileBackingStoreTest, AFolderThatCannotBeWrittenOpensWithoutItsLock) {
    // Nobody can write such a folder (a read-only disk), so its boards can be read without the lock.
    ASSERT_TRUE(QDir().mkpath(_dir));
    EXPECT_TRUE(lockableWithoutWriting(_dir));
    EXPECT_FALSE(QFile::exists(_dir + "/" + FileBackingStore::kLockFile));

    // A lock left by a holder that ended cannot be taken over there, and holds no one out either.
    ASSERT_TRUE(leaveStaleLock(_dir));
    EXPECT_TRUE(lockableWithoutWriting(_dir));
}

TEST_F(FileBackingStoreTest, FoldersAndFilesArePrivate) {
    const mode_t before = ::umask(022);
    auto store = open();
    run(store->putObjectIfAbsent(addressOf(1), encodeCanonicalCbor(VInt(1))));
    run(store->bindRoot("r", addressOf(1), {entryFor("r", 1)}));
    ::umask(before);
    const auto mode = [](const QString& path) {
        struct stat info {};
        ::stat(path.toLocal8Bit().constData(), &info);
        return info.st_mode & 0777;
    };
    EXPECT_EQ(mode(_dir), 0700u);
    EXPECT_EQ(mode(QFileInfo(detail::objectPath(_dir, addressOf(1))).path()), 0700u);
    EXPECT_EQ(mode(detail::objectPath(_dir, addressOf(1))), 0600u);
    EXPECT_EQ(mode(detail::manifestPath(_dir)), 0600u);
    EXPECT_EQ(mode(_dir + "/" + FileBackingStore::kLockFile), 0600u);
}

TEST_F(FileBackingStoreTest, PartFilesThatStoppedWritesLeftAreRemovedByTheNextHolder) {
    const QString object = detail::objectPath(_dir, addressOf(1));
    const QString folder = QFileInfo(object).path();
    const QString upper = folder + "/" + QFileInfo(object).fileName().toUpper() + ".part";
    const QString elsewhere = _dir + "/objects/zz/" + QFileInfo(object).fileName() + ".part";
    const QString stranger = folder + "/notes.part";
    const auto place = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("half", 4) == 4;
    };

    // While a store holds the folder, a second opening is refused and touches none of its files.
    auto holder = open();
    // Its own removal of what stopped writes left runs on its writer thread: done before the file is placed.
    run(holder->readAllObjects());
    ASSERT_TRUE(place(object + ".part"));
    EXPECT_THROW(open(), StoreFolderInUseError);
    EXPECT_TRUE(QFile::exists(object + ".part"));
    holder.reset();

    // The next holder removes the ones its object writes leave, and nothing else.
    for (const QString& path : {upper, elsewhere, stranger}) ASSERT_TRUE(place(path));
    auto store = open();
    run(store->bindRoot("r", addressOf(1), {}));  // after every write queued before it
    EXPECT_FALSE(QFile::exists(object + ".part"));
    for (const QString& path : {upper, elsewhere, stranger}) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    // Writing the object afterwards still works.
    EXPECT_TRUE(run(store->putObjectIfAbsent(addressOf(1), encodeCanonicalCbor(VInt(1)))));
}

// Writes past `bytes` into any file fail part-way, as on a full disk (the signal the system sends
// for it is ignored, so the write returns its error instead).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &_before);
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _before;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &_before);
        std::signal(SIGXFSZ, _handler);
    }

private:
    rlimit _before{};
    void (*_handler)(int) = nullptr;
};

TEST_F(FileBackingStoreTest, AFailedWriteSaysWhyAndLeavesNoPartFile) {
    auto store = open();
    run(store->bindRoot("small", addressOf(1), {}));
    const Bytes big(4096, 0x41);
    const Address bigAddress = Address::sha256Of(big);
    std::vector<IndexEntry> many;
    for (int n = 0; n < 100; ++n) many.push_back(entryFor("big", n));
    std::string objectFailure, manifestFailure;
    {
        const FileSizeLimit limit(1024);
        try {
            run(store->putObjectIfAbsent(bigAddress, big));
        } catch (const FileSystemError& e) {
            objectFailure = e.what();
        }
        try {
            run(store->bindRoot("big", bigAddress, many));
        } catch (const FileSystemError& e) {
            manifestFailure = e.what();
        }
    }
    const std::string reason = std::strerror(EFBIG);
    EXPECT_NE(objectFailure.find(reason), std::string::npos) << objectFailure;
    EXPECT_NE(manifestFailure.find(reason), std::string::npos) << manifestFailure;
    EXPECT_FALSE(QFile::exists(detail::objectPath(_dir, bigAddress) + ".part"));
    EXPECT_FALSE(QFile::exists(detail::manifestNextPath(_dir)));
    // The manifest before the failed write is the one on disk.
    store.reset();
    EXPECT_EQ(rootNames(*open()), std::vector<std::string>{"small"});
}

TEST_F(FileBackingStoreTest, AFolderThatCannotBeMadeSaysWhy) {
    // A file where a parent folder should be.
    writeFile(_tmp.path() + "/blocked", Bytes{1});
    auto store = FileBackingStore(_tmp.path() + "/blocked/boards");
    try {
        run(store.bindRoot("r", addressOf(1), {}));
        FAIL() << "the write went through";
    } catch (const FileSystemError& e) {
        // The system's own reason, for the path that blocked the folder.
        EXPECT_EQ(std::string(e.what()), "could not create " + (_tmp.path() + "/blocked").toStdString() + ": " +
                                             std::strerror(EEXIST));
    }
}

TEST_F(FileBackingStoreTest, ADroppedFileGivesUpItsNameAtOnceAndKeepsItsBytesForItsHolders) {
    struct Case {
        const char* what;
        bool file, folder, fails;
    };
    const Case cases[] = {
        {"nothing there", false, false, false},
        {"a file", true, false, false},
        {"a folder in the way", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = _tmp.path() + "/dropped";
        const Bytes bytes(1 << 20, 0x5a);
        QFile held(path);
        if (c.file) {
            writeFile(path, bytes);
            ASSERT_TRUE(held.open(QIODevice::ReadOnly));
        }
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(path + "/inside"));
        }
        std::string failure;
        try {
            detail::dropIfExists(path);
        } catch (const FileSystemError& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure.empty(), !c.fails) << failure;
        EXPECT_EQ(QFileInfo::exists(path), c.folder);
        if (c.file) {
            const QByteArray read = held.readAll();
            EXPECT_EQ(Bytes(read.begin(), read.end()), bytes);
        }
        QDir(path).removeRecursively();
    }
}


}  // namespace
