/*
 * Draws a rounded box over a dimmed window and runs one-field text prompts in it. The box takes
 * its size from its layout, and an event filter centres it again each time that size changes.
 * `showTextDialog` builds the field and the button, then hands them to `runPrompt`, which opens
 * the dialog, waits for it to close and answers from a shared copy of the text.
 */
#include "ui/dialogs/modal_dialog.hpp"

#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/theme_tokens.hpp"
#include "ui/dialogs/dialog_title.hpp"

namespace oskel {

namespace {

constexpr int dialogRadius = 24;
constexpr int dialogPadding = 24;

class DialogPanel : public QWidget {
public:
    DialogPanel(QWidget* parent, const ThemeColors& theme) : QWidget(parent), _theme(theme) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), dialogRadius, dialogRadius);
        p.fillPath(path, _theme.surface);
    }

private:
    // Held by reference, so the theme must outlive the panel.
    const ThemeColors& _theme;
};

// `type` is the widget class the style rule selects, so it must match the field it is set on. The
// fill is written with its alpha (HexArgb), or the 0.45 opacity would be lost.
QString fieldStyle(const ThemeColors& theme, const char* type) {
    const QColor fill = withOpacity(QColor::fromRgba(colorTokens(theme.dark).surfaceContainerHighest), 0.45);
    return QStringLiteral("%1 { background: %2; color: %3; border: none; border-radius: 14px; padding: 12px; }")
        .arg(QLatin1String(type), fill.name(QColor::HexArgb), theme.text.name());
}

// A multi-line field that grows with its text up to `textDialogMaxLines` lines, then scrolls.
class PromptTextEdit : public QPlainTextEdit {
public:
    explicit PromptTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
        // Tells the layout that the size hint has changed; without it the field would keep its old
        // height as lines are added.
        connect(document(), &QTextDocument::contentsChanged, this, [this] { updateGeometry(); });
    }
    int visibleLines() const {
        // A plain text edit's document reports its height in lines, not pixels. An empty text
        // counts as 1 line and one of 40 lines as 12.
        const int lines = static_cast<int>(document()->size().height());
        return std::clamp(lines, 1, textDialogMaxLines);
    }
    QSize sizeHint() const override {
        const int text = fontMetrics().lineSpacing() * visibleLines();
        // The 24 equals the 12px padding that `fieldStyle` sets above and below the text.
        const int frame = static_cast<int>(document()->documentMargin() * 2) + contentsMargins().top() +
                          contentsMargins().bottom() + 24;
        return QSize(QPlainTextEdit::sizeHint().width(), text + frame);
    }
    // The same as the hint, so that the layout cannot squeeze the field below its visible lines.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace

ModalDialog::ModalDialog(QWidget* window, const ThemeColors& theme) : OverlayLayer(window), _theme(&theme) {
    setObjectName(QStringLiteral("modalDialog"));
    auto* panel = new DialogPanel(this, theme);
    panel->setObjectName(QStringLiteral("dialogPanel"));
    _body = new QVBoxLayout(panel);
    _body->setContentsMargins(dialogPadding, dialogPadding - 6, dialogPadding - 6, dialogPadding);
    _body->setSpacing(16);
    // Keeps the panel at its layout's size hint, so a growing field enlarges the box, and the
    // resize reaches the event filter below.
    _body->setSizeConstraint(QLayout::SetFixedSize);
    setPanel(panel);
    panel->installEventFilter(this);
}

void ModalDialog::centre() {
    QWidget* box = panel();
    // A box 400 wide in a layer 1000 wide lands at x = 300. One wider than the layer gets a
    // negative x and overhangs both sides equally.
    box->move((width() - box->width()) / 2, (height() - box->height()) / 2);
}

bool ModalDialog::eventFilter(QObject* watched, QEvent* event) {
    // The panel sizes itself to its content; keep it centred when that changes.
    if (watched == panel() && event->type() == QEvent::Resize) centre();
    return OverlayLayer::eventFilter(watched, event);
}

void ModalDialog::resizeEvent(QResizeEvent*) {
    // The size is settled first because `centre` reads it.
    panel()->adjustSize();
    centre();
}

void ModalDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 82));
}

// Only one of the two casts succeeds, and that decides which signals are wired. The text copy
// starts as `initial`, so Done without typing answers the initial text. The connections use the
// dialog as context and end with it.
QCoro::Task<std::optional<QString>> runPrompt(QPointer<ModalDialog> dialog, QWidget* field, QPushButton* done,
                                              QString initial, PromptDropped dropped) {
    auto* line = qobject_cast<QLineEdit*>(field);
    auto* lines = qobject_cast<QPlainTextEdit*>(field);
    // The text as it last stood: the field goes with the dialog.
    auto text = std::make_shared<QString>(initial);
    if (line) QObject::connect(line, &QLineEdit::textChanged, dialog, [text](const QString& now) { *text = now; });
    if (lines) QObject::connect(lines, &QPlainTextEdit::textChanged, dialog, [text, lines] { *text = lines->toPlainText(); });
    auto answer = [dialog] {
        if (dialog) dialog->finish(0);
    };
    QObject::connect(done, &QPushButton::clicked, dialog, answer);
    // A one-line field has no use for Enter but to confirm (either Enter key); a multi-line one keeps it for lines.
    if (line) QObject::connect(line, &QLineEdit::returnPressed, dialog, answer);
    dialog->open();
    field->setFocus();
    LayerClosed closing(dialog.data());
    const int chosen = co_await closing;
    if (chosen == 0) co_return QString(*text);
    // Compares the final text with the first, so typing a letter and deleting it again counts as
    // no change. `dropped` may be empty, and calling an empty function would throw.
    if (*text != initial && dropped) dropped();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> showTextDialog(QWidget* context, QString title, QString hint, QString initial,
                                                   const ThemeColors* themeColors, PromptDropped dropped, bool oneLine) {
    if (context == nullptr) co_return std::nullopt;
    QWidget* window = context->window();
    const ThemeColors& theme = themeColors ? *themeColors : OskelTheme::light();
    QPointer<ModalDialog> dialog = new ModalDialog(window, theme);
    dialog->body()->addWidget(new OskelDialogTitle(title, {}, theme));

    // A window 480 wide gives a field of 400, and one 1000 wide gives 520. Below 80 the result is
    // negative, which the `max` further down turns into 0.
    const int width = std::min(textDialogMaxFieldWidth, window->width() - textDialogFieldMargin);
    QWidget* field = nullptr;
    // An empty hint gives a one-line field even when `oneLine` is false.
    if (!hint.isEmpty() && !oneLine) {
        auto* edit = new PromptTextEdit(nullptr);
        edit->setPlainText(initial);
        edit->setPlaceholderText(hint);
        edit->setStyleSheet(fieldStyle(theme, "QPlainTextEdit"));
        edit->setFrameShape(QFrame::NoFrame);
        edit->moveCursor(QTextCursor::End);
        field = edit;
    } else {
        auto* line = new QLineEdit(initial);
        line->setPlaceholderText(hint);
        line->setStyleSheet(fieldStyle(theme, "QLineEdit"));
        field = line;
    }
    field->setObjectName(QStringLiteral("promptField"));
    field->setFont(uiFont(15, 400));
    field->setFixedWidth(std::max(0, width));
    dialog->body()->addWidget(field);

    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("promptDone"));
    done->setCursor(Qt::PointingHandCursor);
    done->setFont(uiFont(14, 700));
    done->setAutoDefault(false);
    done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 20px;"
                                       " padding: 10px 24px; }")
                            .arg(QColor::fromRgba(kViolet).name()));
    dialog->body()->addWidget(done, 0, Qt::AlignRight);
    // `initial` is moved only here, after the branches above have filled the field from it.
    auto prompt = runPrompt(dialog, field, done, std::move(initial), std::move(dropped));
    co_return co_await std::move(prompt);
}

}  // namespace oskel
