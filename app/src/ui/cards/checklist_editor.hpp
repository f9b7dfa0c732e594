#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "model/board.hpp"
#include "ui/chrome/oskel_theme.hpp"

class QCheckBox;
class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace oskel {

/// Row heights of the checklist editor: inside a card, and in the full-screen editor.
inline constexpr int kChecklistEditorCompactRow = 34, kChecklistEditorRow = 44;
/// A ticked item keeps its row this long after the last tick while the pointer stays on the list.
inline constexpr int kTickedInPlaceMs = 2000;

/// "Completed · n" with a chevron: one button that shows or hides the completed items.
class CompletedFold : public QAbstractButton {
public:
    CompletedFold(int count, bool expanded, double minHeight, double leadingWidth, const ThemeColors& theme,
                  QWidget* parent = nullptr);
    bool expanded() const { return _expanded; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool _expanded;
    double _leading;
    const ThemeColors* _theme;
};

/// Edits a task card's items: the open ones, the completed fold, then (when shown) the completed ones. It keeps
/// its own rows while it is shown and reports the whole list after every change; it never writes to the board.
class ChecklistEditor : public QWidget {
public:
    ChecklistEditor(std::vector<TaskItem> items, QColor color, bool compact, bool showsCompleted,
                    const ThemeColors& theme, QWidget* parent = nullptr);
    std::function<void(const std::vector<TaskItem>&)> onChanged;
    std::function<void()> onToggleCompleted;

    /// The owner's items and fold flag again. A list other than the one last reported came from elsewhere
    /// (undo, sync) and replaces the rows, so that the next keystroke does not write over it.
    void setItems(const std::vector<TaskItem>& items, bool showsCompleted);
    /// The items as the rows hold them.
    std::vector<TaskItem> items() const;
    bool showsCompleted() const { return _showsCompleted; }
    /// The text inputs of the rows on screen, top first, and the row index of each.
    std::vector<std::pair<QLineEdit*, int>> shownRows() const;
    CompletedFold* fold() const { return _fold; }
    QAbstractButton* addButton() const { return _add; }
    QCheckBox* checkBox(int row) const;
    QAbstractButton* removeButton(int row) const;

    /// Rows ticked a moment ago keep their places while the pointer stays on the list; this puts them
    /// under the fold (the pointer left, or the pause after the last tick ended).
    void foldTicked();
    const std::vector<int>& tickedInPlace() const { return _tickedInPlace; }

    void _insertAfter(int index);
    void _remove(int index);
    void _publish();
    void _toggleCompleted();

protected:
    void resizeEvent(QResizeEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    struct Row {
        QString text;
        bool done = false;
    };
    void rebuild();

    std::vector<Row> _rows;
    std::vector<TaskItem> _reported;
    QColor _color;
    bool _compact;
    bool _showsCompleted;
    std::optional<int> _focusNext;
    std::vector<int> _tickedInPlace;
    QTimer* _tickPause = nullptr;
    const ThemeColors* _theme;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    CompletedFold* _fold = nullptr;
    QAbstractButton* _add = nullptr;
    std::vector<std::pair<QLineEdit*, int>> _inputs;
    std::vector<std::pair<QCheckBox*, int>> _checks;
    std::vector<std::pair<QAbstractButton*, int>> _removes;
};

}  // namespace oskel
