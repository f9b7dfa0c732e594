// What a change lets go of is handed to the pool only once the frame that shows the change is
// painted: freeing it beside the frame would take a core from the frame where there are few.

#include <atomic>

#include <QThreadPool>

#include "editor/document_editor_release.hpp"
#include "kept_blocks_fixture.hpp"
#include "view_harness.hpp"

namespace present::testing {
namespace {

using namespace kept;

/// At each paint of the body: whether the watched release had been handed to the pool, once
/// every job handed to it so far is done.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* body, const std::atomic<bool>& released) : _released(released) { body->installEventFilter(this); }
    int paints = 0;
    bool releasedBeforePaint = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && paints++ == 0) {
            QThreadPool::globalInstance()->waitForDone();
            releasedBeforePaint = _released.load();
        }
        return false;
    }

private:
    const std::atomic<bool>& _released;
};

TEST(EditorViewReleases, WhatAChangeLetsGoOfWaitsForThePaintOfItsFrame) {
    struct Case {
        const char* name;
        int key;
        QString text;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {
        {"a character", 0, "x", Qt::NoModifier},
        {"Enter", Qt::Key_Return, "\r", Qt::NoModifier},
        {"Backspace", Qt::Key_Backspace, {}, Qt::NoModifier},
        {"a span deleted", Qt::Key_Delete, {}, Qt::NoModifier},
        {"undo", Qt::Key_Z, "z", Qt::ControlModifier},
    };
    Harness h;
    h.open(note(R"(content [ { block :paragraph, content [ "alpha" ] }, { block :paragraph, content [ "beta" ] },
                             { block :paragraph, content [ "gamma" ] } ])"));
    for (const Case& c : cases) {
        caret(h, paragraphField(1), 2);
        if (std::string(c.name) == "a span deleted") h.view->selectAll();
        h.settle();
        QThreadPool::globalInstance()->waitForDone();
        std::atomic<bool> released{false};
        PaintWatch watch(h.body(), released);
        const std::size_t reported = h.reported.size();
        h.keyInTurn(c.key, c.text, c.mods);
        // A release asked for in the key's turn, as the change's own are.
        detail::releaseOffThread([&released] { released = true; });
        h.settle();
        for (int i = 0; i < 20 && !released; ++i) {
            QCoreApplication::processEvents();
            QThreadPool::globalInstance()->waitForDone();
        }
        EXPECT_GT(h.reported.size(), reported) << c.name << ": the key changed the document";
        EXPECT_GT(watch.paints, 0) << c.name;
        EXPECT_FALSE(watch.releasedBeforePaint) << c.name;
        EXPECT_TRUE(released) << c.name << ": released after the paint";
    }
}

// A frame that paints nothing (its view hidden) holds nothing back for longer than the wait.
TEST(EditorViewReleases, WithoutAPaintTheReleaseStillGoes) {
    Harness h;
    h.open(note(R"(content [ { block :paragraph, content [ "alpha" ] } ])"));
    caret(h, paragraphField(0), 1);
    h.settle();
    std::atomic<bool> released{false};
    detail::frameAwaited();
    detail::releaseOffThread([&released] { released = true; });
    // The wait ends in a timer's event: each turn here waits for the next event.
    for (int i = 0; i < 1000 && !released; ++i) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QThreadPool::globalInstance()->waitForDone();
    }
    EXPECT_TRUE(released);
}

}  // namespace
}  // namespace present::testing
