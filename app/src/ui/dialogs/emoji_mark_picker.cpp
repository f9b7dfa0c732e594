/*
 * Lets the user choose one emoji as a mark, by category, by name search or by typing it, and hands
 * it back to an awaiting caller. emojiCategories builds one static table, and grids and search
 * results hold pointers into it, so it must stay unchanged once built. A released click on a cell,
 * the Use button and Return in the lower field all end in answerWith, which stores the text and
 * closes the layer with 0. pickEmojiMark listens for that close, copies the text out of the dialog
 * and resumes its caller; another close code gives no value.
 */
#include "ui/dialogs/emoji_mark_picker.hpp"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "model/card_marks.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/dialogs/dialog_parts.hpp"
#include "ui/dialogs/dialog_title.hpp"
#include "ui/dialogs/emoji_names.hpp"

namespace oskel {

namespace {

constexpr int kCellMax = 44;
constexpr int kCellGap = 2;

// The officially assigned ISO 3166-1 alpha-2 codes, in alphabetical order.
constexpr const char* kRegionCodes =
    "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV BW BY BZ "
    "CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR "
    "GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT "
    "JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY "
    "MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM "
    "PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV "
    "SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT "
    "ZA ZM ZW";

// Compares by range, so digits and bytes above 0x7F count as non-letters whatever the locale.
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

QString fromCodePoint(char32_t c) { return QString::fromUcs4(&c, 1); }

// The emoji family goes to the front of the list so that Qt looks there first; the text families
// follow for characters it lacks, such as letters typed into the mark field.
QFont emojiFont(int pixels) {
    QFont font = uiFont(pixels, 400);
    QStringList families = textFamilies();
    families.prepend(fontFamily(QString::fromUtf8(kEmojiFamily)));
    font.setFamilies(families);
    return font;
}

// The name is lowered once here, so that a search over the whole table on each keystroke compares
// ready strings.
EmojiEntry entry(QString emoji, QString name) {
    EmojiEntry e{std::move(emoji), std::move(name), {}};
    e.lowered = e.name.toLower();
    return e;
}

}  // namespace

// A letter is lowered when the character before it is a letter and raised otherwise, so "T-SHIRT"
// becomes "T-Shirt". Looking back into the half rewritten string works because a change of case
// leaves a letter a letter.
QString emojiDisplayName(std::string_view unicodeName) {
    std::string out(unicodeName);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!isAsciiLetter(out[i])) continue;
        const bool afterLetter = i > 0 && isAsciiLetter(out[i - 1]);
        out[i] = afterLetter ? static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])))
                             : static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    }
    return QString::fromStdString(out);
}

// The lambda fills the table on the first call. Callers keep addresses of its entries, so nothing
// may be added, moved or removed afterwards: a growing vector would leave those pointers dangling.
const std::vector<EmojiCategory>& emojiCategories() {
    static const std::vector<EmojiCategory> table = [] {
        std::vector<EmojiCategory> categories = {
            {QStringLiteral("Smileys & people"), QStringLiteral("🙂"), {}},
            {QStringLiteral("Animals & nature"), QStringLiteral("🌿"), {}},
            {QStringLiteral("Food & drink"), QStringLiteral("🍎"), {}},
            {QStringLiteral("Activities"), QStringLiteral("⚽"), {}},
            {QStringLiteral("Travel & places"), QStringLiteral("✈️"), {}},
            {QStringLiteral("Objects"), QStringLiteral("💡"), {}},
            {QStringLiteral("Symbols"), QStringLiteral("🔣"), {}},
            {QStringLiteral("Flags"), QStringLiteral("🚩"), {}},
        };
        // The category number indexes the list above directly, so the order of that list is tied
        // to the numbers in the name table; swapping two rows would file emoji under the wrong
        // label.
        for (const EmojiName& name : emojiNames())
            categories[static_cast<std::size_t>(name.category)].entries.push_back(
                entry(fromCodePoint(name.codePoint), emojiDisplayName(name.name)));
        // The codes must stay separated by exactly one space, also where two literals join: a
        // doubled space would yield an empty piece, and code[0] would read past its end.
        for (const QString& code : QString::fromLatin1(kRegionCodes).split(QLatin1Char(' '))) {
            // A flag is a pair of regional indicator symbols, counted from 0x1F1E6 for A. "AD" has
            // the offsets 0 and 3, hence 0x1F1E6 and 0x1F1E9, which a font with flags draws as one
            // glyph.
            const QString flag = fromCodePoint(0x1F1E6 + static_cast<char32_t>(code[0].unicode() - 'A')) +
                                 fromCodePoint(0x1F1E6 + static_cast<char32_t>(code[1].unicode() - 'A'));
            // Index 7 is the Flags row above. The name ends in the code, so a search for "ad"
            // finds "Flag AD" too.
            categories[7].entries.push_back(entry(flag, QStringLiteral("Flag ") + code));
        }
        return categories;
    }();
    return table;
}

// The query may match anywhere in a name, so "rin" finds "Grinning". The pointers stay valid after
// the call because they lead into the static table.
std::vector<const EmojiEntry*> emojiMatches(const QString& query) {
    const QString q = query.trimmed().toLower();
    std::vector<const EmojiEntry*> out;
    if (q.isEmpty()) return out;
    for (const EmojiCategory& category : emojiCategories())
        for (const EmojiEntry& e : category.entries)
            if (e.lowered.contains(q)) out.push_back(&e);
    return out;
}

EmojiGrid::EmojiGrid(std::vector<const EmojiEntry*> entries, QWidget* parent)
    : QWidget(parent), _entries(std::move(entries)) {
    setObjectName(QStringLiteral("emojiGrid"));
    setMouseTracking(true);
    // A scroll area consults this policy flag for a widget without a layout. Without it
    // heightForWidth would be ignored there and the grid would not get the height of its rows.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The last column has no gap after it, so one gap is added to the width: 440 pixels give (440 + 2
// + 43) / 46 = 10 columns. The minimum of one keeps the divisions by this result defined.
int EmojiGrid::columns(int width) const { return std::max(1, (width + kCellGap + kCellMax - 1) / (kCellMax + kCellGap)); }

// Cells fill row by row. At width 440 a cell measures (440 - 18) / 10 = 42 pixels, so index 23
// stands in column 3 of row 2, at (132, 88). Pixels lost to the integer division stay free at the
// right edge.
QRect EmojiGrid::cellRect(int index) const {
    const int n = columns(width());
    const int cell = (width() - (n - 1) * kCellGap) / n;
    return {(index % n) * (cell + kCellGap), (index / n) * (cell + kCellGap), cell, cell};
}

// Uses the same column and cell arithmetic as cellRect; if they differed, the last row would be
// cut off or followed by a blank. At width 440, 25 entries take 3 rows: 3 * 42 + 2 * 2 = 130
// pixels. An empty grid keeps 80 pixels for its message.
int EmojiGrid::heightForWidth(int width) const {
    if (_entries.empty()) return 80;
    const int n = columns(width);
    const int cell = (width - (n - 1) * kCellGap) / n;
    const int rows = (static_cast<int>(_entries.size()) + n - 1) / n;
    return rows * cell + (rows - 1) * kCellGap;
}

QSize EmojiGrid::sizeHint() const { return {440, heightForWidth(440)}; }

// A point in a gap or past the last cell gives -1, which the callers take as no emoji.
int EmojiGrid::at(QPoint point) const {
    for (int i = 0; i < static_cast<int>(_entries.size()); ++i)
        if (cellRect(i).contains(point)) return i;
    return -1;
}

void EmojiGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (_entries.empty()) {
        p.setFont(uiFont(14, 400));
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Nothing matches that."));
        return;
    }
    for (int i = 0; i < static_cast<int>(_entries.size()); ++i) {
        const QRect cell = cellRect(i);
        // Scrolling a long category then draws just the cells that came into view.
        if (!cell.intersects(event->rect())) continue;
        p.setFont(emojiFont(std::max(12, cell.height() * 3 / 5)));
        p.drawText(cell, Qt::AlignCenter, _entries[static_cast<std::size_t>(i)]->emoji);
    }
}

// A release between cells picks nothing. The signal goes out last, since the dialog's handler ends
// the dialog holding this grid.
void EmojiGrid::mouseReleaseEvent(QMouseEvent* event) {
    const int index = at(event->position().toPoint());
    if (index >= 0) emit picked(_entries[static_cast<std::size_t>(index)]->emoji);
}

bool EmojiGrid::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = at(help->pos());
        // Given the cell's rectangle, Qt hides the tip once the pointer leaves that cell.
        if (index >= 0) QToolTip::showText(help->globalPos(), _entries[static_cast<std::size_t>(index)]->name, this,
                                           cellRect(index));
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

namespace {

// The scroll area takes ownership of the grid. Being resizable, it gives the grid the width of its
// viewport, from which the column count follows.
QScrollArea* scrolling(QWidget* grid) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setWidget(grid);
    return scroll;
}

}  // namespace

EmojiMarkDialog::EmojiMarkDialog(QWidget* window, const ThemeColors& theme) : ModalDialog(window, theme) {
    setObjectName(QStringLiteral("emojiMarkDialog"));
    auto* heading = new OskelDialogTitle(QStringLiteral("Emoji mark"), {}, theme);
    heading->closeButton()->hide();
    body()->addWidget(heading);
    auto* content = new QWidget;
    // The square follows the window's shorter side: 800 by 500 gives 500 - 160 = 340, 1200 by 700
    // is capped at 460, and a small window still gets 200.
    const int side = std::min(460, std::max(200, std::min(window->width(), window->height()) - 160));
    content->setFixedSize(side, side);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _search = new QLineEdit(content);
    _search->setObjectName(QStringLiteral("emojiSearch"));
    _search->setPlaceholderText(QStringLiteral("Search all categories"));
    _search->setStyleSheet(dialogFieldStyle(theme, "QLineEdit"));
    _search->setFont(uiFont(14, 400));
    _search->setClearButtonEnabled(true);
    column->addWidget(_search);

    _browse = new QWidget(content);
    auto* browse = new QVBoxLayout(_browse);
    browse->setContentsMargins(0, 0, 0, 0);
    _tabs = new QTabBar(_browse);
    _tabs->setObjectName(QStringLiteral("emojiTabs"));
    _tabs->setExpanding(false);
    _tabs->setUsesScrollButtons(true);
    _tabs->setFont(emojiFont(20));
    _pages = new QStackedWidget(_browse);
    for (const EmojiCategory& category : emojiCategories()) {
        // Each turn adds one tab and one page, so their indexes agree and currentChanged can drive
        // the stack directly.
        const int tab = _tabs->addTab(category.glyph);
        _tabs->setTabToolTip(tab, category.label);
        std::vector<const EmojiEntry*> entries;
        for (const EmojiEntry& e : category.entries) entries.push_back(&e);
        auto* grid = new EmojiGrid(std::move(entries));
        connect(grid, &EmojiGrid::picked, this, [this](const QString& emoji) { answerWith(emoji); });
        _pages->addWidget(scrolling(grid));
    }
    connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    browse->addWidget(_tabs);
    browse->addWidget(_pages, 1);
    column->addWidget(_browse, 1);
    _matches = new QWidget(content);
    _matches->setLayout(new QVBoxLayout);
    _matches->layout()->setContentsMargins(0, 0, 0, 0);
    _matches->hide();
    column->addWidget(_matches, 1);

    auto* divider = new QWidget(content);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme.divider.name()));
    column->addWidget(divider);
    column->addWidget(dialogLabel(QStringLiteral("Or any other"), 12, 700, theme.hint, content));
    _mark = new QLineEdit(content);
    _mark->setObjectName(QStringLiteral("emojiOther"));
    _mark->setPlaceholderText(QStringLiteral("Paste or type one emoji"));
    _mark->setStyleSheet(dialogFieldStyle(theme, "QLineEdit"));
    _mark->setFont(emojiFont(15));
    column->addWidget(_mark);
    _markError = dialogLabel(QStringLiteral("A mark is one character, not a word."), 12, 500, QColor(0xB3, 0x26, 0x1E), content);
    _markError->setObjectName(QStringLiteral("emojiOtherError"));
    _markError->hide();
    column->addWidget(_markError);
    body()->addWidget(content);
    _use = filledButton(QStringLiteral("Use"), theme);
    _use->setObjectName(QStringLiteral("emojiUse"));
    _use->setEnabled(false);
    body()->addWidget(_use, 0, Qt::AlignRight);

    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
    connect(_mark, &QLineEdit::textChanged, this, [this](const QString& text) { _onTyped(text); });
    // Return works even while the Use button is disabled, so the pick is tested here; without one
    // the dialog stays open.
    connect(_mark, &QLineEdit::returnPressed, this, [this] {
        if (_picked) answerWith(*_picked);
    });
    connect(_use, &QPushButton::clicked, this, [this] {
        if (_picked) answerWith(*_picked);
    });
}

// isVisibleTo tells whether the matches would show inside the dialog, so the result also holds
// while the dialog itself is off screen. The casts rely on each page coming from scrolling() with
// an EmojiGrid inside.
EmojiGrid* EmojiMarkDialog::shownGrid() const {
    if (_matches->isVisibleTo(const_cast<EmojiMarkDialog*>(this))) return _matchGrid;
    auto* scroll = static_cast<QScrollArea*>(_pages->currentWidget());
    return scroll ? static_cast<EmojiGrid*>(scroll->widget()) : nullptr;
}

// The text must be stored before finish(0), because pickEmojiMark reads it when the layer reports
// its close.
void EmojiMarkDialog::answerWith(const QString& emoji) {
    _answer = emoji;
    finish(0);
}

// A query of spaces alone counts as no search and brings the tabs back. Results are built anew on
// each change. A layout item does not own its widget, so both are released, and _matchGrid turns
// null by itself when its grid is destroyed.
void EmojiMarkDialog::setQuery(const QString& text) {
    _query = text;
    const bool searching = !text.trimmed().isEmpty();
    _browse->setVisible(!searching);
    _matches->setVisible(searching);
    QLayout* layout = _matches->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (!searching) return;
    auto* grid = new EmojiGrid(emojiMatches(text));
    connect(grid, &EmojiGrid::picked, this, [this](const QString& emoji) { answerWith(emoji); });
    layout->addWidget(scrolling(grid));
    _matchGrid = grid;
}

// The pick is settled first because the error label and the button both depend on it. A blank
// field shows no error; a rejected text shows it and disables Use.
void EmojiMarkDialog::_onTyped(const QString& text) {
    const std::string typed = text.toStdString();
    if (isEmojiMark(typed)) _picked = text.trimmed();
    else _picked.reset();
    _markError->setVisible(!text.trimmed().isEmpty() && !_picked);
    _use->setEnabled(_picked.has_value());
}

QCoro::Task<std::optional<QString>> pickEmojiMark(QWidget* context, const ThemeColors* theme) {
    if (context == nullptr) co_return std::nullopt;
    QPointer<EmojiMarkDialog> dialog = new EmojiMarkDialog(context->window(), theme ? *theme : OskelTheme::light());
    // Shared with the close handler so that the text outlives the dialog, which may be gone when
    // this coroutine resumes. The handler is connected before open(), so no close can be missed.
    auto answer = std::make_shared<QString>();
    QObject::connect(dialog.data(), &OverlayLayer::closed, dialog.data(), [dialog, answer](int chosen) {
        if (chosen == 0 && dialog) *answer = dialog->answer();
    });
    dialog->open();
    dialog->searchField()->setFocus();
    LayerClosed closing{QPointer<OverlayLayer>(dialog.data())};
    const int chosen = co_await closing;
    if (chosen != 0) co_return std::nullopt;
    co_return QString(*answer);
}

}  // namespace oskel
