// A card edited in place and left alone rests: nothing on the canvas paints again by itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "screen_fixture.hpp"
#include "support/spin.hpp"
#include "ui/note/note_editor.hpp"
#include "velto_present/editor/editor_view.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;
using testing::spinUntil;

/// Counts the paints of one widget and of everything inside it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) : _root(root) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && (widget == _root || _root->isAncestorOf(widget))) ++paints;
        }
        return false;
    }

private:
    QWidget* _root;
};

/// Whether what the opened editor started by itself is done: the canvas has no paint due, and a
/// note's editor has drawn the answer to the offers it asks a worker for as it opens.
bool openingDone(const ScreenFixture& s) {
    if (s.canvas()->turning() || s.canvas()->settling()) return false;
    const NoteBodyEditor* note = s.canvas()->noteEditor();
    if (!note) return true;
    const present::DocumentEditorView& view = note->editor();
    return view.offersAsked() > 0 && view.offers().has_value() && !view.framePending();
}

void idleFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(IdleEditor, AnOpenEditorThatIsLeftAlonePaintsNothing) {
    // A focused text field's blinking caret is the one repaint an idle field may make: not counted here.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    for (const CardKind kind : {CardKind::note, CardKind::contact, CardKind::frame, CardKind::shape}) {
        SCOPED_TRACE(static_cast<int>(kind));
        CardData data = *testing::placed("c", 100, 100, 270, 220, kind);
        data.title = "Plan";
        if (kind == CardKind::note) data.body = NoteBody::fromText("hello");
        if (kind == CardKind::contact) data.fields.set("name", "Ada");
        ScreenFixture s(testing::boardOf("home", "Home", {OskelCard(std::move(data))}));
        // Without an editor the canvas rests: the count below is the editor's.
        PaintCounter counter(s.canvas());
        s.screen->beginEditing("c");
        ASSERT_TRUE(spinUntil([&] { return counter.paints > 0 && openingDone(s); }));
        ASSERT_EQ(s.canvas()->editingId(), std::optional<std::string>("c"));
        ASSERT_GT(counter.paints, 0);
        // The paints that the last frame asked for are delivered before the count starts.
        s.settle();
        counter.paints = 0;
        idleFor(700);
        EXPECT_EQ(counter.paints, 0);
    }
    QApplication::setCursorFlashTime(flash);
}

}  // namespace
}  // namespace oskel
