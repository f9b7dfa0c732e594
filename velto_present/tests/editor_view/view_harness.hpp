#pragma once

// An editor view on screen (offscreen), driven by synthesized key, input-method, mouse and
// touch events, with the offers worker replaced by answers the test releases.

#include <optional>

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "services/services_fixture.hpp"
#include "velto_present/editor/editor_view.hpp"

namespace present::testing {

inline ColourScheme testScheme() {
    ColourScheme s;
    s.primary = Colour::fromArgb(0xFF3355AA);
    s.error = Colour::fromArgb(0xFFB00020);
    s.onSurface = Colour::fromArgb(0xFF111111);
    s.onBackground = s.onSurface;
    s.surface = Colour::fromArgb(0xFFFFFFFF);
    return s;
}

struct Harness {
    std::vector<Value> reported;
    std::vector<Destination> followed;
    int ids = 0;
    std::int64_t now = 0;
    /// Questions the worker got, with their answers to release.
    std::vector<std::pair<Value, std::shared_ptr<QPromise<Value>>>> questions;
    bool autoAnswer = false;
    /// The width the view lays the document out at from its first frame on, if any.
    std::optional<double> layoutWidth;
    std::function<EditAnswer(const Value&, const std::vector<Value>&, const EditContext&)> apply;
    std::function<void(const Value&)> onChanged;
    std::unique_ptr<DocumentEditorView> view;

    DocumentEditorOptions options(const Value& document) {
        DocumentEditorOptions o;
        o.config = {document,
                    [this](const Value& d) {
                        reported.push_back(d);
                        if (onChanged) onChanged(d);
                    },
                    proseLect(),
                    [this] {
                        std::string id = "fresh";
                        id += std::to_string(ids++);
                        return id;
                    },
                    [this] { return now; },
                    apply,
                    nullptr,
                    {}};
        o.onFollow = [this](const Destination& d) { followed.push_back(d); };
        o.placeholder = "Write here";
        o.scheme = testScheme();
        o.base.fontSize = 14;
        o.base.family = "Arial";
        o.base.colour = testScheme().onSurface;
        o.offersWorker = [this](const Value& message) {
            auto promise = std::make_shared<QPromise<Value>>();
            promise->start();
            QFuture<Value> future = promise->future();
            if (autoAnswer) {
                promise->addResult(offersJob(message));
                promise->finish();
            }
            questions.emplace_back(message, promise);
            return future;
        };
        return o;
    }

    void open(const Value& document, const std::function<void(DocumentEditorOptions&)>& tweak = {}) {
        DocumentEditorOptions o = options(document);
        if (tweak) tweak(o);
        view = std::make_unique<DocumentEditorView>(std::move(o));
        if (layoutWidth) view->setLayoutWidth(*layoutWidth);
        view->resize(500, 700);
        view->show();
        settle();
    }

    /// Runs frames and delivered answers until nothing is pending.
    void settle() {
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
            if (!view || !view->framePending()) {
                QCoreApplication::processEvents();
                if (!view || !view->framePending()) return;
            }
        }
    }

    QWidget* body() const { return view->body(); }
    DocumentEditorState& state() { return view->state(); }
    EditorField& field(const std::string& id) { return *state().fieldById(id); }
    QRectF rect(const std::string& id) { return view->fieldRect(id).value_or(QRectF()); }

    void key(int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(body(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(body(), &release);
        settle();
    }
    void type(const QString& text) {
        for (const QChar c : text) key(0, QString(c));
    }
    // A key that arrives in the same turn as the ones before it, before any frame is built (a
    // fast typist, a repeating key, or keys queued while the last frame was drawn).
    void keyInTurn(int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(body(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(body(), &release);
    }
    void ime(const QString& preedit, const QString& commit = {}) {
        QInputMethodEvent event(preedit, {});
        if (!commit.isNull()) event.setCommitString(commit);
        QApplication::sendEvent(body(), &event);
        settle();
    }

    std::uint64_t clock = 1000;
    void mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, body()->mapToGlobal(at), button, buttons, mods);
        event.setTimestamp(clock);
        QApplication::sendEvent(body(), &event);
    }
    /// A click; clicks less than the double-tap window apart count up.
    void click(QPointF at, std::uint64_t after = 1000, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        clock += after;
        mouse(QEvent::MouseButtonPress, at, mods);
        clock += 10;
        mouse(QEvent::MouseButtonRelease, at, mods);
        settle();
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        clock += 1000;
        mouse(QEvent::MouseButtonPress, from, mods);
        for (int i = 1; i <= 4; ++i) {
            clock += 10;
            mouse(QEvent::MouseMove, from + (to - from) * (i / 4.0), mods);
            settle();
        }
        clock += 10;
        mouse(QEvent::MouseButtonRelease, to, mods);
        settle();
    }
    /// A touch of one finger at a body point, with its time stamp.
    void touch(QEvent::Type type, QPointF at, std::uint64_t time) {
        static QPointingDevice* device = QTest::createTouchDevice();
        const QEventPoint::State state = type == QEvent::TouchBegin ? QEventPoint::State::Pressed
                                         : type == QEvent::TouchEnd ? QEventPoint::State::Released
                                                                    : QEventPoint::State::Updated;
        QEventPoint point(1, state, at, body()->mapToGlobal(at));
        QTouchEvent event(type, device, Qt::NoModifier, {point});
        event.setTimestamp(time);
        QApplication::sendEvent(body(), &event);
        settle();
    }

    /// A point inside the field at the caret position of the offset.
    QPointF at(const std::string& id, std::size_t offset) {
        const auto caret = view->caretRectAt(id, offset);
        return caret ? caret->center() + QPointF(0.5, 0) : QPointF(-1, -1);
    }

    /// Releases the worker's answer to a question: the real job's reply.
    void answer(std::size_t question) {
        auto& [message, promise] = questions.at(question);
        promise->addResult(offersJob(message));
        promise->finish();
        settle();
    }
};

/// The vertical scroll bar of the view's body.
inline QScrollBar* bodyBar(DocumentEditorView& view) {
    for (QScrollArea* area : view.findChildren<QScrollArea*>()) {
        if (area->widget() == view.body()) return area->verticalScrollBar();
    }
    return nullptr;
}

/// A running scroll (the caret brought into view) ends now, not as time passes.
inline void endScroll(Harness& h) {
    QAbstractAnimation* scroll = h.view->scrollAnimation();
    if (scroll->state() == QAbstractAnimation::Running) scroll->setCurrentTime(scroll->totalDuration());
    h.settle();
}

inline void scrollTo(Harness& h, int value) {
    bodyBar(*h.view)->setValue(value);
    h.settle();
}

/// The clipboard of a test: what was copied last.
class NoteClipboard : public TextClipboard {
public:
    bool setText(const QString& text) override {
        _text = text;
        return true;
    }
    QCoro::Task<std::optional<QString>> plainText() override { co_return _text; }
    const QString& text() const { return _text; }

private:
    QString _text;
};

}  // namespace present::testing
