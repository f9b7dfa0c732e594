#pragma once

#include <QPointer>
#include <QWidget>

#include <coroutine>

class QVariantAnimation;

namespace oskel {
class FadeImage;
}

namespace oskel {

/// A modal layer over a whole window: a barrier holding one panel (a menu card, a sheet or a dialog).
/// A press outside the panel or Escape dismisses it; `finish` closes it with an answer index.
class OverlayLayer : public QWidget {
    Q_OBJECT
public:
    explicit OverlayLayer(QWidget* window);
    ~OverlayLayer() override;

    QWidget* panel() const { return _panel; }
    bool isFinished() const { return _finished; }
    /// The answer index `finish` was given; -1 until then.
    int chosen() const { return _chosen; }
    /// Closes the layer; `chosen` is the answer index, -1 for none. Later calls do nothing.
    void finish(int chosen);
    void dismiss() { finish(-1); }
    /// Fades the layer in and out over `ms` milliseconds; 0 shows and hides it at once.
    void setFadeDuration(int ms) { _fadeMs = ms; }
    int fadeDuration() const { return _fadeMs; }
    /// The running or last fade; null before the first one.
    QVariantAnimation* fadeAnimation() const { return _fadeAnimation; }
    /// The panel's opacity in the fade; 1 when no fade runs.
    double fadeOpacity() const;
    /// Shows the layer over its window, on top, with the keyboard focus.
    void open();
    /// The open (not finished) layer of type T shown over `window`, if any.
    template <class T>
    static T* shownOver(const QWidget* window) {
        return qobject_cast<T*>(openOver(window, &T::staticMetaObject));
    }

signals:
    /// Emitted once, when the layer closes or is destroyed unclosed (then with -1).
    void closed(int chosen);

protected:
    void setPanel(QWidget* panel) { _panel = panel; }
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static OverlayLayer* openOver(const QWidget* window, const QMetaObject* type);
    /// Whether the widget lies in a layer that is open.
    static bool insideLayer(const QWidget* widget);
    void fade(bool in);

    QWidget* _panel = nullptr;
    QPointer<QWidget> _focusBefore;
    FadeImage* _fadeImage = nullptr;
    QVariantAnimation* _fadeAnimation = nullptr;
    int _fadeMs = 0;
    bool _finished = false;
    int _chosen = -1;
};

/// Awaits a layer's answer: resumes once it closes, with -1 when it is destroyed first (its window went away)
/// or is already gone. Resumes from the event loop, never inside the layer's own handlers.
class LayerClosed {
public:
    explicit LayerClosed(QPointer<OverlayLayer> layer) : _layer(std::move(layer)) {}
    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle);
    int await_resume() const { return _result; }

private:
    QPointer<OverlayLayer> _layer;
    int _result = -1;
};

}  // namespace oskel
