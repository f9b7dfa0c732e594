/*
 * Edits a checklist as a scrolling column of rows, with completed entries under a fold and an add
 * button floating over the list. _rows holds the entries; the widgets are thrown away and made
 * anew by rebuild whenever rows are added, removed, ticked or folded. Edits go out through
 * _publish, which remembers in _reported what was sent, and setItems compares against that to tell
 * an outside change from its own echo. Slots of widgets that rebuild deletes put off their work
 * with a zero timer, so the sender's signal has finished first.
 */
#include "ui/cards/checklist_editor.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/chrome/card_source.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/note/note_editor.hpp"

namespace oskel {
namespace {

// The empty space below the last entry, and above a row scrolled into sight: the add button's room.
constexpr int kAddRoom = 44;

}  // namespace

// Keeps a pointer to the theme, which must outlive the button. The leading width is the column the
// chevron is centred in, so the label lines up with the entries' text.
CompletedFold::CompletedFold(int count, bool expanded, double minHeight, double leadingWidth, const ThemeColors& theme,
                             QWidget* parent)
    : QAbstractButton(parent), _expanded(expanded), _leading(leadingWidth), _theme(&theme) {
    setObjectName(QStringLiteral("completedFold"));
    setText(QStringLiteral("Completed · ") + QString::number(count));
    setAccessibleDescription(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(static_cast<int>(minHeight));
    setFont(uiFont(14, 500));
}

void CompletedFold::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // With a leading width of 30 the square runs from 5 to 25 across.
    const QRectF chevron(_leading / 2 - 10, height() / 2.0 - 10, 20, 20);
    p.save();
    // Moving the origin to the centre first makes the chevron turn on the spot instead of around
    // the widget's corner.
    p.translate(chevron.center());
    p.rotate(_expanded ? -90 : 90);
    paintFigure(p, Figure::chevron, QRectF(-7, -7, 14, 14), _theme->hint);
    p.restore();
    p.setPen(_theme->hint);
    p.setFont(font());
    p.drawText(QRectF(_leading, 0, width() - _leading, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// The items also go into _reported, so a first setItems with the same list changes nothing. The
// theme is held by pointer and must outlive the editor.
ChecklistEditor::ChecklistEditor(std::vector<TaskItem> items, QColor color, bool compact, bool showsCompleted,
                                 const ThemeColors& theme, QWidget* parent)
    : QWidget(parent), _reported(items), _color(color), _compact(compact), _showsCompleted(showsCompleted),
      _theme(&theme) {
    setObjectName(QStringLiteral("checklistEditor"));
    for (const TaskItem& item : items) _rows.push_back({QString::fromStdString(item.text), item.done});
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Inside a card the list scrolls by the wheel alone: a bar would crowd the rows.
    if (compact) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    _list = new QWidget;
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, kAddRoom);  // room below the last entry for the add button
    _listLayout->setSpacing(0);
    scroll->setWidget(_list);
    outer->addWidget(scroll);
    _scroll = scroll;
    auto* add = new QToolButton(this);
    add->setObjectName(QStringLiteral("checklistAdd"));
    add->setToolTip(QStringLiteral("Add an item"));
    add->setText(QStringLiteral("+"));
    add->setFont(uiFont(18, 700));
    add->setFixedSize(36, 36);
    add->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: 18px; }")
                           .arg(withOpacity(color, 0.18).name(QColor::HexArgb), color.name()));
    // Appends after the last row; an empty list passes -1, which _insertAfter turns into position
    // 0. No timer is needed, as rebuild leaves this button alone.
    connect(add, &QToolButton::clicked, this, [this] { _insertAfter(static_cast<int>(_rows.size()) - 1); });
    _add = add;
    _tickPause = new QTimer(this);
    // One shot, started again by each tick, so the pause counts from the latest one.
    _tickPause->setSingleShot(true);
    _tickPause->setInterval(kTickedInPlaceMs);
    connect(_tickPause, &QTimer::timeout, this, [this] { foldTicked(); });
    rebuild();
}

// Makes the list's widgets afresh from _rows. It does not publish, so callers that changed an
// entry do that themselves. Keyboard focus in a row is lost unless _focusNext names the row to get
// it.
void ChecklistEditor::rebuild() {
    // takeAt hands over the layout item, which has to be deleted here. The widget is hidden now
    // and deleted later, as events for it may still be under way; the closing stretch has no
    // widget.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These lists point at the widgets just given up, so they are emptied before new rows fill
    // them.
    _inputs.clear();
    _checks.clear();
    _removes.clear();
    _fold = nullptr;
    const int rowHeight = _compact ? kChecklistEditorCompactRow : kChecklistEditorRow;
    auto addRow = [&](int index) {
        auto* row = new QWidget(_list);
        row->setFixedHeight(rowHeight);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* check = new QCheckBox(row);
        check->setFixedWidth(30);
        check->setChecked(_rows[static_cast<std::size_t>(index)].done);
        // The box as the card draws its rows: an outline in the hint colour, filled with the card colour when ticked.
        check->setStyleSheet(QStringLiteral("QCheckBox { color: %1; background: transparent; } "
                                            "QCheckBox::indicator { width: 15px; height: 15px; border-radius: 3px; "
                                            "border: 2px solid %2; background: transparent; } "
                                            "QCheckBox::indicator:checked { background: %1; border-color: %1; }")
                                 .arg(_color.name(), _theme->hint.name()));
        // Connected after setChecked, so setting up the box does not count as a click. The index
        // stays right as long as the row lives, because a change in the order of rows comes with a
        // rebuild.
        connect(check, &QCheckBox::toggled, this, [this, index](bool on) {
            // Applied after the click has finished: the row is made anew with the rebuild.
            QTimer::singleShot(0, this, [this, index, on] {
                // The list may have become shorter between the click and this call.
                if (index >= static_cast<int>(_rows.size())) return;
                _rows[static_cast<std::size_t>(index)].done = on;
                // A ticked row keeps its place for now, so the next click lands on the row it aims at.
                std::erase(_tickedInPlace, index);
                if (on) {
                    _tickedInPlace.push_back(index);
                    _tickPause->start();
                }
                rebuild();
                _publish();
            });
        });
        layout->addWidget(check);
        auto* input = new QLineEdit(_rows[static_cast<std::size_t>(index)].text, row);
        input->setObjectName(QStringLiteral("checklistItem"));
        passHostKeys(input);
        input->setPlaceholderText(QStringLiteral("Something to do"));
        input->setFrame(false);
        input->setTextMargins(0, 6, 0, 6);
        QFont font = uiFont(14, 400);
        font.setStrikeOut(_rows[static_cast<std::size_t>(index)].done);
        input->setFont(font);
        input->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                                 .arg((_rows[static_cast<std::size_t>(index)].done ? _theme->hint : _theme->text).name()));
        // Typing updates the entry without a rebuild, which keeps the focus and the cursor.
        // textEdited does not fire for text set by code.
        connect(input, &QLineEdit::textEdited, this, [this, index](const QString& text) {
            if (index >= static_cast<int>(_rows.size())) return;
            _rows[static_cast<std::size_t>(index)].text = text;
            _publish();
        });
        // Return opens an empty row below this one. The rebuild that follows gives up this very
        // input, hence the timer.
        connect(input, &QLineEdit::returnPressed, this, [this, index] {
            QTimer::singleShot(0, this, [this, index] { _insertAfter(index); });
        });
        layout->addWidget(input, 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("checklistRemove"));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setText(QStringLiteral("×"));
        remove->setAutoRaise(true);
        remove->setFont(uiFont(16, 400));
        connect(remove, &QToolButton::clicked, this, [this, index] {
            QTimer::singleShot(0, this, [this, index] { _remove(index); });
        });
        layout->addWidget(remove);
        _listLayout->addWidget(row);
        // Stored with its index into _rows, since the order on screen differs once entries are
        // folded.
        _inputs.emplace_back(input, index);
        _checks.emplace_back(check, index);
        _removes.emplace_back(remove, index);
    };
    // Same rule as the card's painting: done and not ticked a moment ago.
    const auto folded = [&](std::size_t i) {
        return _rows[i].done &&
               std::find(_tickedInPlace.begin(), _tickedInPlace.end(), static_cast<int>(i)) == _tickedInPlace.end();
    };
    int done = 0;
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        if (folded(i)) ++done;
        else addRow(static_cast<int>(i));
    }
    if (done > 0) {
        // The 30 equals the fixed width of the tick boxes, so the chevron stands in their column.
        _fold = new CompletedFold(done, _showsCompleted, rowHeight, 30, *_theme, _list);
        connect(_fold, &QAbstractButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { _toggleCompleted(); }); });
        _listLayout->addWidget(_fold);
        if (_showsCompleted)
            for (std::size_t i = 0; i < _rows.size(); ++i)
                if (folded(i)) addRow(static_cast<int>(i));
    }
    _listLayout->addStretch(1);
    _add->raise();
    // The wish is used up by this rebuild, so later ones do not pull the focus back.
    if (_focusNext) {
        const int row = *_focusNext;
        _focusNext.reset();
        for (const auto& [input, index] : _inputs)
            if (index == row) {
                input->setFocus(Qt::OtherFocusReason);
                input->setCursorPosition(static_cast<int>(input->text().size()));
                // Once the list is laid out, the row being typed in is scrolled into sight, clear of the add button.
                QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(input->parentWidget())] {
                    // Another rebuild may have deleted the row before this ran; the guarded
                    // pointer is null then.
                    if (!shown) return;
                    // The list's new height reaches the scroll range first.
                    _listLayout->activate();
                    QEvent request(QEvent::LayoutRequest);
                    // Sent rather than posted, so the scroll area takes the new height before the
                    // next line scrolls; otherwise a row just added could lie beyond the old
                    // range.
                    QCoreApplication::sendEvent(_scroll, &request);
                    _scroll->ensureWidgetVisible(shown, 0, kAddRoom);
                });
            }
    }
    // The add button sits over the list's bottom right corner.
    _add->move(width() - _add->width() - 4, height() - _add->height() - 4);
}

// Keeps the button 4 from the right and bottom edges: its 36 in a width of 200 start at 160. The
// button is in no layout, so it has to be moved by hand.
void ChecklistEditor::resizeEvent(QResizeEvent*) { _add->move(width() - _add->width() - 4, height() - _add->height() - 4); }

// Once the pointer has gone, no next click needs the rows to hold still, so the pause is cut
// short.
void ChecklistEditor::leaveEvent(QEvent* event) {
    foldTicked();
    QWidget::leaveEvent(event);
}

// Reached from the timer and from leaveEvent, so the timer is stopped for the second case. With
// nothing held in place there is no rebuild, and nothing is published because the entries stay the
// same.
void ChecklistEditor::foldTicked() {
    _tickPause->stop();
    if (_tickedInPlace.empty()) return;
    _tickedInPlace.clear();
    rebuild();
}

void ChecklistEditor::_insertAfter(int index) {
    // Rows move: those ticked a moment ago go under the fold first.
    _tickedInPlace.clear();
    // With three rows, index 2 gives 3, the end, and -1 gives 0. The clamp also covers an index
    // that became too large while the call waited.
    const int at = std::clamp(index + 1, 0, static_cast<int>(_rows.size()));
    _rows.insert(_rows.begin() + at, Row{});
    _focusNext = at;
    rebuild();
    _publish();
}

void ChecklistEditor::_remove(int index) {
    if (index < 0 || index >= static_cast<int>(_rows.size())) return;
    // The indices kept here would point at other entries once a row is erased.
    _tickedInPlace.clear();
    _rows.erase(_rows.begin() + index);
    rebuild();
    _publish();
}

std::vector<TaskItem> ChecklistEditor::items() const {
    std::vector<TaskItem> out;
    for (const Row& row : _rows) out.push_back({row.text.toStdString(), row.done});
    return out;
}

// _reported is set before the callback, so a host that passes the same list straight back to
// setItems causes no rebuild and the input keeps its focus.
void ChecklistEditor::_publish() {
    _reported = items();
    if (onChanged) onChanged(_reported);
}

// Folding is a matter of view: the entries are not published, and the host hears of it through its
// own callback.
void ChecklistEditor::_toggleCompleted() {
    _showsCompleted = !_showsCompleted;
    rebuild();
    if (onToggleCompleted) onToggleCompleted();
}

// Takes over the host's list and fold state, without calling onChanged or onToggleCompleted. A
// changed list replaces the rows and drops the marks of those ticked in place, whose indices
// belong to the old one.
void ChecklistEditor::setItems(const std::vector<TaskItem>& items, bool showsCompleted) {
    bool changed = false;
    if (showsCompleted != _showsCompleted) {
        _showsCompleted = showsCompleted;
        changed = true;
    }
    if (items != _reported) {
        _tickedInPlace.clear();
        _rows.clear();
        for (const TaskItem& item : items) _rows.push_back({QString::fromStdString(item.text), item.done});
        _reported = items;
        changed = true;
    }
    // One rebuild serves both changes, and an unchanged call leaves the widgets and the focus as
    // they are.
    if (changed) rebuild();
}

// The inputs in the order shown, each with its index into the entries. The pointers hold until the
// next rebuild.
std::vector<std::pair<QLineEdit*, int>> ChecklistEditor::shownRows() const { return _inputs; }

// Takes an index into the entries, not a place on screen. Gives null for an entry hidden under the
// fold and for an index out of range.
QCheckBox* ChecklistEditor::checkBox(int row) const {
    for (const auto& [check, index] : _checks)
        if (index == row) return check;
    return nullptr;
}

// Looks up the entry in the same way as checkBox, with null when its row is not shown.
QAbstractButton* ChecklistEditor::removeButton(int row) const {
    for (const auto& [button, index] : _removes)
        if (index == row) return button;
    return nullptr;
}

}  // namespace oskel
