/*
 * Builds a row of self-painted buttons in a themed panel and turns clicks into calls of the
 * owner's handlers. The constructor lays out everything from the state it is given, and that state
 * is copied and not changed afterwards. A click therefore does not alter what is drawn: the owner
 * has to make a palette with the new state to show it. Handlers are looked up at the moment of the
 * click, so they can be set after construction, and an empty one is passed over. The row sits in a
 * scroll area whose width follows the room in resizeEvent.
 */
#include "ui/dialogs/sketch_palette.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

#include <cmath>

#include "ui/chrome/card_source.hpp"
#include "ui/chrome/chrome_panel.hpp"
#include "ui/chrome/emoji_font.hpp"

namespace oskel {

// Halves round away from zero, so 2.5 gives "3 across".
QString widthTooltip(double width) {
    return QString::number(static_cast<long long>(std::lround(width))) + QStringLiteral(" across");
}

namespace {

/// One button of the palette that paints itself through a function.
class PaletteButton : public QAbstractButton {
public:
    PaletteButton(QSize size, QString tooltip, std::function<void(QPainter&, QRectF, bool down)> paint, QWidget* parent)
        : QAbstractButton(parent), _paint(std::move(paint)) {
        setFixedSize(size);
        setToolTip(tooltip);
        // The text is not painted, since paintEvent is replaced; it gives accessibility tools a
        // name for a button that shows only a drawing.
        setText(tooltip);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        _paint(p, QRectF(rect()), isDown());
    }

private:
    std::function<void(QPainter&, QRectF, bool)> _paint;
};

QWidget* divider(const ThemeColors& theme, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedWidth(11);
    line->setStyleSheet(QStringLiteral("margin: 8px 5px; background: %1;").arg(theme.divider.name()));
    return line;
}

}  // namespace

SketchPalette::SketchPalette(const SketchPaletteState& state, const ThemeColors& theme, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("sketchPalette"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ChromePanel(this);
    panel->setTheme(theme);
    outer->addWidget(panel, 0, Qt::AlignHCenter);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(6, 4, 6, 4);
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const QColor accent = QColor::fromRgba(kViolet);
    // The paint functions keep this pointer and read it at every repaint, so the theme must
    // outlive the palette.
    const ThemeColors* colors = &theme;

    // The outer lambda may capture by reference because it is used only inside the constructor.
    // The paint function it makes runs later and so copies what it needs. Being active wins over
    // being pressed for the background, and the 20 pixel figure is centred in the 40 pixel button,
    // from 10 to 30 on both axes.
    auto tool = [&](Figure figure, const QString& label, bool active, std::function<void()> run) {
        auto* button = new PaletteButton(
            QSize(40, 40), label,
            [=](QPainter& p, QRectF box, bool down) {
                p.setPen(Qt::NoPen);
                p.setBrush(active ? withOpacity(accent, 0.16) : down ? withOpacity(colors->text, 0.08) : Qt::transparent);
                p.drawRoundedRect(box, 11, 11);
                paintFigure(p, figure, QRectF(box.center() - QPointF(10, 10), QSizeF(20, 20)), active ? accent : colors->text);
            },
            row);
        button->setObjectName(QStringLiteral("paletteTool"));
        connect(button, &QAbstractButton::clicked, this, run);
        layout->addWidget(button);
    };
    // With both flags set, only "Erase" is lit.
    tool(Figure::pen, QStringLiteral("Draw"), state.drawing && !state.erasing, [this] {
        if (onDraw) onDraw();
    });
    tool(Figure::cleaningBrush, QStringLiteral("Erase"), state.erasing, [this] {
        if (onErase) onErase();
    });
    layout->addWidget(divider(theme, row));
    for (const auto& [name, colour] : cardColorTable()) {
        const bool current = name.toStdString() == state.color;
        // Painting and clicking happen after the loop has ended, so both handlers hold copies of
        // the entry's values.
        const QColor swatch = colour;
        auto* button = new PaletteButton(
            QSize(30, 40), name,
            [=](QPainter& p, QRectF box, bool) {
                p.setPen(Qt::NoPen);
                p.setBrush(swatch);
                p.drawEllipse(box.center(), current ? 10.0 : 8.0, current ? 10.0 : 8.0);
                if (current)
                    paintFigure(p, Figure::check, QRectF(box.center() - QPointF(6, 6), QSizeF(12, 12)), Qt::white);
            },
            row);
        button->setObjectName(QStringLiteral("paletteColour"));
        const std::string chosen = name.toStdString();
        connect(button, &QAbstractButton::clicked, this, [this, chosen] {
            if (onColor) onColor(chosen);
        });
        layout->addWidget(button);
    }
    layout->addWidget(divider(theme, row));
    for (double width : kPenWidths) {
        // An exact comparison: a state width that is not one of kPenWidths, such as 5, marks no
        // dot.
        const bool current = width == state.width;
        auto* button = new PaletteButton(
            QSize(30, 40), widthTooltip(width),
            [=](QPainter& p, QRectF box, bool) {
                p.setPen(Qt::NoPen);
                p.setBrush(current ? accent : colors->hint);
                // The dot is 4 pixels wider than the pen, so the thinnest stays visible: 3 gives a
                // radius of 3.5, and 22 gives 13, which is 26 across and still fits the 30 pixel
                // button.
                const double radius = (width + 4) / 2;
                p.drawEllipse(box.center(), radius, radius);
            },
            row);
        button->setObjectName(QStringLiteral("paletteWidth"));
        connect(button, &QAbstractButton::clicked, this, [this, width] {
            if (onWidth) onWidth(width);
        });
        layout->addWidget(button);
    }
    layout->addWidget(divider(theme, row));
    tool(Figure::marker, QStringLiteral("Highlighter"), state.highlighter, [this] {
        // Asks for the opposite of the state this palette was built with.
        if (onHighlighter) onHighlighter(!_state.highlighter);
    });
    layout->addSpacing(4);
    auto* done = new QPushButton(QStringLiteral("Done"), row);
    done->setObjectName(QStringLiteral("paletteDone"));
    done->setCursor(Qt::PointingHandCursor);
    done->setFont(uiFont(14, 700));
    done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 18px;"
                                       " padding: 8px 18px; }")
                            .arg(accent.name()));
    connect(done, &QPushButton::clicked, this, [this] {
        if (onDone) onDone();
    });
    layout->addWidget(done);
    layout->addSpacing(2);
    // The scroll area takes ownership of the row here. The layout is already filled by now, so the
    // row gets its full size, and with resizing off it keeps that size and scrolls instead of
    // being squeezed.
    scroll->setWidget(row);
    scroll->setWidgetResizable(false);
    scroll->setFixedHeight(row->sizeHint().height() + 2);
    _row = row;
    _scroll = scroll;
    panelLayout->addWidget(scroll);
}

void SketchPalette::resizeEvent(QResizeEvent*) {
    // As wide as the row, or as the palette's room allows; the row scrolls sideways beyond that.
    const int room = std::max(0, width() - 14);
    // For a row hint of 500 and a palette 400 wide this is min(502, 386), so 386. The 14 pixels
    // held back cover the panel layout's side margins of 6 each and 2 to spare.
    _scroll->setFixedWidth(std::min(_row->sizeHint().width() + 2, room));
}

}  // namespace oskel
