/*
 * Turns presses, moves and releases with their times into taps, double taps, long presses and
 * drags. A press stays undecided until the distance moved, the time passed or the release settles
 * it, and a drag or a long press rules out a tap. Where double taps are on, a finished tap is held
 * back until a second press comes or the window has passed. No timer runs here: the caller has to
 * call poll as time goes on, or held taps and long presses are not reported.
 */
#include "velto_present/editor/gesture_recognizer.hpp"

#include <cmath>

namespace present {

namespace {

double length(QPointF d) { return std::hypot(d.x(), d.y()); }

}  // namespace

std::vector<GestureEvent> GestureRecognizer::press(QPointF position, std::int64_t time) {
    std::vector<GestureEvent> out = poll(time);
    _down = position;
    _downTime = time;
    _last = position;
    _path = 0;
    _dragging = false;
    _longPressed = false;
    // The held tap must be near this press to pair with it. One further away is reported at once
    // as a tap of its own, ahead of the new tapDown.
    _secondPress = _pendingTap.has_value() && length(position - *_pendingTap) <= _settings.doubleTapDistance;
    if (_pendingTap && !_secondPress) {
        out.push_back({GestureKind::tap, *_pendingTap, {}, _lastTaps});
        _pendingTap.reset();
    }
    // Counts on through quick presses in one place, so a third press carries 3. A gap of exactly
    // the window still counts, in step with poll, which lets a held tap go only after more than
    // that.
    const bool counts = _lastTap && time - _lastTapTime <= _settings.doubleTapWindow &&
                        length(position - *_lastTap) <= _settings.doubleTapDistance;
    _taps = counts ? _lastTaps + 1 : 1;
    out.push_back({GestureKind::tapDown, position, {}, _taps});
    return out;
}

std::vector<GestureEvent> GestureRecognizer::move(QPointF position, std::int64_t time) {
    std::vector<GestureEvent> out;
    if (!_down) return out;
    const QPointF delta = position - _last;
    _path += length(delta);
    _last = position;
    if (!_dragging && !_longPressed && length(position - *_down) >= _settings.slop) {
        _dragging = true;
        _secondPress = false;
        _pendingTap.reset();
        _lastTap.reset();
        out.push_back({GestureKind::dragStart, *_down, {}, _taps});
        // The first update covers the whole way from the press. With a slop of 8 and moves to 5
        // and then 10, it reports 10 and not 5, so the updates add up to the full distance.
        out.push_back({GestureKind::dragUpdate, position, position - *_down, _taps});
        return out;
    }
    if (_dragging) out.push_back({GestureKind::dragUpdate, position, delta, _taps});
    (void)time;
    return out;
}

std::vector<GestureEvent> GestureRecognizer::release(QPointF position, std::int64_t time) {
    std::vector<GestureEvent> out;
    if (!_down) return out;
    if (_dragging) {
        out.push_back({GestureKind::dragEnd, position, {}, _taps});
    } else if (_longPressed) {
        // A long press is not also a tap.
    } else {
        _lastTap = *_down;
        _lastTapTime = time;
        _lastTaps = _taps;
        if (_secondPress) {
            _pendingTap.reset();
            out.push_back({GestureKind::doubleTap, position, {}, _taps});
        } else if (_settings.doubleTaps) {
            _pendingTap = *_down;
            _pendingTapTime = time;
        } else {
            out.push_back({GestureKind::tap, *_down, {}, _taps});
        }
    }
    _down.reset();
    _dragging = false;
    _secondPress = false;
    return out;
}

std::vector<GestureEvent> GestureRecognizer::cancel() {
    std::vector<GestureEvent> out;
    if (_down && _dragging) out.push_back({GestureKind::dragCancel, _last, {}, _taps});
    _lastTap.reset();
    _down.reset();
    _dragging = false;
    _pendingTap.reset();
    _secondPress = false;
    return out;
}

// Reports a held tap without waiting for the window to pass.
std::vector<GestureEvent> GestureRecognizer::flushTap() {
    std::vector<GestureEvent> out;
    if (_pendingTap) out.push_back({GestureKind::tap, *_pendingTap, {}, _lastTaps});
    _pendingTap.reset();
    return out;
}

std::vector<GestureEvent> GestureRecognizer::poll(std::int64_t time) {
    std::vector<GestureEvent> out;
    if (_pendingTap && !_down && time - _pendingTapTime > _settings.doubleTapWindow) {
        out.push_back({GestureKind::tap, *_pendingTap, {}, _lastTaps});
        _pendingTap.reset();
    }
    // The long press fires while the press is still down. The flag keeps it from firing twice, and
    // keeps move from starting a drag and release from adding a tap.
    if (_down && !_dragging && !_longPressed && time - _downTime >= _settings.longPressDelay) {
        _longPressed = true;
        _pendingTap.reset();
        _secondPress = false;
        _lastTap.reset();
        out.push_back({GestureKind::longPress, *_down, {}, _taps});
    }
    return out;
}

}  // namespace present
