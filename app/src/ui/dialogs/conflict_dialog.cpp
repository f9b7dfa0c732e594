/*
 * Lets the user merge two conflicting versions of a card by moving text pieces between a kept list
 * and a list of leftovers. Both cards are first flattened to strings, the dialog edits the two
 * string lists, and accepting turns the kept list back into a card built on the kept version. A
 * move changes the lists and then rebuilds both columns from them, so the widgets only mirror the
 * lists. The coroutine at the end opens the dialog, stores the result while the dialog still
 * exists, and answers nothing unless it closed with 0.
 */
#include "ui/dialogs/conflict_dialog.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <map>

#include "model/value_tree.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/dialogs/dialog_parts.hpp"
#include "ui/dialogs/dialog_title.hpp"

namespace oskel {

namespace {

// Carries a task item's done flag through the plain string lists: conflictPieces puts it in front
// and conflictResult strips it again, so both must use the same constant.
constexpr const char* kDonePrefix = "[x] ";
constexpr int kDialogMaxWidth = 820;
constexpr int kDialogMaxHeight = 620;

// Puts a blank line between pieces and none at the ends: "a" and "b" give "a\n\nb", and an empty
// list gives an empty string. conflictResult compares bodies by this text, and keptBody builds the
// plain body from it.
std::string joinedPieces(const std::vector<std::string>& pieces) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += pieces[i];
    }
    return out;
}

/// The top-level blocks of a body, or none when its shape is not the plain header document.
std::vector<hollet::VValue> topLevelBlocks(const NoteBody& body) {
    // A missing "content" entry, or one that is not a sequence, ends in a null `seq` and so in an
    // empty list.
    const hollet::VValue* content = entryOf(body.value(), "content");
    const hollet::VSeq* seq = content ? bare(*content).as<hollet::VSeq>() : nullptr;
    return seq ? seq->items() : std::vector<hollet::VValue>{};
}

/// The body made from the kept pieces: the kept body's own blocks stand for the pieces that were not moved, so
/// their formatting stays; only the pieces that came across become new plain paragraphs.
NoteBody keptBody(const NoteBody& kept, const std::vector<std::string>& pieces, const std::string& text) {
    const NoteBody plain = NoteBody::fromText(text, kept);
    // All blocks start out plain; the loops below overwrite those whose text matches a block of
    // the kept body.
    std::vector<hollet::VValue> blocks = topLevelBlocks(plain);
    // Each piece stands for one plain block only when no piece was cut again by the text's blank lines.
    if (blocks.size() != pieces.size()) return plain;
    // The kept body's blocks that make exactly one piece each, used once each.
    std::vector<std::pair<std::string, hollet::VValue>> reusable;
    for (const hollet::VValue& block : topLevelBlocks(kept)) {
        const std::vector<std::string> own = NoteBody::of({block}).paragraphs();
        if (own.size() == 1) reusable.emplace_back(own[0], block);
    }
    // Equal texts take different kept blocks, the earliest first. With two kept blocks reading "a"
    // and three pieces "a", the first two pieces get the formatted blocks and the third stays
    // plain.
    std::vector<bool> used(reusable.size(), false);
    // The result follows the order of the pieces, not of the kept body: kept blocks A, B and
    // pieces B, X, A give the formatted B, a plain X and the formatted A.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (std::size_t k = 0; k < reusable.size(); ++k) {
            if (!used[k] && reusable[k].first == pieces[i]) {
                blocks[i] = reusable[k].second;
                used[k] = true;
                break;
            }
        }
    }
    return NoteBody::of(std::move(blocks));
}

}  // namespace

// A task card is read from its items alone, even if it also has a body. Any other kind without a
// body gives no pieces.
std::vector<std::string> conflictPieces(const OskelCard& card) {
    std::vector<std::string> pieces;
    if (card->kind == CardKind::task) {
        for (const TaskItem& item : card->items) pieces.push_back(item.done ? kDonePrefix + item.text : item.text);
        return pieces;
    }
    if (card->body) pieces = card->body->paragraphs();
    return pieces;
}

// Counts the pieces to take away, then lets each count cancel one equal piece from the front.
// Pieces a, b, a less a single a give b, a: the first a is cancelled and the second survives.
std::vector<std::string> unsaidPieces(const std::vector<std::string>& pieces, const std::vector<std::string>& takeAway) {
    std::map<std::string, int> counts;
    for (const std::string& piece : takeAway) ++counts[piece];
    std::vector<std::string> out;
    for (const std::string& piece : pieces) {
        auto found = counts.find(piece);
        // A count that has run down to zero means the same as an absent one, so surplus duplicates
        // are kept.
        if (found == counts.end() || found->second == 0) out.push_back(piece);
        else --found->second;
    }
    return out;
}

// The inverse of conflictPieces. The pieces must be in its format, and their order becomes the
// order of the items or paragraphs.
OskelCard conflictResult(const OskelCard& kept, const std::vector<std::string>& keptPieces) {
    if (kept->kind == CardKind::task) {
        std::vector<TaskItem> items;
        const std::string prefix = kDonePrefix;
        for (const std::string& piece : keptPieces) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix. "[x] Buy milk" becomes the done item "Buy milk", while "Buy [x] milk" stays
            // an open item with its text unchanged.
            if (piece.rfind(prefix, 0) == 0) items.push_back({piece.substr(prefix.size()), true});
            else items.push_back({piece, false});
        }
        CardChanges changes;
        changes.items = std::move(items);
        return kept.copyWith(changes);
    }
    const std::string text = joinedPieces(keptPieces);
    const std::vector<std::string> before = kept->body ? kept->body->paragraphs() : std::vector<std::string>{};
    // When the text is the same as before, the card is returned as it is, so its body is not
    // rebuilt at all.
    if (text == joinedPieces(before)) return kept;
    CardChanges changes;
    changes.body = Change<NoteBody>(keptBody(kept.noteBody(), keptPieces, text));
    return kept.copyWith(changes);
}

ConflictDialog::ConflictDialog(QWidget* window, OskelCard kept, OskelCard other, const ThemeColors& theme)
    : ModalDialog(window, theme), _kept(std::move(kept)), _other(std::move(other)) {
    setObjectName(QStringLiteral("conflictDialog"));
    _keptPieces = conflictPieces(_kept);
    // Needs `_keptPieces` filled first: only what the kept version does not already say is offered
    // in the other column.
    _lostPieces = unsaidPieces(conflictPieces(_other), _keptPieces);

    // The dialog shrinks with the window. An 800 pixel wide window gives min(820, 752) = 752 and
    // content 710 wide. In a window under 90 pixels the subtraction turns negative, which the max
    // with 0 below catches.
    const int width = std::min(kDialogMaxWidth, window->width() - 48);
    const int height = std::min(kDialogMaxHeight, window->height() - 48);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("conflictContent"));
    content->setFixedSize(std::max(0, width - 42), std::max(0, height - 42));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* title = new OskelDialogTitle(
        QStringLiteral("Two versions of “%1”").arg(QString::fromStdString(_kept->title)), [this] { dismiss(); }, theme);
    title->closeButton()->setToolTip(QStringLiteral("Keep both instead"));
    column->addWidget(title);
    // This widget lives as long as the dialog; rebuildColumns replaces just its layout and its
    // children.
    _columns = new QWidget(content);
    _columns->setObjectName(QStringLiteral("conflictColumns"));
    column->addWidget(_columns, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* later = textButton(QStringLiteral("Keep both, decide later"), theme);
    later->setObjectName(QStringLiteral("keepBoth"));
    auto* accept = filledButton(QStringLiteral("Accept"), theme);
    accept->setObjectName(QStringLiteral("accept"));
    buttons->addWidget(later);
    buttons->addWidget(accept);
    column->addLayout(buttons);
    connect(later, &QPushButton::clicked, this, [this] { dismiss(); });
    // showConflictDialog takes 0 alone as acceptance, so no other way of closing may use that
    // index.
    connect(accept, &QPushButton::clicked, this, [this] { finish(0); });
    body()->addWidget(content);
    // Comes last because it reads both piece lists and fills `_columns`.
    rebuildColumns();
}

// Measures the parent, not the dialog, whose own width is capped. Exactly 720 counts as wide, and
// having no parent counts as narrow.
bool ConflictDialog::sideBySide() const { return parentWidget() && parentWidget()->width() >= conflictWideMinWidth; }

// An index outside the list is ignored and the columns stay as they are.
void ConflictDialog::moveToKept(int index) {
    if (index < 0 || index >= static_cast<int>(_lostPieces.size())) return;
    // Both lists are edited as copies and moved in together, so an exception while copying leaves
    // the members unchanged. With kept a, lost x, y and index 0, the lists become a, x and y.
    std::vector<std::string> kept = _keptPieces, lost = _lostPieces;
    kept.push_back(lost[static_cast<std::size_t>(index)]);
    lost.erase(lost.begin() + index);
    _keptPieces = std::move(kept);
    _lostPieces = std::move(lost);
    rebuildColumns();
}

// The piece goes to the end of the other list, so taking it out and back does not restore its
// place: kept a, b, c becomes b, c, a, and that is the order the accepted card gets.
void ConflictDialog::moveToLost(int index) {
    if (index < 0 || index >= static_cast<int>(_keptPieces.size())) return;
    std::vector<std::string> kept = _keptPieces, lost = _lostPieces;
    lost.push_back(kept[static_cast<std::size_t>(index)]);
    kept.erase(kept.begin() + index);
    _keptPieces = std::move(kept);
    _lostPieces = std::move(lost);
    rebuildColumns();
}

void ConflictDialog::rebuildColumns() {
    // A widget can hold just one layout, so the old one must go before a new one is made. Deleting
    // a layout leaves its widgets alive, hence the separate loop over the children.
    delete _columns->layout();
    // Direct children are enough, as each takes its own descendants along. The loop must run
    // before the new columns are created, or it would delete them too.
    for (QWidget* child : _columns->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->deleteLater();
    // The two layout classes do not convert to each other, so both branches are cast to their
    // common base.
    QBoxLayout* layout = sideBySide() ? static_cast<QBoxLayout*>(new QHBoxLayout(_columns))
                                      : static_cast<QBoxLayout*>(new QVBoxLayout(_columns));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(column(QStringLiteral("Kept"), QStringLiteral("This is what the card will say."), _keptPieces,
                             QColor::fromRgba(kViolet), true),
                      1);
    layout->addWidget(column(QStringLiteral("The other version"), QStringLiteral("Move anything worth keeping across."),
                             _lostPieces, QColor::fromRgba(0xFFD78C1E), false),
                      1);
}

// Builds one column with a row per piece. `kept` sets the object names, the button's sign and the
// direction in which its click moves the piece.
QWidget* ConflictDialog::column(const QString& heading, const QString& hint, const std::vector<std::string>& pieces,
                                QColor accent, bool kept) {
    const ThemeColors& t = theme();
    auto* box = new QWidget(_columns);
    box->setObjectName(kept ? QStringLiteral("keptColumn") : QStringLiteral("otherColumn"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(dialogLabel(heading, 16, 800, accent, box));
    layout->addWidget(dialogLabel(hint, 12, 400, t.hint, box));
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 6, 6, 0);
    rows->setSpacing(6);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("piece"));
        row->setAttribute(Qt::WA_StyledBackground);
        // The #piece selector confines the border and background to the row; without it the label
        // and button inside would inherit them.
        row->setStyleSheet(QStringLiteral("#piece { background: %1; border: 1px solid %2; border-radius: 10px; }")
                               .arg(t.surface.name(), t.divider.name()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 4, 6);
        auto* text = dialogLabel(QString::fromStdString(pieces[i]), 13, 400, t.text, row);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        auto* move = new QToolButton(row);
        move->setObjectName(kept ? QStringLiteral("movePieceOut") : QStringLiteral("movePieceIn"));
        move->setText(kept ? QStringLiteral("⊖") : QStringLiteral("←"));
        move->setToolTip(kept ? QStringLiteral("Leave out") : QStringLiteral("Keep this"));
        move->setAutoRaise(true);
        move->setFont(uiFont(18, 600));
        move->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
        // The index is valid for the list as shown now. Each move rebuilds the columns, which
        // numbers the rows afresh.
        const int index = static_cast<int>(i);
        // The dialog is the context of both the connection and the queued call, so a call still
        // waiting when the dialog is destroyed is dropped.
        connect(move, &QToolButton::clicked, this, [this, index, kept] {
            // Rebuilt later: the button that was pressed is one of the widgets rebuilt.
            QMetaObject::invokeMethod(this, [this, index, kept] { kept ? moveToLost(index) : moveToKept(index); },
                                      Qt::QueuedConnection);
        });
        line->addWidget(move, 0, Qt::AlignTop);
        rows->addWidget(row);
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    rows->addStretch(1);
    scroll->setWidget(list);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(scroll, 1);
    return box;
}

// The cards are taken by value because the coroutine may be suspended long after the caller's own
// objects are gone.
QCoro::Task<std::optional<OskelCard>> showConflictDialog(QWidget* context, OskelCard kept, OskelCard other,
                                                         const ThemeColors* theme) {
    if (context == nullptr) co_return std::nullopt;
    QPointer<ConflictDialog> dialog =
        new ConflictDialog(context->window(), std::move(kept), std::move(other), theme ? *theme : OskelTheme::light());
    dialog->open();
    // The answer is read before the dialog goes: it is deleted after closing.
    auto answer = std::make_shared<std::optional<OskelCard>>();
    // The slot and the coroutine share `answer`, so the result outlives the dialog and can be read
    // after the wait. The QPointer turns null if the dialog is destroyed.
    QObject::connect(dialog.data(), &OverlayLayer::closed, dialog.data(), [dialog, answer](int chosen) {
        if (chosen == 0 && dialog) *answer = dialog->result();
    });
    LayerClosed closing{QPointer<OverlayLayer>(dialog.data())};
    const int chosen = co_await closing;
    if (chosen != 0) co_return std::nullopt;
    std::optional<OskelCard> result = *answer;
    co_return result;
}

}  // namespace oskel
