// The editor view as a widget: its body, the layout of chrome and body, the frame that
// builds them, what the view answers about itself, and the context menu.

#include "velto_present/editor/editor_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <unordered_map>

#include <QContextMenuEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "velto_present/document/boxes.hpp"
#include "document_editor_release.hpp"
#include "edit_paths.hpp"
#include "toolbar_flow.hpp"
#include "view_field.hpp"
#include "view_blocks.hpp"
#include "view_common.hpp"
#include "view_handles.hpp"

namespace present {

namespace detail {

QPoint screenPointOf(const QWidget* widget, QPointF local) {
    const QWidget* window = widget->window();
    if (const QGraphicsProxyWidget* proxy = window->graphicsProxyWidget(); proxy && proxy->scene()) {
        const QPointF scene = proxy->mapToScene(widget->mapTo(window, local));
        for (const QGraphicsView* view : proxy->scene()->views()) {
            if (!view->isVisible()) continue;
            return screenPointOf(view->viewport(), view->mapFromScene(scene));
        }
    }
    return widget->mapToGlobal(local).toPoint();
}

QWidget* popupParentOf(QWidget* widget) {
    QWidget* window = widget->window();
    if (const QGraphicsProxyWidget* proxy = window->graphicsProxyWidget(); proxy && proxy->scene()) {
        for (QGraphicsView* view : proxy->scene()->views())
            if (view->isVisible()) return popupParentOf(view);
    }
    return widget;
}

void popupInsideWindow(QMenu* menu, QPoint at, std::optional<int> flipAbove) {
    menu->ensurePolished();
    const QSize size = menu->sizeHint();
    const QWidget* owner = menu->parentWidget() ? menu->parentWidget()->window() : nullptr;
    if (owner) {
        const QRect window(owner->mapToGlobal(QPoint(0, 0)), owner->size());
        if (at.x() + size.width() > window.right() + 1) at.setX(window.right() + 1 - size.width());
        if (at.y() + size.height() > window.bottom() + 1)
            at.setY((flipAbove ? *flipAbove : window.bottom() + 1) - size.height());
        at.setX(std::max(at.x(), window.left()));
        at.setY(std::max(at.y(), window.top()));
    }
    menu->popup(at);
}

}  // namespace detail

namespace {

using detail::popupParentOf;
using detail::qt;
using detail::screenPointOf;

// Calls back when the watched widget's layout asks to be done again or the widget is resized.
class RefitWatch : public QObject {
public:
    RefitWatch(QObject* parent, std::function<void()> refit) : QObject(parent), _refit(std::move(refit)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) _refit();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _refit;
};

}  // namespace

QColor qColourOf(const Colour& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

namespace {

QTextCharFormat madeCharFormatOf(const TextStyle& style);

template <typename T>
void mix(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void mix(std::size_t& seed, const std::optional<T>& value) {
    mix(seed, value.has_value());
    if (value) mix(seed, *value);
}

void mix(std::size_t& seed, const Colour& c) {
    mix(seed, c.red);
    mix(seed, c.green);
    mix(seed, c.blue);
    mix(seed, c.alpha);
}

void mix(std::size_t& seed, const std::optional<Colour>& c) {
    mix(seed, c.has_value());
    if (c) mix(seed, *c);
}

std::size_t hashOf(const TextStyle& s) {
    std::size_t seed = 0;
    mix(seed, s.fontSize);
    mix(seed, s.lineHeight);
    mix(seed, s.weight);
    mix(seed, s.italic);
    mix(seed, s.family);
    for (const std::string& f : s.fallbacks) mix(seed, f);
    mix(seed, s.colour);
    mix(seed, s.background);
    mix(seed, s.letterSpacing);
    mix(seed, s.wordSpacing);
    mix(seed, (s.underline ? 1 : 0) | (s.overline ? 2 : 0) | (s.strikethrough ? 4 : 0));
    mix(seed, s.decorationStyle.has_value());
    if (s.decorationStyle) mix(seed, static_cast<int>(*s.decorationStyle));
    mix(seed, s.decorationColour);
    return seed;
}

// Equal styles answer copies of one format, so the fields of a long note share its data.
struct CharFormats {
    static constexpr std::size_t kHeld = 512;
    std::unordered_map<std::size_t, std::vector<std::pair<TextStyle, QTextCharFormat>>> byHash;
    std::size_t held = 0;
};

// Equal styles of fields share one record.
struct SharedStyles {
    static constexpr std::size_t kHeld = 512;
    std::unordered_map<std::size_t, std::vector<std::shared_ptr<const TextStyle>>> byHash;
    std::size_t held = 0;
};

}  // namespace

std::shared_ptr<const TextStyle> sharedStyleOf(const TextStyle& style) {
    thread_local SharedStyles styles;
    const std::size_t hash = hashOf(style);
    for (const auto& held : styles.byHash[hash])
        if (*held == style) return held;
    if (styles.held >= SharedStyles::kHeld) {
        styles.byHash.clear();
        styles.held = 0;
    }
    ++styles.held;
    return styles.byHash[hash].emplace_back(std::make_shared<const TextStyle>(style));
}

QTextCharFormat charFormatOf(const TextStyle& style) {
    thread_local CharFormats formats;
    auto& bucket = formats.byHash[hashOf(style)];
    for (const auto& [s, format] : bucket)
        if (s == style) return format;
    if (formats.held >= CharFormats::kHeld) {
        formats.byHash.clear();
        formats.held = 0;
        return formats.byHash[hashOf(style)].emplace_back(style, madeCharFormatOf(style)).second;
    }
    ++formats.held;
    return bucket.emplace_back(style, madeCharFormatOf(style)).second;
}

namespace {

QTextCharFormat madeCharFormatOf(const TextStyle& style) {
    QTextCharFormat format;
    QFont font;
    QStringList families;
    if (style.family) families << qt(*style.family);
    for (const std::string& f : style.fallbacks) families << qt(f);
    if (!families.isEmpty()) font.setFamilies(families);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.fontSize.value_or(14.0)))));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(style.weight.value_or(400), 1, 1000)));
    font.setItalic(style.italic.value_or(false));
    if (style.letterSpacing) font.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
    if (style.wordSpacing) font.setWordSpacing(*style.wordSpacing);
    font.setUnderline(style.underline);
    font.setOverline(style.overline);
    font.setStrikeOut(style.strikethrough);
    format.setFont(font);
    if (style.colour) format.setForeground(qColourOf(*style.colour));
    if (style.background) format.setBackground(qColourOf(*style.background));
    if (style.decorationColour) format.setUnderlineColor(qColourOf(*style.decorationColour));
    return format;
}

}  // namespace

std::string editableKey(std::string_view kind) {
    static const std::map<std::string, std::string, std::less<>> keys = {
        {"paragraph", "content"}, {"term", "content"}, {"caption", "content"}, {"section", "name"},
        {"quotation", "source"},  {"code", "lines"},   {"table", "name"},     {"figure", "name"},
    };
    const auto at = keys.find(kind);
    return at == keys.end() ? std::string() : at->second;
}

namespace detail {

EditorBody::EditorBody(DocumentEditorView& view) : QWidget(nullptr), _view(&view) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Moves without a button show the pointing hand over links.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    // Laid out from its top: a change of height paints only what it uncovers (every frame asks
    // for the paint of what it changed).
    setAttribute(Qt::WA_StaticContents);
}

void EditorBody::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only what the event asks for is drawn: the window clips to it anyway, but the painter does
    // not know that clip (a body rendered into another view would draw every field in view).
    QRect asked = event->rect();
    if (const QRect visible = visibleRegion().boundingRect(); !visible.isEmpty()) asked &= visible;
    painter.setClipRect(asked);
    _view->paintBody(painter);
    _view->bodyPainted();
}

void EditorBody::keyPressEvent(QKeyEvent* event) { _view->keyEvent(event); }
void EditorBody::keyReleaseEvent(QKeyEvent* event) { event->accept(); }
void EditorBody::inputMethodEvent(QInputMethodEvent* event) { _view->inputMethodEvent(event); }
QVariant EditorBody::inputMethodQuery(Qt::InputMethodQuery query) const { return _view->inputMethodQuery(query); }
void EditorBody::mousePressEvent(QMouseEvent* event) { _view->mouseEvent(event); }
void EditorBody::mouseMoveEvent(QMouseEvent* event) { _view->mouseEvent(event); }
void EditorBody::mouseReleaseEvent(QMouseEvent* event) { _view->mouseEvent(event); }
// The recogniser counts the taps itself.
void EditorBody::mouseDoubleClickEvent(QMouseEvent* event) { _view->mouseEvent(event); }

bool EditorBody::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            _view->touchEvent(static_cast<QTouchEvent*>(event));
            return true;
        case QEvent::Resize:
            // The scroll bar came or went: the body is laid out at the width it now has.
            if (static_cast<QResizeEvent*>(event)->oldSize().width() != width()) _view->bodyResized();
            return QWidget::event(event);
        default:
            return QWidget::event(event);
    }
}

void EditorBody::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // Where the pointer is on the screen: a graphics proxy hands on a position mapped as if the
    // body were not in its scene.
    _view->showMenu(screenPointOf(this, event->pos()));
}

void EditorBody::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    _view->bodyFocusChanged(true);
}

void EditorBody::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The context menu's popup leaves the selection standing.
    if (event->reason() == Qt::PopupFocusReason) return;
    _view->bodyFocusChanged(false);
}

}  // namespace detail

DocumentEditorView::DocumentEditorView(DocumentEditorOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    GestureSettings mouse;
    mouse.slop = 3;
    _mouse = GestureRecognizer(mouse);
    _touch = GestureRecognizer(GestureSettings{});
    _state = std::make_unique<DocumentEditorState>(_options.config);
    _state->rebuild = [this] { scheduleFrame(); };
    // The fields' value changes are told to the next frame.
    _state->watchFields([touched = _touched](std::uint64_t serial) { touched->push_back(serial); });
    _state->unbuiltFields = [this](std::vector<OrderedField>& out) { addFarFields(out); };
    _state->focusGap = [this] { gapEntered(); };
    _geometry = std::make_unique<detail::ViewGeometry>(*this);
    _same = std::make_unique<detail::Sameness>();
    _kept = std::make_unique<detail::KeptBlocks>();
    _goneFar = std::make_unique<detail::KeptBlocks>();
    _released = std::make_unique<detail::Released>();
    _state->geometry = _geometry.get();
    _state->focusLinkRow = [this] {
        if (!_linkRow->isHidden()) _linkEdit->setFocus(Qt::OtherFocusReason);
    };
    _state->postFrame = [this](std::function<void()> work) {
        afterFrame(std::move(work));
        scheduleFrame();
    };
    _state->hideMenu = [this] { hideMenu(); };
    _runsSeen = _state->runs();

    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _chromeScroll = new QScrollArea(this);
    _chromeScroll->setWidgetResizable(true);
    _chromeScroll->setFrameShape(QFrame::NoFrame);
    _chromeScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chromeScroll->setFocusPolicy(Qt::NoFocus);
    _chrome = new QWidget;
    auto* chromeLayout = new QVBoxLayout(_chrome);
    chromeLayout->setContentsMargins(0, 0, 0, 0);
    _toolbarRow = new QWidget;
    // The buttons wrap onto more rows where the width is short.
    new detail::ToolbarFlow(_toolbarRow);
    chromeLayout->addWidget(_toolbarRow);
    // The link row's field and buttons are made when a link is first asked for: most editors
    // never show them, and a styled line edit holds a few hundred KiB.
    _linkRow = new QWidget;
    _linkRow->hide();
    chromeLayout->addWidget(_linkRow);
    _refusal = new QLabel;
    _refusal->setWordWrap(true);
    _refusal->setAccessibleDescription(QStringLiteral("refusal"));
    _notice = new QLabel;
    _notice->setWordWrap(true);
    chromeLayout->addWidget(_refusal);
    chromeLayout->addWidget(_notice);
    // The items stand at the top; no room is shared out above or between them.
    chromeLayout->addStretch(1);
    _chromeScroll->setWidget(_chrome);
    _layout->addWidget(_chromeScroll);
    // The buttons change size after the build (their font and style land when shown) and the
    // viewport's width may change on its own: the chrome's height is measured again each time.
    auto* refit = new RefitWatch(this, [this] { fitChrome(); });
    _chrome->installEventFilter(refit);
    _toolbarRow->installEventFilter(refit);
    _chromeScroll->viewport()->installEventFilter(refit);
    // The room between the chrome and the body, for an owner that shows the chrome apart.
    _chromeGap = new QWidget(this);
    _chromeGap->setAttribute(Qt::WA_TransparentForMouseEvents);
    _chromeGap->setFixedHeight(0);
    _chromeGap->hide();
    _layout->addWidget(_chromeGap);

    _bodyScroll = new QScrollArea(this);
    _bodyScroll->setWidgetResizable(true);
    _bodyScroll->setFrameShape(QFrame::NoFrame);
    _bodyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _bodyScroll->setFocusPolicy(Qt::NoFocus);
    _body = new detail::EditorBody(*this);
    _bodyScroll->setWidget(_body);
    _layout->addWidget(_bodyScroll, 1);

    connect(_bodyScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewMoved(); });
    _scroll = new QPropertyAnimation(_bodyScroll->verticalScrollBar(), "value", this);
    _scroll->setDuration(200);
    _scroll->setEasingCurve(QEasingCurve::OutCubic);

    _gapBlink = new QTimer(this);
    _gapBlink->setInterval(530);
    connect(_gapBlink, &QTimer::timeout, this, [this] {
        if (_disposed || !_state->gap()) {
            _gapBlink->stop();
            return;
        }
        _gapShown = !_gapShown;
        scheduleFrame();
    });
    _touchPoll = new QTimer(this);
    _touchPoll->setInterval(50);
    connect(_touchPoll, &QTimer::timeout, this, [this] {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _touchAt);
        pollTouch(_touchStamp + since.count());
    });

    _handleView = std::make_unique<detail::ViewHandles>(*this);
    if (_options.focusAtStart) {
        afterFrame([this] {
            const auto fields = _state->_fieldOrder();
            // The view goes to the caret at the end: the blocks it passes and leaves above may stay guesses.
            _guessAbove = _estimated > 0;
            if (!fields.empty()) caretTo(fields.back().id, _state->_lengthOf(fields.back()));
            // An empty document's one field stands outside the drawn order.
            else if (_placeholder) caretTo(_placeholder->second, 0);
        });
    }
    scheduleFrame();
}

DocumentEditorView::~DocumentEditorView() {
    _disposed = true;
    _scroll->stop();
    // The body goes while the state lives: its focus leaving as it closes reaches the view.
    delete _bodyScroll;
    _bodyScroll = nullptr;
    _body = nullptr;
    hideMenu();
    closeTableMenu();
    for (const TapTarget& r : _linkRecognizers) r->dispose();
    _kept->forEach([](const detail::KeptBlock& kept) {
        for (const TapTarget& r : kept.recognizers) r->dispose();
    });
    _state->rebuild = nullptr;
    _state->focusGap = nullptr;
    _state->postFrame = nullptr;
    _state->focusLinkRow = nullptr;
    _state->geometry = nullptr;
    _state->hideMenu = nullptr;
    _state->dispose();
}

QWidget* DocumentEditorView::body() const { return _body; }

void DocumentEditorView::setDocument(const Value& document) {
    applyHeldKeys();
    DocumentEditor config = _options.config;
    config.document = document;
    const Value before = _state->document();
    _state->reconfigure(config);
    if (before.identity() != _state->document().identity()) _giveBack = true;
    scheduleFrame();
}

void DocumentEditorView::scheduleFrame() {
    if (_framePending || _disposed) return;
    _framePending = true;
    QMetaObject::invokeMethod(this, [this] { frame(); }, Qt::QueuedConnection);
}

void DocumentEditorView::hideEvent(QHideEvent* event) {
    applyHeldKeys();
    QWidget::hideEvent(event);
}

void DocumentEditorView::applyHeldKeys() {
    if (_disposed || !_state->typingQueued()) return;
    try {
        _state->_flushTyping();
    } catch (const std::exception& error) {
        showError(error);
    }
    scheduleFrame();
}

void DocumentEditorView::frameNow() {
    if (_framePending) frame();
}

void DocumentEditorView::afterFrame(std::function<void()> work) { _afterFrame.push_back(std::move(work)); }

void DocumentEditorView::frame() {
    if (!_framePending || _disposed) return;
    const bool gapBefore = _state->gap() || _placeholderShown;
    struct Framing {
        bool& on;
        explicit Framing(bool& flag) : on(flag) { on = true; }
        ~Framing() { on = false; }
    };
    // A change made since the last frame is built before the held keys go in, so that each build
    // looks at one change only.
    if (_state->typingQueued() && _state->generation() == _frameGeneration + 1) {
        try {
            _buildSpan.reset();
            const Framing framing(_framing);
            build();
        } catch (const std::exception& error) {
            _bodyWhole = true;
            showError(error);
        }
    }
    // Keys held for this frame go in before it is built (while it is pending, so none is asked for).
    try {
        _state->_flushTyping();
    } catch (const std::exception& error) {
        showError(error);
    }
    _framePending = false;
    ++_frames;
    try {
        _buildSpan.reset();
        {
            const Framing framing(_framing);
            build();
        }
        // Only what the builds drew anew is painted again, where they know it.
        if (_bodyWhole || gapBefore || _state->gap() || _placeholderShown) {
            _body->update();
            _lastFrameArea.reset();
            _paintAwaited = _body->isVisible();
        } else {
            // A body painted off its layout by part of a pixel paints a pixel more each way.
            const QRect area = _bodyArea.toAlignedRect().adjusted(0, paintShift() != 0 ? -1 : 0, 0, paintShift() != 0 ? 1 : 0);
            _body->update(area);
            _lastFrameArea = _bodyArea;
            _paintAwaited = _body->isVisible() && !area.isEmpty();
        }
        _bodyWhole = false;
        _bodyArea = QRectF();
        // What the change let go of waits for the paint.
        if (_body->isVisible()) detail::frameAwaited();
        // Work registered for after this frame; what it registers waits for the next one.
        std::vector<std::function<void()>> work;
        work.swap(_afterFrame);
        for (auto& w : work) w();
    } catch (const std::exception& error) {
        // A build cut short painted nothing: the next frame paints all.
        _bodyWhole = true;
        showError(error);
    }
    // Blocks standing as guesses are laid out in idle turns after the frame.
    scheduleMeasure();
}

void DocumentEditorView::showError(const std::exception& error) {
    _state->_refuse(std::nullopt, {EditRefusal{"error", std::nullopt, error.what()}});
    scheduleFrame();
}

std::vector<std::string> DocumentEditorView::builtIds() const {
    std::vector<std::string> ids(_built.begin(), _built.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

void DocumentEditorView::markBuilt(const std::string& id) {
    if (_builtSpare.empty()) {
        _built.insert(id);
        return;
    }
    auto entry = std::move(_builtSpare.back());
    _builtSpare.pop_back();
    entry.value() = id;
    auto placed = _built.insert(std::move(entry));
    if (!placed.inserted) _builtSpare.push_back(std::move(placed.node));
}

std::optional<QRectF> DocumentEditorView::fieldRect(const std::string& id) const {
    const auto at = _views.find(id);
    if (at == _views.end() || !_built.count(id)) return std::nullopt;
    return at->second->rect();
}

std::optional<std::uint64_t> DocumentEditorView::blockBuild(const std::string& at) const {
    const detail::KeptBlock* found = _kept->find(at);
    return !found || found->far ? std::nullopt : std::optional<std::uint64_t>(found->build);
}

namespace {

// The top-level block a field id names ("content[12]..."), none for another region.
std::optional<std::size_t> topBlockOf(std::string_view id) {
    constexpr std::string_view head = "content[";
    if (id.substr(0, head.size()) != head) return std::nullopt;
    std::size_t index = 0;
    std::size_t at = head.size();
    if (at >= id.size() || id[at] < '0' || id[at] > '9') return std::nullopt;
    for (; at < id.size() && id[at] >= '0' && id[at] <= '9'; ++at) index = index * 10 + static_cast<std::size_t>(id[at] - '0');
    if (at >= id.size() || id[at] != ']') return std::nullopt;
    return index;
}

// How far above and below the view blocks stay drawn: a view's height, at least this.
constexpr double kLeastReach = 400;

}  // namespace

double DocumentEditorView::bodyWidth() const {
    const double whole = std::max(1, _bodyScroll->viewport()->width());
    return _layoutWidth && *_layoutWidth > 0 ? std::min(*_layoutWidth, whole) : whole;
}

double DocumentEditorView::farWidth() const {
    const QScrollBar* bar = _bodyScroll->verticalScrollBar();
    // A block stands far only in a body taller than the view: where the scroll bar is still to
    // come, the blocks are laid out at the width it leaves.
    if (_bodyScroll->verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded) return bodyWidth();
    QStyleOptionSlider option;
    option.initFrom(bar);
    const int overlap = bar->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, &option, bar);
    const int extent = std::max(0, bar->sizeHint().width() - overlap);
    const int viewport = _bodyScroll->viewport()->width();
    // The room the bar takes beside the viewport, where it is in place already.
    if (_bodyScroll->contentsRect().width() - viewport >= extent) return bodyWidth();
    const int room = std::max(1, viewport - extent);
    return _layoutWidth && *_layoutWidth > 0 ? std::min<double>(*_layoutWidth, room) : room;
}

double DocumentEditorView::bodyLayoutWidth() const { return _farBlocks ? farWidth() : bodyWidth(); }

std::optional<double> DocumentEditorView::widthWithoutBar(double width, double height) const {
    if (_farBlocks || _bodyScroll->verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded) return std::nullopt;
    const double view = _bodyScroll->viewport()->height();
    const double room = std::max(1, _bodyScroll->contentsRect().width());
    const double wider = _layoutWidth && *_layoutWidth > 0 ? std::min(*_layoutWidth, room) : room;
    if (wider <= width || height <= view) return std::nullopt;
    // Wrapping a little wider takes at most about a line off each field: no more than half.
    if (height > 2 * view) return std::nullopt;
    return wider;
}

void DocumentEditorView::bodyResized() {
    if (_root && bodyLayoutWidth() != _bodyLaidOutAt) scheduleFrame();
}

std::vector<std::size_t> DocumentEditorView::heldBlocks() const {
    std::vector<std::size_t> held;
    const auto add = [&](std::string_view id) {
        if (const auto i = topBlockOf(id)) held.push_back(*i);
    };
    add(_current);
    if (const EditorField* focused = _state->_focused()) add(focused->id);
    if (const auto& pending = _state->pendingCaret()) add(pending->field);
    if (const auto& span = _state->span()) {
        add(span->anchorField);
        add(span->focusField);
    }
    add(_pressField);
    if (_dragAnchor) add(_dragAnchor->first);
    if (const auto& refusal = _state->refusal(); refusal && refusal->first) add(*refusal->first);
    if (const auto& notice = _state->notice()) add(notice->field);
    if (const auto& gap = _state->gap(); gap && gap->list.size() == 1 && detail::isKey(gap->list, 0, "content")) {
        if (gap->index > 0) held.push_back(static_cast<std::size_t>(gap->index - 1));
        held.push_back(static_cast<std::size_t>(std::max<std::int64_t>(0, gap->index)));
    }
    if (const auto& cells = _state->cells(); cells && cells->table.size() >= 2 && detail::isKey(cells->table, 0, "content")) {
        if (const auto* i = std::get_if<std::int64_t>(&cells->table[1]); i && *i >= 0) held.push_back(static_cast<std::size_t>(*i));
    }
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    return held;
}

std::string DocumentEditorView::farIdOf(const std::string& at, const detail::KeptBlock& kept, std::size_t field) {
    const detail::KeptBlock::FarField& f = kept.farFields[field];
    if (f.under.empty()) return at + "|" + f.key;
    Path path = pathOfAddress(at);
    path.insert(path.end(), f.under.begin(), f.under.end());
    return DocumentEditorState::_idOf(path, f.key);
}

void DocumentEditorView::addFarFields(std::vector<OrderedField>& out) const {
    if (!_farBlocks) return;
    out.reserve(out.size() + _farBlocks);
    for (std::size_t i = 0; i < _order.size() && i < _blockAddresses.size(); ++i) {
        const detail::KeptBlock& kept = *_order[i];
        if (!kept.far || !_blockAddresses.named(i)) continue;
        const std::string at = *_blockAddresses[i];
        // A top-level block's address names its place.
        const auto top = topBlockOf(at);
        const Path block = top && at.back() == ']' && at.find(']') + 1 == at.size()
                               ? Path{std::string("content"), static_cast<std::int64_t>(*top)}
                               : pathOfAddress(at);
        if (const char* key = kept.farKey()) {
            std::string id;
            id.reserve(at.size() + 8);
            id.append(at).append("|").append(key);
            out.push_back({std::move(id), block, key, nullptr});
        }
        for (std::size_t k = 0; k < kept.farFields.size(); ++k) {
            Path path = block;
            path.insert(path.end(), kept.farFields[k].under.begin(), kept.farFields[k].under.end());
            out.push_back({farIdOf(at, kept, k), std::move(path), kept.farFields[k].key, nullptr});
        }
    }
}

bool DocumentEditorView::longScroll(int value, int target) const {
    const double visible = _bodyScroll->viewport()->height();
    return std::abs(target - value) > 2 * (visible + 2 * std::max(kLeastReach, visible));
}

detail::NearBand DocumentEditorView::nearBand() const {
    detail::NearBand band;
    const QScrollBar* bar = _bodyScroll->verticalScrollBar();
    const double visible = _bodyScroll->viewport()->height();
    band.reach = std::max(kLeastReach, visible);
    // Where a running scroll ends is in view as well: with all it passes, when that is near; else
    // as a band of its own (what the scroll passes is drawn as it comes into view).
    const int value = bar->value();
    const int target = scrollTarget().value_or(value);
    if (!longScroll(value, target)) {
        band.top = std::min(value, target) - band.reach;
        band.bottom = std::max(value, target) + visible + band.reach;
    } else {
        band.top = value - band.reach;
        band.bottom = value + visible + band.reach;
        band.heldBands.emplace_back(target - band.reach, target + visible + band.reach);
    }
    band.held = heldBlocks();
    // Blocks within reach of a held one: the caret's line moves reach them.
    for (const std::size_t i : band.held) {
        if (i >= _order.size() || !_order[i] || (!_order[i]->far && !_order[i]->box)) continue;
        const double at = _order[i]->top();
        band.heldBands.emplace_back(at - band.reach, at + _order[i]->height() + band.reach);
    }
    return band;
}

bool DocumentEditorView::mayStandFar(const detail::KeptBlock& kept) {
    return kept.box && std::all_of(kept.fields.begin(), kept.fields.end(), [](const detail::KeptBlock::Field& f) {
        return f.under.empty() && !f.background && f.field->model.path.size() >= 2;
    });
}

std::unique_ptr<Box> DocumentEditorView::standFar(detail::KeptBlock& kept, double width, bool now) {
    const Size laidOut = kept.box->size();
    const double height = laidOut.width == width ? laidOut.height : kept.box->layout(BoxConstraints::tightWidth(width)).height;
    // The place of the block's own field's key in `kOwnFieldKeys`, plus one; 0 for none.
    const auto own = [&](const EditorField& field) -> std::uint8_t {
        if (kept.fields.size() != 1 || field.model.path.size() != 2) return 0;
        for (std::size_t k = 0; k < detail::kOwnFieldKeys.size(); ++k)
            if (field.model.key == detail::kOwnFieldKeys[k]) return static_cast<std::uint8_t>(k + 1);
        return 0;
    };
    for (const detail::KeptBlock::Field& f : kept.fields) {
        const Path& path = f.field->model.path;
        if (const std::uint8_t key = own(*f.field)) {
            kept.farKeyAt = key;
        } else {
            kept.farFields.push_back({Path(path.begin() + 2, path.end()), f.field->model.key});
        }
        _blockOfField.erase(f.field->serial);
        // The state's field goes: the block is read from the document while far.
        const std::string id = f.field->id;
        _built.erase(id);
        if (const auto view = _views.find(id); view != _views.end() && view->second.get() == f.view) {
            if (!now) _released->views.push_back(std::move(view->second));
            _views.erase(view);
        }
        // At once where the block was made to stand far (the next block's field takes its room),
        // else after the frame, which may still reach it.
        if (now) {
            _fieldIndex.erase(id);
            _state->disposeField(id);
        } else {
            _wentFar.push_back(id);
        }
    }
    kept.fields.clear();
    kept.fields.shrink_to_fit();
    for (const TapTarget& r : kept.recognizers) r->dispose();
    kept.recognizers.clear();
    kept.far = true;
    kept.farWidth = width;
    kept.span = {kept.box->offset().y, height};
    return std::move(kept.box);
}

void DocumentEditorView::viewMoved() {
    if (_disposed || !_bodyScroll || (_farBlocks == 0 && _order.empty())) return;
    const QScrollBar* bar = _bodyScroll->verticalScrollBar();
    const double visible = _bodyScroll->viewport()->height();
    const double reach = std::max(kLeastReach, visible);
    const double half = reach / 2;
    // A long scroll's band is the view's own (its end is drawn apart).
    const int value = bar->value();
    const int target = longScroll(value, scrollTarget().value_or(value)) ? value : scrollTarget().value_or(value);
    const double from = std::min<double>(value, target);
    const double to = std::max<double>(value, target) + visible;
    // Within half the reach of the band drawn last, nothing is looked at again, unless that band
    // was widened for a scroll that has since come nearer its end.
    const bool inside = _nearBand.second >= _nearBand.first && from - half >= _nearBand.first && to + half <= _nearBand.second;
    const bool wide = _nearBand.second - _nearBand.first > to - from + 2 * reach + half;
    if (inside && !wide) return;
    _bandStale = true;
    scheduleFrame();
}

bool DocumentEditorView::letFarBlocksGo(double width) {
    if (!_bandStale || _order.empty() || !_root) return false;
    _bandStale = false;
    const detail::NearBand near = nearBand();
    _nearBand = {near.top, near.bottom};
    auto& column = static_cast<detail::BlockStack&>(*_root);
    bool went = false;
    bool wanted = false;
    std::size_t far = 0;
    std::size_t estimated = 0;
    for (std::size_t i = 0; i < _order.size(); ++i) {
        detail::KeptBlock& kept = *_order[i];
        const double top = kept.top();
        const double bottom = top + kept.height();
        if (kept.far) {
            // A guessed block has no width of its own yet.
            if ((!kept.estimated && kept.farWidth != width) || near.wants(top, bottom, i)) wanted = true;
            ++far;
            if (kept.estimated) ++estimated;
            continue;
        }
        // A block with lines under a field or filled cells is drawn as it stands.
        if (near.wants(top, bottom, i, near.reach) || !mayStandFar(kept)) continue;
        std::unique_ptr<Box> was = standFar(kept, width, false);
        column.replace(*was, kept.span);
        was.reset();
        kept.labels.clear();
        went = true;
        ++far;
    }
    _farBlocks = far;
    _estimated = estimated;
    _farWidth = width;
    _heldSeen = near.held;
    // Far blocks came near (the body moved under the view): drawn by the next frame.
    if (wanted) {
        _bandStale = true;
        scheduleFrame();
    }
    return went;
}

std::vector<FieldSpan> DocumentEditorView::spansOf(const std::string& id) const {
    const auto at = _views.find(id);
    if (at == _views.end() || !_built.count(id) || !at->second->spans) return {};
    return *at->second->spans;
}

bool DocumentEditorView::drawnWithSpans(const std::string& id) const {
    const auto at = _views.find(id);
    return at != _views.end() && at->second->shownSpans;
}

std::vector<QToolButton*> DocumentEditorView::toolbarWidgets() const { return _buttonWidgets; }

QString DocumentEditorView::refusalLine() const { return !_refusal->isHidden() ? _refusal->text() : QString(); }

QString DocumentEditorView::noticeLine() const { return !_notice->isHidden() ? _notice->text() : QString(); }

std::string DocumentEditorView::currentField() const { return _state->fieldById(_current) ? _current : std::string(); }

void DocumentEditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitChrome();
    _bandStale = true;
    scheduleFrame();
}

void DocumentEditorView::setLook(const ColourScheme& scheme, const TextStyle& base) {
    _options.scheme = scheme;
    _options.base = base;
    // Formats resolve their colours through the look: the format, every kept block and every
    // field's spans are made again.
    _look.reset();
    _format.reset();
    _formatKeys.reset();
    _dropKept = true;
    for (auto& [id, view] : _views) view->drawn = false;
    scheduleFrame();
}

void DocumentEditorView::setLayoutWidth(std::optional<double> width) {
    if (_layoutWidth == width) return;
    _layoutWidth = width;
    scheduleFrame();
}

void DocumentEditorView::hideMenu() {
    if (!_menu) return;
    QMenu* menu = _menu;
    _menu = nullptr;
    menu->hide();
    menu->deleteLater();
}

void DocumentEditorView::showMenu(std::optional<QPoint> at) {
    const auto ends = selectionEnds();
    if (!ends || _disposed) return;
    const auto first = caretRect(*ends->first.field, ends->first.offset);
    const auto second = caretRect(*ends->second.field, ends->second.offset);
    if (!first || !second) return;
    hideMenu();
    // A window of its own even where the editor is drawn in a graphics scene.
    _menu = new QMenu(popupParentOf(this));
    _menu->addAction(tr("Copy"), this, [this] {
        _state->_copy();
        hideMenu();
    });
    _menu->addAction(tr("Cut"), this, [this] {
        hideMenu();
        _state->_cut();
    });
    _menu->addAction(tr("Paste"), this, [this] {
        hideMenu();
        _state->_pasteOverSelection();
    });
    _menu->addAction(tr("Select all"), this, [this] {
        hideMenu();
        selectAll();
        afterFrame([this] { showMenu(); });
        scheduleFrame();
    });
    const QPoint anchor = at ? *at : screenPointOf(_body, second->bottomRight());
    detail::popupInsideWindow(_menu, anchor);
}

}  // namespace present
