#pragma once

#include <QObject>

class QEvent;

namespace oskel {

enum class PointerKind { mouse, touch, stylus, invertedStylus, trackpad, unknown };

/// The kind of the last pointer that went down inside the board screen; starts as mouse.
class LastInput {
public:
    static LastInput& instance();
    PointerKind kind() const { return _kind; }
    /// Stores the kind of a pointer-down event and gives it; other events leave it as it is.
    PointerKind observe(const QEvent* event);

private:
    PointerKind _kind = PointerKind::mouse;
};

/// Passes every pointer press inside the watched widget tree to `LastInput`; never consumes.
class InputKindObserver : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace oskel
