#pragma once

#include <QEvent>
#include <QPointF>
#include <QPointingDevice>

class QWidget;

namespace oskel {

/// A mouse and a touch screen, for events that must name the kind of pointer they come from.
const QPointingDevice* testMouse();
const QPointingDevice* testTouchScreen();

/// Sends one mouse event (press, move or release of `button`) at a widget point.
void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier, const QPointingDevice* device = testMouse());
/// Press, four moves and release of the left button along a line.
void dragMouse(QWidget* target, QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier);

}  // namespace oskel
