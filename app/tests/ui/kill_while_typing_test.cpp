// Steady typing into a note of the real application, killed with SIGKILL: what starts again holds every key
// but those of the last moments. The application runs as a child process of the test (this test program, run
// again for the child test alone) with its own HOME, XDG_DATA_HOME and data folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <hollet_store/backing_store/file_backing_store.hpp>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"
#include "storage/local_oskel_store.hpp"
#include "support/run_task.hpp"
#include "ready_app.hpp"
#include "support/spin.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "ui/screen/board_screen.hpp"

extern char** environ;

namespace oskel {
namespace {

using testing::await;
using testing::readyApp;
using testing::spinUntil;

constexpr const char* kTypingChildFolder = "OSKEL_TEST_TYPING_CHILD_FOLDER";
/// A key every 50 ms: 20 keys a second, faster than the half-second pause that saves.
constexpr int kKeyEveryMs = 50;
/// What a kill may cost: the keys typed in the last 2.5 s (the longest a change waits unsaved is 2 s).
constexpr std::int64_t kMayLoseMs = 2500;

/// The key typed `i`-th: letters in turn, so that a key lost or out of place shows.
char keyAt(std::size_t i) { return static_cast<char>('a' + i % 26); }

QString boardsIn(const QString& folder) { return folder + QStringLiteral("/boards"); }
QString logIn(const QString& folder) { return folder + QStringLiteral("/keys.log"); }

/// Appends a line to the log; whole lines from any thread (the store's writer thread logs its writes).
void logLine(int fd, const std::string& line) {
    const std::string whole = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, whole.data(), whole.size());
}

// Run only as the child of the test below: opens the application on the folder's boards, places a note,
// and types into it until it is killed, writing each key to the log as it is sent, and each time the
// store's list of roots reaches the disk.
TEST(KillWhileTypingChild, TypesUntilKilled) {
    const char* folder = std::getenv(kTypingChildFolder);
    if (!folder) GTEST_SKIP() << "run by KillWhileTyping.AtMostTheKeysOfTheLastMomentsAreLost";
    const QString root = QString::fromLocal8Bit(folder);
    const int log = ::open(logIn(root).toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(log, 0);
    auto store = await(LocalOskelStore::openAt(boardsIn(root)));
    auto app = readyApp(store);
    ASSERT_TRUE(app->ready());
    OskelController& controller = *app->controller();
    controller.addCard(CardKind::note, 40, 40);
    const std::string note = controller.selection().ids()[0];
    testing::run(controller.flush());
    app->screen()->beginEditing(note);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    QWidget* view = app->screen()->canvas()->noteView();
    ASSERT_NE(view, nullptr);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto* file = dynamic_cast<hollet::FileBackingStore*>(store->objects()->backing().get());
    ASSERT_NE(file, nullptr);
    file->setManifestStepHook([log, clock](int step) {
        if (step == 7) logLine(log, "m " + std::to_string(clock->elapsed()));
    });
    logLine(log, "ready");
    std::size_t sent = 0;
    QTimer keys;
    keys.setInterval(kKeyEveryMs);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        QWidget* focused = QApplication::focusWidget();
        QWidget* target = focused && view->isAncestorOf(focused) ? focused : view;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(keyAt(sent))));
        QApplication::sendEvent(target, &press);
        ++sent;
        logLine(log, "k " + std::to_string(sent) + " " + std::to_string(clock->elapsed()));
    });
    keys.start();
    QEventLoop loop;
    loop.exec();
}

/// The keys the child logged: how many were sent by each time (ms since the first could be sent).
struct KeyLog {
    bool ready = false;
    std::vector<std::pair<std::size_t, std::int64_t>> keys;
    /// When the store's roots reached the disk.
    std::vector<std::int64_t> written;
};

KeyLog readLog(const QString& path) {
    KeyLog out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line == "ready") out.ready = true;
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3 && parts[0] == "k") out.keys.emplace_back(parts[1].toULongLong(), parts[2].toLongLong());
        if (parts.size() == 2 && parts[0] == "m") out.written.push_back(parts[1].toLongLong());
    }
    return out;
}

TEST(KillWhileTyping, AtMostTheKeysOfTheLastMomentsAreLost) {
    for (const std::int64_t typingMs : {3000, 8000}) {
        SCOPED_TRACE(typingMs);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString root = dir.path();
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("QT_QPA_PLATFORM=")) continue;
            environment.push_back(entry);
        }
        environment.push_back(std::string(kTypingChildFolder) + "=" + root.toStdString());
        environment.push_back("HOME=" + root.toStdString() + "/home");
        environment.push_back("XDG_DATA_HOME=" + root.toStdString() + "/data");
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe", filter = "--gtest_filter=KillWhileTypingChild.TypesUntilKilled";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        // Killed once the child has typed for the time asked, by its own log (a slow machine types fewer keys
        // in that time, and its saves wait as long), and once a save made while typing has reached the disk:
        // the first writes of a cold start are not what is measured.
        KeyLog log;
        const auto due = [&] {
            if (log.keys.empty() || log.keys.back().second < typingMs) return false;
            const std::int64_t first = log.keys.front().second;
            // A child that never saves while typing is killed all the same, 10 s later.
            return log.keys.back().second >= typingMs + 10000 ||
                   std::any_of(log.written.begin(), log.written.end(), [&](std::int64_t ms) { return ms > first; });
        };
        for (int i = 0; i < 12000 && !due(); ++i) {
            QThread::msleep(10);
            log = readLog(logIn(root));
        }
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";
        log = readLog(logIn(root));
        ASSERT_TRUE(log.ready);
        ASSERT_FALSE(log.keys.empty());
        ASSERT_GE(log.keys.back().second, typingMs);

        const std::size_t sent = log.keys.back().first;
        std::string typed;
        for (std::size_t i = 0; i < sent; ++i) typed += keyAt(i);
        auto store = await(LocalOskelStore::openAt(boardsIn(root)));
        const OskelBoard home = await(store->load(await(store->home())));
        std::vector<OskelCard> notes;
        for (const auto& [id, card] : home->nodes)
            if (card->kind == CardKind::note) notes.push_back(card);
        ASSERT_EQ(notes.size(), 1u);
        const std::vector<std::string> paragraphs = notes[0].noteBody().paragraphs();
        const std::string kept = paragraphs.empty() ? std::string() : paragraphs[0];
        // What was kept is what was typed, in order, up to some key.
        ASSERT_TRUE(typed.starts_with(kept)) << kept;
        std::size_t mayLose = 0;
        for (const auto& [count, ms] : log.keys) mayLose += ms > log.keys.back().second - kMayLoseMs;
        std::fprintf(stderr, "Typed for %lld ms: kept %zu of %zu keys (%zu typed in the last %lld ms)\n",
                     static_cast<long long>(log.keys.back().second), kept.size(), sent, mayLose,
                     static_cast<long long>(kMayLoseMs));
        EXPECT_GE(kept.size() + mayLose, sent) << "kept " << kept.size() << " of " << sent << " keys; the last "
                                               << mayLose << " were typed in the last " << kMayLoseMs << " ms";
    }
}

}  // namespace
}  // namespace oskel
