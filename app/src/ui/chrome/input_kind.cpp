/*
 * Remembers what kind of pointer last went down, so that other code can suit itself to it, as the
 * menus do when they choose a sheet for touch. The filter feeds events to one shared record and
 * lets them through.
 */
#include "ui/chrome/input_kind.hpp"

#include <QInputDevice>
#include <QPointerEvent>
#include <QPointingDevice>

namespace oskel {

LastInput& LastInput::instance() {
    static LastInput last;
    return last;
}

PointerKind LastInput::observe(const QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::TouchBegin && type != QEvent::TabletPress)
        return _kind;
    // The three types that get past the check are all delivered as QPointerEvent subclasses, which
    // makes the cast valid.
    const auto* pointer = static_cast<const QPointerEvent*>(event);
    const QPointingDevice* device = pointer->pointingDevice();
    if (device == nullptr) return _kind;
    switch (device->type()) {
        case QInputDevice::DeviceType::Mouse: _kind = PointerKind::mouse; break;
        case QInputDevice::DeviceType::TouchScreen: _kind = PointerKind::touch; break;
        case QInputDevice::DeviceType::TouchPad: _kind = PointerKind::trackpad; break;
        case QInputDevice::DeviceType::Stylus:
        case QInputDevice::DeviceType::Airbrush:
            // A pen's eraser end is told from its tip by the pointer type, not by the device type.
            _kind = device->pointerType() == QPointingDevice::PointerType::Eraser ? PointerKind::invertedStylus
                                                                                 : PointerKind::stylus;
            break;
        default: _kind = PointerKind::unknown; break;
    }
    return _kind;
}

bool InputKindObserver::eventFilter(QObject* watched, QEvent* event) {
    LastInput::instance().observe(event);
    return QObject::eventFilter(watched, event);
}

}  // namespace oskel
