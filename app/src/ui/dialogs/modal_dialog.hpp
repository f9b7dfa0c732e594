#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "ui/chrome/oskel_theme.hpp"
#include "ui/chrome/overlay_layer.hpp"

class QPushButton;
class QVBoxLayout;

namespace oskel {

/// A dialog in the window's overlay: a rounded surface centred over a dimmed barrier.
/// A tap outside it or Escape dismisses it with no answer. Fill `body()`, `open()` it, then
/// `co_await LayerClosed(dialog)` in a named local: the answer is the index given to `finish`, -1 for none.
class ModalDialog : public OverlayLayer {
    Q_OBJECT
public:
    ModalDialog(QWidget* window, const ThemeColors& theme);
    /// The column the dialog's content goes into.
    QVBoxLayout* body() const { return _body; }
    const ThemeColors& theme() const { return *_theme; }
    /// The open dialog shown over `window`, if any.
    static ModalDialog* shownOver(const QWidget* window) { return OverlayLayer::shownOver<ModalDialog>(window); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void centre();

    const ThemeColors* _theme;
    QVBoxLayout* _body = nullptr;
};

inline constexpr int textDialogMaxFieldWidth = 520;
inline constexpr int textDialogFieldMargin = 80;
inline constexpr int textDialogMaxLines = 12;

/// Called when a prompt is dismissed after its text was changed: the text is not kept.
using PromptDropped = std::function<void()>;
/// What the screen says when that happens.
inline constexpr const char* kPromptDroppedMessage = "Closed without Done: the typed text was not kept.";

/// The one-field text prompt over `context`'s window: answers the field's text as it stands when "Done" is
/// pressed (not trimmed, possibly empty), or nothing when dismissed. A non-empty `hint` makes the field
/// multi-line (at most 12 visible lines), where Enter adds a line, unless `oneLine` asks for one line (a path);
/// in a one-line field Enter answers as "Done" does.
QCoro::Task<std::optional<QString>> showTextDialog(QWidget* context, QString title, QString hint, QString initial,
                                                   const ThemeColors* theme = nullptr, PromptDropped dropped = {},
                                                   bool oneLine = false);

/// Opens a prompt whose one field (a line edit or a plain text edit) is filled with `initial`, and answers
/// as `showTextDialog` does.
QCoro::Task<std::optional<QString>> runPrompt(QPointer<ModalDialog> dialog, QWidget* field, QPushButton* done,
                                              QString initial, PromptDropped dropped);

}  // namespace oskel
