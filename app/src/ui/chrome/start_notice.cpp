/*
 * Holds what the screen shows while the boards load or when they fail to: a failure notice, a
 * turning ring, the tooltip colours and the sentence about a list that was set aside. The notice
 * is filled through its setters and keeps the failure text beside its label. The ring is driven by
 * its own timer, which runs only between the show and hide events, so a hidden spinner causes no
 * repaints.
 */
#include "ui/chrome/start_notice.hpp"

#include <QFileInfo>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/chrome/chrome_widgets.hpp"
#include "ui/chrome/emoji_font.hpp"

namespace oskel {

StartFailureNotice::StartFailureNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startFailure"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(10);
    layout->addStretch(1);
    _heading = new QLabel(QString::fromUtf8(kStartFailureHeading), this);
    _heading->setFont(uiFont(20, 800));
    _heading->setAlignment(Qt::AlignCenter);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("startFailureText"));
    _text->setFont(uiFont(14, 500));
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_heading);
    layout->addWidget(_text);
    layout->addStretch(1);
    // Gives both labels a colour before the owner sets a theme of its own.
    setTheme(OskelTheme::light());
}

void StartFailureNotice::setHeading(const QString& heading) { _heading->setText(heading); }

// The label gets the text as `breakableAtSeparators` returns it, so the given text is kept apart
// for `failure()`.
void StartFailureNotice::setFailure(const QString& text) {
    _failure = text;
    _text->setText(breakableAtSeparators(text));
}

QString StartFailureNotice::failure() const { return _failure; }

void StartFailureNotice::setTheme(const ThemeColors& theme) {
    _heading->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
    _text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
}

ProgressSpinner::ProgressSpinner(QWidget* parent, int diameter) : QWidget(parent), _diameter(diameter) {
    setObjectName(QStringLiteral("loadingSpinner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // At 12 degrees every 30 ms a full turn takes 30 ticks, or 900 ms; the angle wraps to stay
    // below 360.
    _turn.setInterval(30);
    QObject::connect(&_turn, &QTimer::timeout, this, [this] {
        _angle = (_angle + 12) % 360;
        update();
    });
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    _drawn = true;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The line is a ninth of the diameter, 4 for 36, but never thinner than 2.
    const double size = _diameter, line = std::max(2.0, _diameter / 9.0);
    const QRectF ring(QPointF(width() / 2.0 - size / 2, height() / 2.0 - size / 2), QSizeF(size, size));
    p.setPen(QPen(QColor::fromRgba(kViolet), line, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
    // turns the ring clockwise; 270 degrees leave a quarter open. The inset of half a line keeps
    // the stroke within the diameter.
    p.drawArc(ring.adjusted(line / 2, line / 2, -line / 2, -line / 2), -_angle * 16, 270 * 16);
}

void ProgressSpinner::centreIn(const QRect& area) {
    // The ring is drawn about the box's centre: a side of the area's parity leaves that centre where
    // the area's is, half pixels included. Two pixels each way hold the ring's antialiased edge.
    const auto side = [this](int length) {
        // With a diameter of 36 the least side is 40. A length of 101 gives 41, placed at (101 -
        // 41) / 2 = 30, so its centre is 50.5, as the area's is. An area shorter than the least
        // side is taken whole.
        const int least = _diameter + 4;
        return std::min(length, least + (length - least) % 2);
    };
    const int w = side(area.width()), h = side(area.height());
    setGeometry(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

void ProgressSpinner::showEvent(QShowEvent*) { _turn.start(); }

void ProgressSpinner::hideEvent(QHideEvent*) { _turn.stop(); }

// Starts from the current tooltip palette, so its other roles stay. Both pairs of roles get the
// same colours, whichever of them the style paints with.
void applyTooltipTheme(const ThemeColors& theme) {
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, theme.text);
    palette.setColor(QPalette::ToolTipText, theme.page);
    palette.setColor(QPalette::Window, theme.text);
    palette.setColor(QPalette::WindowText, theme.page);
    QToolTip::setPalette(palette);
    QToolTip::setFont(uiFont(12, 500));
}

namespace {

QString counted(std::size_t n, const char* one, const char* many) {
    return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(n == 1 ? one : many);
}

}  // namespace

// Without a count of boards nothing was recovered, and the text only says where the list went.
// With one, an empty path means there was no list to set aside, so the text calls it missing. Only
// the file's name is shown, not its folder.
QString setAsideNotice(const QString& path, std::optional<std::size_t> recoveredBoards, std::size_t recoveredPictures) {
    const QString name = QFileInfo(path).fileName();
    if (!recoveredBoards) {
        return QStringLiteral("The list of your boards could not be read, so it was set aside as %1. "
                              "Your boards are kept on disk; nothing was deleted.")
            .arg(name);
    }
    QString found = counted(*recoveredBoards, "board", "boards");
    if (recoveredPictures) found += QStringLiteral(" and ") + counted(recoveredPictures, "picture", "pictures");
    // The verb follows the total: 1 board alone "was" found, 1 board and 2 pictures "were".
    const QString again = QStringLiteral("%1 %2 found again from what is stored, and a new list was written; "
                                         "nothing was deleted.")
                              .arg(found, *recoveredBoards + recoveredPictures == 1 ? QStringLiteral("was")
                                                                                     : QStringLiteral("were"));
    if (path.isEmpty()) return QStringLiteral("The list of your boards was missing. ") + again;
    return QStringLiteral("The list of your boards could not be read, so it was set aside as %1. ").arg(name) + again;
}

}  // namespace oskel
