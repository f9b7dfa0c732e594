#pragma once

#include <cstddef>
#include <optional>

#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "ui/chrome/oskel_theme.hpp"

namespace oskel {

/// The heading over a failure that keeps the boards from opening.
inline constexpr const char* kStartFailureHeading = "Your boards could not be opened";

/// What the screen shows in place of the board when the boards could not be opened: a heading and
/// the failure's own text, centred.
class StartFailureNotice : public QWidget {
public:
    explicit StartFailureNotice(QWidget* parent = nullptr);
    void setHeading(const QString& heading);
    void setFailure(const QString& text);
    QString failure() const;
    void setTheme(const ThemeColors& theme);

private:
    QLabel* _heading;
    QLabel* _text;
    QString _failure;
};

/// The heading over a board that could not be opened at the start, while the rest stays usable.
inline constexpr const char* kUnopenedBoardHeading = "This board could not be opened";
/// What follows the reason when no board could be opened at the start.
inline constexpr const char* kUnopenedBoardHint =
    "Open another board from \u201CYour boards\u201D, or open a saved copy from the account menu.";

/// The centred progress spinner shown while the boards load: a violet ring turning.
class ProgressSpinner : public QWidget {
public:
    explicit ProgressSpinner(QWidget* parent = nullptr, int diameter = 36);
    /// How far the ring has turned, in degrees.
    int angle() const { return _angle; }
    /// Whether it has been drawn at least once.
    bool drawn() const { return _drawn; }
    /// Takes the smallest box around the ring that holds it where a spinner filling `area` would draw
    /// it, to the pixel: each turn then repaints the ring alone, not the area under it.
    void centreIn(const QRect& area);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer _turn;
    int _angle = 0;
    int _diameter;
    bool _drawn = false;
};

/// Tooltips as the theme draws them: a box in the text colour with the text in the page colour, size 12.
void applyTooltipTheme(const ThemeColors& theme);

/// The text shown when an unreadable list of the boards (the store's manifest) was set aside.
/// With the boards and pictures found again from the stored objects, it says how many.
QString setAsideNotice(const QString& path, std::optional<std::size_t> recoveredBoards = std::nullopt,
                       std::size_t recoveredPictures = 0);

}  // namespace oskel
