#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/chrome/oskel_theme.hpp"

class QLabel;
class QToolButton;

namespace oskel {

/// The title row of a dialog: the title text taking the free width, then a close button ("Close").
/// The button runs `onClose` when given; otherwise it dismisses the overlay layer holding the row, with no answer.
class OskelDialogTitle : public QWidget {
    Q_OBJECT
public:
    OskelDialogTitle(std::optional<QString> title, std::function<void()> onClose, const ThemeColors& theme,
                     QWidget* parent = nullptr);

    QToolButton* closeButton() const { return _close; }
    /// The title text, or null without one.
    QLabel* titleLabel() const { return _title; }

private:
    void close();

    std::function<void()> _onClose;
    QLabel* _title = nullptr;
    QToolButton* _close = nullptr;
};

}  // namespace oskel
