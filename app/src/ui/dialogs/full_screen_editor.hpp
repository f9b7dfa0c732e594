#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "model/board.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/chrome/overlay_layer.hpp"
#include "ui/note/note_editor.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace oskel {

class ChecklistEditor;
class NoteBodyEditor;

/// What the full-screen editor edits until it closes: taken from the card when it opens.
struct EditorWorkingCopy {
    /// The board was in the autosnap layout when the editor opened.
    bool grid = false;
    QString title;
    /// A contact's eight "key: value" lines; empty for other kinds.
    QString contact;
    std::vector<TaskItem> items;
    /// A note's body as edited; none for other kinds.
    std::optional<NoteBody> note;
    /// A note's body as the editor opened it: what a change made to the card meanwhile is merged against.
    std::optional<NoteBody> openedNote;
};
EditorWorkingCopy workingCopyOf(const OskelCard& card, bool grid);
/// The card as it now stands with the working copy written in: the title trimmed, and by kind the task's
/// items without their empty ones or the contact's fields.
OskelCard withWorkingCopy(const OskelCard& current, const EditorWorkingCopy& working);
/// The body's height in the editor's page: the page's height less the room of the header, the title and the
/// bottom, at least 120.
double editorBodyHeight(double available, double textScale);

/// The editor's page margins: 20 at the sides, 16 above and below.
inline constexpr int kEditorSideMargin = 20, kEditorTopMargin = 16;

/// The modal full-screen editor of one card (touch input). Closes with 1 to keep the edits, 0 to drop them,
/// -1 when dismissed otherwise without a change (Escape); Escape after a change keeps it.
class FullScreenEditor : public OverlayLayer {
    Q_OBJECT
public:
    /// A note's pictures come from `pictures`.
    FullScreenEditor(QWidget* window, const OskelCard& card, bool grid, bool showsCompleted, const ThemeColors& theme,
                     std::function<QCoro::Task<std::optional<QByteArray>>(std::string)> pictures = {});
    const EditorWorkingCopy& working() const { return _working; }
    const std::string& cardId() const { return _cardId; }
    QLineEdit* titleField() const { return _title; }
    QPlainTextEdit* contactField() const { return _contact; }
    ChecklistEditor* checklist() const { return _checklist; }
    /// A note's body editor, with the full toolbar.
    NoteBodyEditor* noteEditor() const { return _note; }
    /// Shows a message of a link that did not open.
    std::function<void(const QString&)> onToast;
    /// A note's pictures: loading them, and storing a pasted one.
    ImageFor imageFor;
    PictureStore storePicture;
    QToolButton* closeButton() const { return _close; }
    /// "Done", in the free layout only.
    QPushButton* doneButton() const { return _done; }
    /// Where the selection toolbar goes in the autosnap layout.
    QVBoxLayout* bottom() const { return _bottom; }
    std::function<void()> onToggleCompleted;
    /// Asked as the editor closes keeping its edits; false (the board refused them) keeps it open with them.
    std::function<bool()> onKeep;
    /// Shows why the edits were not kept, above the bottom; an empty message hides it.
    void showRefusal(const QString& message);
    QLabel* refusalLabel() const { return _refusal; }
    /// Whether the working copy (held keys applied) differs from the card as the editor opened it.
    bool changed();
    /// Closes with the edits kept, unless `onKeep` refuses them (the editor then stays open with them);
    /// true when it closed.
    bool keep();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    /// Escape or a press beside the page: keeps what was typed, as Escape in place does; closes without
    /// writing when nothing changed.
    void leave();

    EditorWorkingCopy _working;
    EditorWorkingCopy _opened;
    std::string _cardId;
    const ThemeColors* _theme;
    QWidget* _page = nullptr;
    QWidget* _body = nullptr;
    QLineEdit* _title = nullptr;
    QPlainTextEdit* _contact = nullptr;
    ChecklistEditor* _checklist = nullptr;
    NoteBodyEditor* _note = nullptr;
    QToolButton* _close = nullptr;
    QPushButton* _done = nullptr;
    QLabel* _refusal = nullptr;
    QVBoxLayout* _bottom = nullptr;
};

}  // namespace oskel
