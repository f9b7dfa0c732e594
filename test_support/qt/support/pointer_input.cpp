/*
 * Builds synthetic mouse events and delivers them straight to a widget, and supplies two fixed
 * pointing devices to name as their source. A drag is a chain of single events, each going through
 * the same sending function. Delivery is synchronous, so a widget has handled one event before the
 * next is built.
 */
#include "support/pointer_input.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace oskel {

// The devices live as long as the process: a device destroyed after the application crashes.
const QPointingDevice* testMouse() {
    static const QPointingDevice* device =
        new QPointingDevice(QStringLiteral("test mouse"), 9001, QInputDevice::DeviceType::Mouse,
                            QPointingDevice::PointerType::Generic, QInputDevice::Capability::Position, 1, 3);
    return device;
}

const QPointingDevice* testTouchScreen() {
    static const QPointingDevice* device =
        new QPointingDevice(QStringLiteral("test touch screen"), 9002, QInputDevice::DeviceType::TouchScreen,
                            QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 5, 0);
    return device;
}

void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers mods,
               const QPointingDevice* device) {
    // The held buttons are those after the event: a release leaves none, while a move still
    // reports the button being dragged.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                      mods, device);
    QApplication::sendEvent(target, &event);
}

void dragMouse(QWidget* target, QPointF from, QPointF to, Qt::KeyboardModifiers mods) {
    sendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
    // From x 0 to x 40 the moves land at 10, 20, 30 and 40, so the last one reaches the end point
    // before the release.
    for (int i = 1; i <= 4; ++i) sendMouse(target, QEvent::MouseMove, from + (to - from) * i / 4.0, Qt::LeftButton, mods);
    sendMouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, mods);
}

}  // namespace oskel
