// The tool actions of the editor view: a pressed tool, the table menu and the link row.

#include <algorithm>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include "velto_present/editor/block_tools.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "velto_present/editor/editing.hpp"
#include "view_common.hpp"
#include "view_field.hpp"
#include "view_handles.hpp"

namespace present {

// Carries out a toolbar button. Pending typing is flushed first, so the command, undo included,
// works on the state after it. Errors are not caught here and pass to the caller.
void DocumentEditorView::pressTool(const ToolButton& button) {
    _state->_flushTyping();
    switch (button.action) {
        case ToolAction::undo: _state->_undo(); break;
        case ToolAction::redo: _state->_redo(); break;
        case ToolAction::heading: BlockTools(*_state)._heading(button.level); break;
        case ToolAction::bodyText: BlockTools(*_state)._toBodyText(); break;
        case ToolAction::bulletedList: BlockTools(*_state)._list(false); break;
        case ToolAction::numberedList: BlockTools(*_state)._list(true); break;
        case ToolAction::quotation: BlockTools(*_state)._quotation(); break;
        case ToolAction::code: BlockTools(*_state)._code(); break;
        case ToolAction::strong: _state->_format("weight", integer(700)); break;
        case ToolAction::emphasis: _state->_format("slant", symbol("italic")); break;
        case ToolAction::inlineCode: _state->_format("family", symbol("mono")); break;
        case ToolAction::note: _state->_note(); break;
        case ToolAction::link: _state->_startLink(); break;
        case ToolAction::table: showTableMenu(); break;
    }
    scheduleFrame();
}

TableFlags DocumentEditorView::tableFlagsNow() const {
    const EditorField* current = _state->fieldById(_current);
    const EditOffers none;
    // Offers count only while there is a current field and an answered key; otherwise an empty set
    // is used and the flags rest on the state alone.
    const EditOffers& offers = current && _offers && _answeredKey ? *_offers : none;
    const bool insertion = !offers.candidates.empty() && offers.candidates[0];
    return _state->_tableFlags(offers, insertion);
}

// Works as a toggle: if the state already shows the menu as open, this closes it and stops.
void DocumentEditorView::showTableMenu() {
    const TableMenu open = _state->_tableMenu(tableFlagsNow());
    if (open.selected) {
        closeTableMenu();
        return;
    }
    _state->_pressTableButton();
    // Read a second time because the button press has just changed the state; the first reading
    // described the closed menu.
    const TableMenu menu = _state->_tableMenu(tableFlagsNow());
    // A window of its own even where the editor is drawn in a graphics scene: drawn into the scene,
    // the note's edges would cut it off.
    _tableMenu = new QMenu(detail::popupParentOf(this));
    _tableMenu->setAccessibleName(QString::fromStdString(menu.label));
    for (const TableMenuItem& item : menu.items) {
        QAction* action = _tableMenu->addAction(QString::fromStdString(item.label));
        // An item without an action stays visible but greyed out, and gets no handler.
        action->setEnabled(item.action.has_value());
        if (!item.action) continue;
        // Copied, because the items belong to a local menu that is gone by the time the handler
        // runs.
        const std::string what = *item.action;
        connect(action, &QAction::triggered, this, [this, what] {
            try {
                // Closes the menu before the command changes the document, so it does not stay
                // open if the command throws.
                closeTableMenu();
                _state->_table(what);
            } catch (const std::exception& error) {
                showError(error);
            }
            scheduleFrame();
        });
    }
    connect(_tableMenu, &QMenu::aboutToHide, this, [this] {
        // Closed from outside (Escape, a click elsewhere): the button shows it closed.
        QMetaObject::invokeMethod(this, [this] { closeTableMenu(); }, Qt::QueuedConnection);
    });
    // Under the button, or above it where the window ends first.
    QPoint at = detail::screenPointOf(_body, QPointF(0, 0));
    std::optional<int> above;
    for (std::size_t i = 0; i < _buttons.size() && i < _buttonWidgets.size(); ++i) {
        if (_buttons[i].action != ToolAction::table) continue;
        at = detail::screenPointOf(_buttonWidgets[i], QPointF(0, _buttonWidgets[i]->height()));
        above = detail::screenPointOf(_buttonWidgets[i], QPointF(0, 0)).y();
    }
    detail::popupInsideWindow(_tableMenu, at, above);
}

// Brings state and widget to closed, each only if it is still open, so calling it twice does no
// harm.
void DocumentEditorView::closeTableMenu() {
    // Empty flags are enough here, as only the selected mark is read.
    if (_state->_tableMenu(TableFlags{}).selected) _state->_pressTableButton();
    if (!_tableMenu) return;
    QMenu* menu = _tableMenu;
    // The member is cleared and the signals are cut before hide, which would otherwise announce
    // itself and queue another close.
    _tableMenu = nullptr;
    menu->disconnect(this);
    menu->hide();
    // Deleted later, because this can run from the handler of one of the menu's own actions.
    menu->deleteLater();
    if (!_disposed) scheduleFrame();
}

void DocumentEditorView::buildLinkRow() {
    auto* row = new QHBoxLayout(_linkRow);
    row->setContentsMargins(0, 0, 0, 0);
    _linkEdit = new QLineEdit(_linkRow);
    _linkEdit->setAccessibleName(QStringLiteral("Link"));
    _linkEdit->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _linkEdit->setFrame(false);
    _linkEdit->setStyleSheet(QStringLiteral("border-bottom: 1px solid palette(mid)"));
    row->addWidget(_linkEdit, 1);
    const auto button = [this, row](const QString& face, const QString& label, bool apply) {
        auto* b = new QToolButton(_linkRow);
        // The buttons take no focus, so a click leaves it in the edit line, and finishLink can
        // still see that it was there.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setText(face);
        b->setToolTip(label);
        b->setAccessibleName(label);
        connect(b, &QToolButton::clicked, this, [this, apply] { finishLink(apply); });
        row->addWidget(b);
    };
    button(QStringLiteral("\u2713"), QStringLiteral("Apply"), true);
    button(QStringLiteral("\u2715"), QStringLiteral("Cancel"), false);
    // textEdited reports only what the user types, not text set by code, so writing the state's
    // text into the line does not loop back.
    connect(_linkEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::size_t caret = static_cast<std::size_t>(std::max(0, _linkEdit->cursorPosition()));
        // The selection is passed as a bare caret: with the cursor at 5 it is 5 to 5.
        _state->linkRow.set({text.toStdU16String(), std::pair{caret, caret}, std::nullopt});
    });
    connect(_linkEdit, &QLineEdit::returnPressed, this, [this] { finishLink(true); });
}

bool DocumentEditorView::linkRowShown() const { return _linkRow && !_linkRow->isHidden(); }

// Builds the row on first use, so callers can rely on getting an edit line.
QLineEdit* DocumentEditorView::linkField() {
    if (!_linkEdit) buildLinkRow();
    return _linkEdit;
}

void DocumentEditorView::finishLink(bool apply) {
    try {
        _state->_flushTyping();
        // Read before _finishLink, after which the line may no longer hold the focus.
        const bool hadFocus = _linkEdit && _linkEdit->hasFocus();
        _state->_finishLink(apply);
        // The caret goes back to the field the link was started in.
        if (hadFocus && !_disposed) _body->setFocus(Qt::OtherFocusReason);
    } catch (const std::exception& error) {
        showError(error);
    }
    // Runs after an error too, so the view is redrawn in both cases.
    scheduleFrame();
}

}  // namespace present
