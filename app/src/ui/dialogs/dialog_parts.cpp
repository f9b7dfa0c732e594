/*
 * Gives dialogs their common look through helpers that return ready-styled buttons and labels or a
 * style sheet for fields, and implements a sheet at the window's bottom edge. A widget made
 * without a parent belongs to the caller until a layout or parent adopts it. The sheet is a layer
 * that paints a dark backdrop and holds a panel; a resize of the layer and a layout change in the
 * panel both lead to place(), which works out the panel's rectangle afresh.
 */
#include "ui/dialogs/dialog_parts.hpp"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/theme_tokens.hpp"

namespace oskel {

namespace {

// The visible surface of a sheet, with a small handle bar near the top. It keeps the theme by
// reference and reads it at every paint, so the theme must outlive it.
class SheetPanel : public QWidget {
public:
    SheetPanel(QWidget* parent, const ThemeColors& theme) : QWidget(parent), _theme(theme) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Rounded at the top only: the sheet stands on the window's bottom edge.
        const QRectF box(rect());
        // The shape runs 28 pixels past the bottom, so its lower corners are clipped away: in a
        // panel 300 high they would only begin to curve at 300.
        path.addRoundedRect(box.adjusted(0, 0, 0, 28), 28, 28);
        p.fillPath(path, _theme.surface);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(_theme.hint, 0.4));
        // The handle is 32 by 4 pixels and centred: a panel 400 wide has it from x 184 to 216.
        p.drawRoundedRect(QRectF(box.center().x() - 16, 10, 32, 4), 2, 2);
    }

private:
    const ThemeColors& _theme;
};

}  // namespace

QPushButton* filledButton(const QString& text, const ThemeColors& theme, QWidget* parent) {
    (void)theme;
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(uiFont(14, 700));
    // Qt makes push buttons inside a QDialog auto-default, and Enter could then press one that was
    // not meant.
    button->setAutoDefault(false);
    // The faded colours are written with their alpha; the short form of name() would drop it and
    // make them opaque.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 20px;"
                                         " padding: 10px 22px; }"
                                         " QPushButton:disabled { background: %2; color: %3; }")
                              .arg(QColor::fromRgba(kViolet).name(), withOpacity(theme.text, 0.12).name(QColor::HexArgb),
                                   withOpacity(theme.text, 0.38).name(QColor::HexArgb)));
    return button;
}

QPushButton* textButton(const QString& text, const ThemeColors& theme, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(uiFont(14, 700));
    button->setAutoDefault(false);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                         " border-radius: 20px; padding: 10px 14px; }"
                                         " QPushButton:hover { background: %2; }"
                                         " QPushButton:disabled { color: %3; }")
                              .arg(QColor::fromRgba(kViolet).name(),
                                   withOpacity(QColor::fromRgba(kViolet), 0.08).name(QColor::HexArgb),
                                   withOpacity(theme.text, 0.38).name(QColor::HexArgb)));
    return button;
}

QPushButton* outlinedButton(const QString& text, const ThemeColors& theme, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(uiFont(14, 700));
    button->setAutoDefault(false);
    // The border of 1 and the padding of 9 add up to the vertical padding of 10 in the other two
    // styles, so the buttons match in height.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                         " border-radius: 20px; padding: 9px 20px; }"
                                         " QPushButton:disabled { color: %3; }")
                              .arg(theme.text.name(), theme.divider.name(),
                                   withOpacity(theme.text, 0.38).name(QColor::HexArgb)));
    return button;
}

// `type` becomes the selector, so the style applies to that widget class: "QLineEdit" gives
// "QLineEdit { background: ... }".
QString dialogFieldStyle(const ThemeColors& theme, const char* type) {
    const QColor fill = withOpacity(QColor::fromRgba(colorTokens(theme.dark).surfaceContainerHighest), 0.45);
    return QStringLiteral("%1 { background: %2; color: %3; border: none; border-radius: 12px; padding: 10px; }")
        .arg(QLatin1String(type), fill.name(QColor::HexArgb), theme.text.name());
}

QLabel* dialogLabel(const QString& text, int pixels, int weight, QColor color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(uiFont(pixels, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

BottomSheet::BottomSheet(QWidget* window, const ThemeColors& theme, int maxWidth)
    : OverlayLayer(window), _theme(&theme), _maxWidth(maxWidth) {
    setObjectName(QStringLiteral("bottomSheet"));
    auto* panel = new SheetPanel(this, theme);
    panel->setObjectName(QStringLiteral("sheetPanel"));
    _body = new QVBoxLayout(panel);
    // The top margin of 28 keeps the content clear of the handle, which ends at 14.
    _body->setContentsMargins(24, 28, 24, 24);
    _body->setSpacing(12);
    setPanel(panel);
    // Lets eventFilter see the panel's layout requests, so the sheet fits itself again when its
    // content changes.
    panel->installEventFilter(this);
}

// Uses the height the layout needs at the chosen width, as wrapped text grows when narrowed, and
// falls back on the size hint if height does not depend on width. At least 40 pixels stay free
// above. A layer of 1000 by 700 with a maximum width of 640 and content 300 high gives a panel at
// (180, 400).
void BottomSheet::place() {
    QWidget* box = panel();
    const int w = std::min(width(), _maxWidth);
    const int h = std::min(height() - 40, box->layout()->heightForWidth(w) > 0 ? box->layout()->heightForWidth(w)
                                                                                : box->sizeHint().height());
    box->setGeometry((width() - w) / 2, height() - h, w, h);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    // The request is not consumed here; it goes on to the base class after the sheet is placed.
    if (watched == panel() && event->type() == QEvent::LayoutRequest) place();
    return OverlayLayer::eventFilter(watched, event);
}

void BottomSheet::resizeEvent(QResizeEvent*) { place(); }

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Black at 82 of 255, about a third opaque, over the whole layer; the panel is a child and so
    // is painted on top.
    p.fillRect(rect(), QColor(0, 0, 0, 82));
}

}  // namespace oskel
