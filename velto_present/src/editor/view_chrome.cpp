// The chrome above the editor body: the toolbar, the link row, and the refusal and notice
// lines of fields this frame did not build.

#include "velto_present/editor/editor_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "toolbar_flow.hpp"
#include "view_field.hpp"
#include "view_common.hpp"

namespace present {
namespace {

using detail::noticeOf;
using detail::qt;

// The faces of the buttons without an icon set of their own.
QString faceOf(const ToolButton& button) {
    if (button.text) return qt(*button.text);
    static const std::map<std::string, QString> faces = {
        {"undo", QStringLiteral("\u21B6")},         {"redo", QStringLiteral("\u21B7")},
        {"bulleted-list", QStringLiteral("\u2022\u2261")}, {"numbered-list", QStringLiteral("1\u2261")},
        {"quote", QStringLiteral("\u201C")},        {"code-braces", QStringLiteral("{}")},
        {"italic", QStringLiteral("I")},            {"bold", QStringLiteral("B")},
        {"code", QStringLiteral("<>")},             {"link", QStringLiteral("\u2197")},
        {"sticky-note", QStringLiteral("\u2710")},  {"table", QStringLiteral("\u25A6")},
    };
    const auto at = faces.find(button.icon.value_or(""));
    return at == faces.end() ? QString() : at->second;
}

// Announces a changed line to assistive technology.
void announce(QLabel* label) {
    label->setAccessibleName(label->text());
    if (QAccessible::isActive()) {
        QAccessibleEvent event(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace

void DocumentEditorView::setChromeApart(std::optional<int> limit, int gap, bool below) {
    gap = limit ? std::max(0, gap) : 0;
    below = below && limit;
    if (limit == _chromeLimit && gap == _chromeGap->maximumHeight() && below == _chromeBelow) return;
    _chromeLimit = limit;
    _chromeGap->setFixedHeight(gap);
    _chromeGap->setVisible(gap > 0);
    if (below != _chromeBelow) {
        _chromeBelow = below;
        // The column: chrome, gap, body; or body, gap, chrome.
        for (QWidget* w : {static_cast<QWidget*>(_chromeScroll), _chromeGap, static_cast<QWidget*>(_bodyScroll)}) _layout->removeWidget(w);
        const std::array<QWidget*, 3> order = below ? std::array<QWidget*, 3>{_bodyScroll, _chromeGap, _chromeScroll}
                                                    : std::array<QWidget*, 3>{_chromeScroll, _chromeGap, _bodyScroll};
        for (QWidget* w : order) _layout->addWidget(w, w == _bodyScroll ? 1 : 0);
    }
    fitChrome();
}

int DocumentEditorView::chromeHeight() const {
    // Its height is fixed once fitted; before that it has none of its own.
    if (_chromeScroll->isHidden() || _chromeScroll->maximumHeight() == QWIDGETSIZE_MAX) return 0;
    return _chromeScroll->maximumHeight();
}

int DocumentEditorView::chromeNeeded(int width) const {
    if (_chromeScroll->isHidden()) return 0;
    const int needed = _chrome->heightForWidth(std::max(1, width));
    return needed < 0 ? _chrome->sizeHint().height() : needed;
}

void DocumentEditorView::fitChrome() {
    const auto told = [this] {
        if (const int now = chromeHeight(); now != _fittedChrome) {
            _fittedChrome = now;
            if (onChromeFitted) onChromeFitted();
        }
    };
    if (_chromeScroll->isHidden()) return told();
    const int half = _chromeLimit ? std::max(0, *_chromeLimit) : std::max(0, height() / 2);
    int width = std::max(1, this->width());
    int needed = _chrome->heightForWidth(width);
    const bool scrolled = needed > half;
    if (scrolled) {
        // Scrolled: the bar takes its width from the items.
        width = std::max(1, width - _chromeScroll->verticalScrollBar()->sizeHint().width());
        needed = _chrome->heightForWidth(width);
    }
    // The bar shows exactly when the items scroll, so they are laid out at the width measured here.
    // Left to the scroll area, a bar once shown narrows the items onto more rows and keeps itself.
    // Setting the policy lays the scroll area out again even when it stays the same.
    if (const Qt::ScrollBarPolicy policy = scrolled ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        _chromeScroll->verticalScrollBarPolicy() != policy)
        _chromeScroll->setVerticalScrollBarPolicy(policy);
    if (needed < 0) needed = _chrome->sizeHint().height();
    _chromeScroll->setFixedHeight(std::min(needed, half));
    // An open link row is what the user works in: scrolled into sight where the toolbar takes the room.
    if (!_linkRow->isHidden() && _linkRow->geometry().isValid()) _chromeScroll->ensureWidgetVisible(_linkRow, 0, 0);
    told();
}

void DocumentEditorView::buildChrome(const ResolvedLook& look) {
    // The toolbar.
    ToolbarInput input;
    EditorField* current = _state->fieldById(_current);
    input.offers = current && _offers && _answeredKey ? &*_offers : nullptr;
    if (current) {
        const FieldValue& value = current->controller.value();
        input.kind = current->model.kind;
        input.key = current->model.key;
        input.range = value.selection && value.selection->first != value.selection->second;
        if (const auto list = blockOfKind(_state->document(), current->model.path, "list")) {
            input.list = Node::member(*valueAt(_state->document(), *list), "numbering") ? ListKind::numbered
                                                                                        : ListKind::bulleted;
        }
        input.inQuotation = blockOfKind(_state->document(), current->model.path, "quotation").has_value();
    }
    input.historyAt = _state->historyAt();
    input.historySteps = _state->history().size();
    input.selectedCells = static_cast<std::int64_t>(_state->_cellCount());
    input.table = tableFlagsNow();
    input.tableMenuOpen = _state->_tableMenu(*input.table).selected;
    input.hidden = _options.hiddenControls;
    // A deeper heading level, once offered, keeps its place for as long as the editor is open.
    input.headingPlaces = std::max(kToolbarHeadingPlaces, _headingsSeen);
    std::vector<ToolButton> buttons = toolbarButtons(input);
    const ToolbarMetrics metrics = toolbarMetrics(_options.chrome, look.base().fontSize);
    _headingsSeen = std::max(_headingsSeen, static_cast<std::size_t>(std::count_if(buttons.begin(), buttons.end(), [](const ToolButton& b) {
                                 return b.control == DocumentEditorControl::headings;
                             })));
    // The widgets stay while the buttons do; what a press does is read from the buttons of the frame.
    const bool same = buttons.size() == _buttons.size() &&
                      std::equal(buttons.begin(), buttons.end(), _buttons.begin(),
                                 [](const auto& a, const auto& b) { return a.label == b.label && a.control == b.control; });
    auto* row = static_cast<detail::ToolbarFlow*>(_toolbarRow->layout());
    if (!same) {
        for (QToolButton* w : _buttonWidgets) w->deleteLater();
        _buttonWidgets.clear();
        while (QLayoutItem* item = row->takeAt(0)) delete item;
        const auto side = static_cast<int>(std::ceil(metrics.minButton));
        int group = buttons.empty() ? 0 : buttons.front().group;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const int gap = buttons[i].group != group ? static_cast<int>(metrics.groupGap) : 0;
            group = buttons[i].group;
            auto* w = new QToolButton(_toolbarRow);
            w->setFocusPolicy(Qt::NoFocus);
            w->setAutoRaise(true);
            w->setCheckable(true);
            w->setMinimumSize(side, side);
            QFont font = w->font();
            font.setPixelSize(std::max(1, static_cast<int>(metrics.iconSize * (buttons[i].text ? 0.75 : 1.0))));
            if (buttons[i].text) font.setWeight(QFont::DemiBold);
            w->setFont(font);
            w->setText(faceOf(buttons[i]));
            const std::size_t index = i;
            connect(w, &QToolButton::clicked, this, [this, index] {
                try {
                    if (index < _buttons.size() && _buttons[index].enabled) pressTool(_buttons[index]);
                } catch (const std::exception& error) {
                    showError(error);
                }
                // Checked mirrors the selected rule, not the click.
                scheduleFrame();
            });
            row->addButton(w, gap);
            _buttonWidgets.push_back(w);
        }
    }
    // Each frame sets only what differs: every set tells the widget's listeners (accessibility too).
    // Kept widgets already show the kept buttons' labels and enabling; a click may have checked one.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QToolButton* w = _buttonWidgets[i];
        if (!same || buttons[i].label != _buttons[i].label) {
            const QString label = qt(buttons[i].label);
            if (w->toolTip() != label) w->setToolTip(label);
            if (w->accessibleName() != label) w->setAccessibleName(label);
        }
        if ((!same || buttons[i].enabled != _buttons[i].enabled) && w->testAttribute(Qt::WA_ForceDisabled) == buttons[i].enabled)
            w->setEnabled(buttons[i].enabled);
        if (w->isChecked() != buttons[i].selected) w->setChecked(buttons[i].selected);
    }
    _buttons = std::move(buttons);
    _toolbarRow->setVisible(_options.chrome != DocumentEditorChrome::none);
    // The link row while a link is pending.
    const bool linkOpen = _state->pendingLink().has_value() && _options.chrome != DocumentEditorChrome::none;
    if (linkOpen && _linkRow->isHidden()) {
        if (!_linkEdit) buildLinkRow();
        const FieldValue& value = _state->linkRow.value();
        _linkEdit->setText(QString::fromStdU16String(value.text));
        if (value.selection) _linkEdit->setCursorPosition(static_cast<int>(value.selection->second));
    }
    _linkRow->setVisible(linkOpen);
    _toolbarRow->setContentsMargins(0, 0, 0, static_cast<int>(metrics.spaceBelow));

    // The refusal and notice lines of fields this frame did not build.
    const auto& refusal = _state->refusal();
    const bool refusalTop = refusal && (!refusal->first || !_built.count(*refusal->first));
    const QString refusalTextNow = refusalTop ? qt(refusalText(refusal->second)) : QString();
    QFont small = _refusal->font();
    small.setPixelSize(std::max(1, static_cast<int>(std::lround(0.85 * look.em()))));
    if (_refusal->font() != small) _refusal->setFont(small);
    const QString danger = QStringLiteral("color: %1").arg(qColourOf(look.danger).name(QColor::HexArgb));
    if (_refusal->styleSheet() != danger) _refusal->setStyleSheet(danger);
    if (_refusal->text() != refusalTextNow) {
        _refusal->setText(refusalTextNow);
        announce(_refusal);
    }
    _refusal->setVisible(refusalTop);
    const auto notice = noticeOf(*_state);
    const bool noticeTop = notice && (!notice->first || !_built.count(*notice->first));
    const QString noticeText = noticeTop ? qt(notice->second) : QString();
    small.setItalic(true);
    if (_notice->font() != small) _notice->setFont(small);
    if (_notice->text() != noticeText) {
        _notice->setText(noticeText);
        announce(_notice);
    }
    _notice->setVisible(noticeTop);
    // Lines drawn under their fields are announced through the body, as the top lines are.
    QString under;
    if (refusal && !refusalTop) under = qt(refusalText(refusal->second));
    if (notice && !noticeTop) under += (under.isEmpty() ? QString() : QStringLiteral("\n")) + qt(notice->second);
    if (_body->accessibleDescription() != under) {
        _body->setAccessibleDescription(under);
        if (QAccessible::isActive()) {
            QAccessibleEvent event(_body, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    _chromeScroll->setVisible(_options.chrome != DocumentEditorChrome::none || refusalTop || noticeTop);
    fitChrome();
}

}  // namespace present
