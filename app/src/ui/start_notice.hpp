#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "ui/oskel_theme.hpp"

namespace oskel {

/// The heading over a failure that keeps the boards from opening.
inline constexpr const char* kStartFailureHeading = "Your boards could not be opened";

/// What the screen shows in place of the board when the boards could not be opened: a heading and
/// the failure's own text, centred.
class StartFailureNotice : public QWidget {
public:
    explicit StartFailureNotice(QWidget* parent = nullptr);
    void setFailure(const QString& text);
    QString failure() const;
    void setTheme(const ThemeColors& theme);

private:
    QLabel* _heading;
    QLabel* _text;
};

/// The text shown when an unreadable list of the boards (the store's manifest) was set aside.
QString setAsideNotice(const QString& path);

}  // namespace oskel
