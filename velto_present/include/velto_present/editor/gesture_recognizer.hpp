#pragma once

#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

namespace present {

enum class GestureKind { tapDown, tap, doubleTap, longPress, dragStart, dragUpdate, dragEnd, dragCancel };

struct GestureEvent {
    GestureKind kind;
    QPointF position;
    QPointF delta;
    /// Consecutive taps of this press, counting it: 1 for a first press, 2 for the press of a
    /// double tap, 3 for a triple tap. Presses within the double-tap window and distance of the
    /// last tap's release count on; a drag or long press starts the count again.
    int taps = 1;
};

/// Timing and distances of the recogniser; times in milliseconds.
struct GestureSettings {
    double slop = 6;
    std::int64_t doubleTapWindow = 300;
    double doubleTapDistance = 40;
    std::int64_t longPressDelay = 500;
    bool doubleTaps = false;
};

/// Tells taps, double taps, long presses and drags of one pointer apart. Times are given by the
/// caller, so the recogniser holds no clock; `poll` reports what time alone decides.
class GestureRecognizer {
public:
    explicit GestureRecognizer(GestureSettings settings = {}) : _settings(settings) {}

    std::vector<GestureEvent> press(QPointF position, std::int64_t time);
    std::vector<GestureEvent> move(QPointF position, std::int64_t time);
    std::vector<GestureEvent> release(QPointF position, std::int64_t time);
    std::vector<GestureEvent> cancel();
    /// Reports a long press that is due and a single tap that can no longer become a double tap.
    std::vector<GestureEvent> poll(std::int64_t time);
    /// The path length of the current press in pixels.
    double path() const { return _path; }
    bool pressed() const { return _down.has_value(); }
    bool dragging() const { return _dragging; }
    /// A released tap waits to learn whether a second one follows.
    bool tapPending() const { return _pendingTap.has_value(); }
    /// Reports the waiting tap at once: what follows cannot make it a double tap.
    std::vector<GestureEvent> flushTap();
    /// The tap count of the current or last press.
    int taps() const { return _taps; }

private:
    GestureSettings _settings;
    std::optional<QPointF> _down;
    std::int64_t _downTime = 0;
    QPointF _last;
    double _path = 0;
    bool _dragging = false;
    bool _longPressed = false;
    std::optional<QPointF> _pendingTap;
    std::int64_t _pendingTapTime = 0;
    bool _secondPress = false;
    int _taps = 1;
    /// Where and when the last tap was released, and its count.
    std::optional<QPointF> _lastTap;
    std::int64_t _lastTapTime = 0;
    int _lastTaps = 0;
};

}  // namespace present
