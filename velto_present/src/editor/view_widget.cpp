#include "velto_present/editor/editor_view.hpp"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "document/tree.hpp"
#include "toolbar_flow.hpp"
#include "velto_present/document/blocks.hpp"
#include "velto_present/document/boxes.hpp"
#include "view_field.hpp"
#include "view_blocks.hpp"
#include "view_handles.hpp"

namespace present {
namespace {

constexpr double kPlaceholderAlpha = 0.45;

QString qt(const std::string& text) { return QString::fromStdString(text); }

std::u16string u16(const std::string& text) { return utf16Of(text); }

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

// The paste notice: its field, when it stands under one, and its text.
std::optional<std::pair<std::optional<std::string>, std::string>> noticeOf(const DocumentEditorState& state) {
    if (!state.notice()) return std::nullopt;
    return std::pair{std::optional(state.notice()->field), state.notice()->text};
}

// A point of a widget on the screen, also for a widget drawn in a graphics scene: through the
// proxy that embeds its window and the view that shows that scene.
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

// Where a popup of the widget belongs: outside any graphics scene, so that it is not drawn into it.
QWidget* popupParentOf(QWidget* widget) {
    QWidget* window = widget->window();
    if (const QGraphicsProxyWidget* proxy = window->graphicsProxyWidget(); proxy && proxy->scene()) {
        for (QGraphicsView* view : proxy->scene()->views())
            if (view->isVisible()) return popupParentOf(view);
    }
    return widget;
}

// Announces a changed line to assistive technology.
void announce(QLabel* label) {
    label->setAccessibleName(label->text());
    if (QAccessible::isActive()) {
        QAccessibleEvent event(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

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

QTextCharFormat charFormatOf(const TextStyle& style) {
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
    setMouseTracking(false);
    setCursor(Qt::IBeamCursor);
}

void EditorBody::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    _view->paintBody(painter);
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
    _state->focusGap = [this] { gapEntered(); };
    _geometry = std::make_unique<detail::ViewGeometry>(*this);
    _same = std::make_unique<detail::Sameness>();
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
    _linkRow = new QWidget;
    _linkRow->hide();
    chromeLayout->addWidget(_linkRow);
    buildLinkRow();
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

    _bodyScroll = new QScrollArea(this);
    _bodyScroll->setWidgetResizable(true);
    _bodyScroll->setFrameShape(QFrame::NoFrame);
    _bodyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _bodyScroll->setFocusPolicy(Qt::NoFocus);
    _body = new detail::EditorBody(*this);
    _bodyScroll->setWidget(_body);
    _layout->addWidget(_bodyScroll, 1);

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
            const auto fields = order();
            if (!fields.empty()) caretTo(fields.back()->id, fields.back()->model.text.size());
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
    for (const auto& [at, kept] : _kept) {
        for (const TapTarget& r : kept->recognizers) r->dispose();
    }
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
    DocumentEditor config = _options.config;
    config.document = document;
    _state->reconfigure(config);
    scheduleFrame();
}

void DocumentEditorView::scheduleFrame() {
    if (_framePending || _disposed) return;
    _framePending = true;
    QMetaObject::invokeMethod(this, [this] { frame(); }, Qt::QueuedConnection);
}

void DocumentEditorView::frameNow() {
    if (_framePending) frame();
}

void DocumentEditorView::afterFrame(std::function<void()> work) { _afterFrame.push_back(std::move(work)); }

void DocumentEditorView::frame() {
    if (!_framePending || _disposed) return;
    _framePending = false;
    ++_frames;
    try {
        build();
        _body->update();
        // Work registered for after this frame; what it registers waits for the next one.
        std::vector<std::function<void()>> work;
        work.swap(_afterFrame);
        for (auto& w : work) w();
    } catch (const std::exception& error) {
        showError(error);
    }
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
    return at->second->rect;
}

std::optional<std::uint64_t> DocumentEditorView::blockBuild(const std::string& at) const {
    const auto found = _kept.find(at);
    return found == _kept.end() ? std::nullopt : std::optional(found->second->build);
}

std::vector<FieldSpan> DocumentEditorView::spansOf(const std::string& id) const {
    const auto at = _views.find(id);
    return at == _views.end() || !_built.count(id) ? std::vector<FieldSpan>{} : at->second->spans;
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
    scheduleFrame();
}

void DocumentEditorView::fitChrome() {
    if (_chromeScroll->isHidden()) return;
    const int half = std::max(0, height() / 2);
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
    _chromeScroll->setVerticalScrollBarPolicy(scrolled ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (needed < 0) needed = _chrome->sizeHint().height();
    _chromeScroll->setFixedHeight(std::min(needed, half));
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

// --- The build ------------------------------------------------------------------------------

EditorField& DocumentEditorView::fieldAt(const Path& path, const std::string& key) {
    // The build meets every field once: found through this frame's index, not a walk of all fields.
    const std::string id = DocumentEditorState::_idOf(path, key);
    const auto known = _fieldIndex.find(id);
    EditorField& field = known != _fieldIndex.end() ? *known->second : _state->field(path, key);
    _fieldIndex[id] = &field;
    if (field.generation != _state->generation()) {
        field.model = FieldModel::of(_state->document(), path, key);
        field.generation = _state->generation();
    }
    markBuilt(field.id);
    auto& view = _views[field.id];
    if (!view) view = std::make_unique<detail::ViewField>();
    return field;
}

std::unique_ptr<Box> DocumentEditorView::label(const std::string& text, const TextStyle& style) {
    auto owned = std::make_unique<FieldText>();
    owned->setPlain(u16(text), charFormatOf(style), std::nullopt);
    static const FieldMarks none;
    auto box = std::make_unique<FieldBox>(*owned, none);
    _labels.push_back(std::move(owned));
    return box;
}

std::vector<FieldSpan> DocumentEditorView::spansOf(const ResolvedLook& look, const Format& format,
                                                   const FieldModel& model, const TextStyle& style) const {
    std::vector<FieldSpan> spans;
    const QTextCharFormat base = charFormatOf(style);
    for (std::size_t i = 0; i < model.segments.size(); ++i) {
        const Segment& segment = model.segments[i];
        if (model.code() && i > 0) spans.push_back({u"\n", base, nullptr});
        Path at = segment.path;
        at.emplace_back(segment.key);
        at.emplace_back(segment.run);
        TextStyle own = format.style(addressOfPath(at), style);
        if (segment.isText || model.code()) {
            if (segment.link && segment.link >= 0 && static_cast<std::size_t>(*segment.link) < model.runs.size()) {
                const auto to = Node::member(model.runs[static_cast<std::size_t>(*segment.link)], "to");
                if (Destination::ofDocumentRun(to)) {
                    own.colour = look.scheme().primary;
                    own.decorationColour = look.scheme().primary;
                    own.underline = true;
                }
            }
            spans.push_back({segment.text, charFormatOf(own), nullptr});
        } else if (segment.text == u"\uFFFC") {
            // The run's own drawing lands with the run drawing; until then an empty box.
            spans.push_back({segment.text, charFormatOf(own), std::make_shared<InlineObject>()});
        } else {
            spans.push_back({segment.text, charFormatOf(own), nullptr});
        }
    }
    return spans;
}

std::unique_ptr<Box> DocumentEditorView::fieldFor(const ResolvedLook& look, const Format& format, const std::string& at,
                                                  const std::string& kind, const std::string& key,
                                                  const TextStyle& style, std::optional<std::string> prefix, bool wrap) {
    if (at.empty() || editableKey(kind) != key) return nullptr;
    EditorField& field = fieldAt(pathOfAddress(at), key);
    refreshSpans(look, format, field, style);
    return fieldView(look, field, std::move(prefix), wrap);
}

void DocumentEditorView::refreshSpans(const ResolvedLook& look, const Format& format, EditorField& field,
                                      const TextStyle& style) {
    detail::ViewField& view = *_views[field.id];
    // A field whose runs, style and formats are as last drawn keeps its spans and its layout.
    const auto sameRuns = [&] {
        if (view.runsGeneration == field.generation) return true;
        if (view.shownRuns.size() != field.model.runs.size()) return false;
        for (std::size_t i = 0; i < view.shownRuns.size(); ++i) {
            const Value& a = view.shownRuns[i];
            const Value& b = field.model.runs[i];
            if (!(*_same)(a, b)) return false;
        }
        return true;
    };
    if (view.drawn && view.formatKey == _buildingFormat && view.style == style && view.spansText == field.model.text &&
        sameRuns()) {
        view.runsGeneration = field.generation;
        return;
    }
    view.formatKey = _buildingFormat;
    view.style = style;
    view.spans = spansOf(look, format, field.model, style);
    view.shownRuns = field.model.runs;
    view.spansText = field.model.text;
    view.runsGeneration = field.generation;
    view.drawn = false;
}

void DocumentEditorView::markField(const ResolvedLook& look, const EditorField& field, detail::ViewField& view) const {
    const FieldValue& value = field.controller.value();
    view.marks.caretColour = qColourOf(look.caret);
    view.marks.selectionColour = qColourOf(look.scheme().primary.withAlpha(0.3));
    view.marks.selection = value.selection;
    view.marks.composing = value.composing;
    view.marks.caret = fieldHasFocus(field) && value.selection ? std::optional(value.selection->second) : std::nullopt;
}

std::optional<QColor> DocumentEditorView::cellBackground(const EditorField& field, const detail::ViewField& view) const {
    const auto& cells = _state->cells();
    if (!cells) return std::nullopt;
    const auto cell = _state->_cellOf(field);
    if (cell && samePath(cell->table, cells->table) && cell->row >= std::min(cells->anchorRow, cells->focusRow) &&
        cell->row <= std::max(cells->anchorRow, cells->focusRow) &&
        cell->column >= std::min(cells->anchorColumn, cells->focusColumn) &&
        cell->column <= std::max(cells->anchorColumn, cells->focusColumn)) {
        return view.marks.selectionColour;
    }
    return std::nullopt;
}

std::string DocumentEditorView::underText(const std::string& id) const {
    const auto& refusal = _state->refusal();
    const auto notice = noticeOf(*_state);
    std::string under;
    if (refusal && refusal->first == id) under = refusalText(refusal->second);
    if (notice && notice->first == id) under += (refusal && refusal->first == id ? "\n" : "") + notice->second;
    return under;
}

bool DocumentEditorView::keepBlock(const ResolvedLook& look, detail::KeptBlock& kept) {
    // Every field of the block must draw as it did: same text shown, spans made from the same
    // runs, same cell fill and the same lines under it.
    const auto& refusal = _state->refusal();
    const auto& notice = _state->notice();
    for (const detail::KeptBlock::Field& f : kept.fields) {
        EditorField& field = *f.field;
        detail::ViewField& view = *f.view;
        if (field.generation != _state->generation()) {
            field.model = FieldModel::of(_state->document(), f.path, f.key);
            field.generation = _state->generation();
        }
        const FieldValue& value = field.controller.value();
        const bool spans = value.text == field.model.text;
        if (!view.drawn || view.box != nullptr || view.shownSpans != spans || view.shownText != value.text ||
            view.spansText != field.model.text || view.formatKey != _buildingFormat) {
            return false;
        }
        if (view.runsGeneration != field.generation) {
            if (view.shownRuns.size() != field.model.runs.size()) return false;
            for (std::size_t i = 0; i < view.shownRuns.size(); ++i) {
                if (!(*_same)(view.shownRuns[i], field.model.runs[i])) return false;
            }
        }
        if (cellBackground(field, view) != f.background) return false;
        // Lines under a field stand only under the refused or noticed one.
        const bool named = (refusal && refusal->first == f.id) || (notice && notice->field == f.id);
        if ((named || !f.under.empty()) && underText(f.id) != f.under) return false;
    }
    for (const detail::KeptBlock::Field& f : kept.fields) {
        markBuilt(f.id);
        f.view->runsGeneration = f.field->generation;
        f.view->box = f.box;
        markField(look, *f.field, *f.view);
        if (!f.under.empty()) _underFields[f.id] = f.under;
    }
    return true;
}

std::unique_ptr<Box> DocumentEditorView::fieldView(const ResolvedLook& look, EditorField& field,
                                                   std::optional<std::string> prefix, bool wrap) {
    detail::ViewField& view = *_views[field.id];
    const FieldValue& value = field.controller.value();
    const std::optional<double> lineHeight =
        view.style.lineHeight ? std::optional(*view.style.lineHeight * view.style.fontSize.value_or(look.em()))
                              : std::nullopt;
    // Spans while the controller shows the model's text; plain text in between (a composition).
    const bool spans = value.text == field.model.text;
    const bool stale = !view.drawn || view.shownSpans != spans || view.shownText != value.text;
    if (stale) {
        if (spans) {
            view.text.setSpans(view.spans, charFormatOf(view.style), lineHeight);
        } else {
            view.text.setPlain(value.text, charFormatOf(view.style), lineHeight);
        }
        view.drawn = true;
        view.shownSpans = spans;
        view.shownText = value.text;
    }
    markField(look, field, view);
    const std::optional<QColor> background = cellBackground(field, view);
    auto box = std::make_unique<FieldBox>(view.text, view.marks, background);
    view.box = box.get();
    if (_building) {
        _building->fields.push_back({field.id, field.model.path, field.model.key, view.box, background, {}, &field, &view});
    }
    std::unique_ptr<Box> shown = std::move(box);
    if (!wrap) shown = std::make_unique<UnwrappedBox>(std::move(shown));
    if (prefix) {
        const double em = view.style.fontSize.value_or(look.em());
        shown = std::make_unique<MarkedRowBox>(1.5 * em, 0.3 * em, label(*prefix, view.style), std::move(shown));
    }
    // The refusal and the notice of this field stand under it.
    const auto& refusal = _state->refusal();
    const auto notice = noticeOf(*_state);
    const bool refusalHere = refusal && refusal->first == field.id;
    const bool noticeHere = notice && notice->first == field.id;
    if (!refusalHere && !noticeHere) return shown;
    auto column = std::make_unique<ColumnBox>();
    column->add(std::move(shown));
    TextStyle small = look.base();
    small.fontSize = 0.85 * look.em();
    if (refusalHere) {
        TextStyle danger = small;
        danger.colour = look.danger;
        const std::string text = refusalText(refusal->second);
        _underFields[field.id] = text;
        column->add(std::make_unique<SpacerBox>(0.2 * small.fontSize.value_or(12)));
        column->add(label(text, danger));
    }
    if (noticeHere) {
        TextStyle italic = small;
        italic.italic = true;
        italic.colour = look.base().colour.value_or(look.inkColour).withAlpha(0.7);
        _underFields[field.id] += (refusalHere ? "\n" : "") + notice->second;
        column->add(label(notice->second, italic));
    }
    if (_building) _building->fields.back().under = _underFields[field.id];
    return column;
}

std::unique_ptr<Box> DocumentEditorView::buildBody(const ResolvedLook& look, const Format& format) {
    auto column = std::make_unique<detail::BlockStack>();
    _placeholder.reset();
    std::map<std::string, std::unique_ptr<detail::KeptBlock>> kept;
    kept.swap(_kept);
    if (_dropKept) kept.clear();
    _dropKept = false;
    _buildingFormat = _formatKeys->whole;
    if (_state->resolveError()) {
        TextStyle danger = look.base();
        danger.colour = look.danger;
        column->add(label("this document — " + *_state->resolveError(), danger));
        return column;
    }
    const auto content = Node::member(_state->document(), "content");
    if (!content || Node::items(*content).empty()) {
        const Path first{"content", std::int64_t{0}};
        EditorField& field = fieldAt(first, "content");
        refreshSpans(look, format, field, look.base());
        column->add(fieldView(look, field, std::nullopt, true));
        if (field.controller.value().text.empty()) {
            _placeholder = std::pair{QPointF(0, 0), field.id};
            _placeholderStyle = look.base();
            _placeholderStyle.colour = look.base().colour.value_or(look.inkColour).withAlpha(kPlaceholderAlpha);
        }
        return column;
    }
    // The block drawing lays the document out; each editable run list it meets is a field.
    const Observables& observables = _state->observables();
    const std::vector<Value> copied =
        detail::plainItems(observables.contentTree) ? std::vector<Value>{} : tree::items(observables.contentTree);
    const std::vector<Value>& top =
        detail::plainItems(observables.contentTree) ? *detail::plainItems(observables.contentTree) : copied;
    BlockDraw::Setup setup;
    setup.look = &look;
    setup.format = &format;
    setup.follow = _options.onFollow;
    setup.pictures = _options.pictures;
    setup.recognizers = &_linkRecognizers;
    // Note marks only place anchors, and the editor keeps none.
    setup.fields = [this, &look, &format](const Value& block, const std::string& key, const TextStyle& style,
                                          const std::optional<std::string>& prefix, bool wrap) -> BoxPtr {
        const auto at = tree::textAt(block, "at");
        if (!at) return nullptr;
        return fieldFor(look, format, *at, tree::textAt(block, "node").value_or(""), key, style, prefix, wrap);
    };
    BlockDraw draw(std::move(setup));
    // A block whose resolved value, format rows and fields are as the last frame built them
    // keeps its boxes; the others are drawn again. The gaps between them are as the drawing's.
    const double base = look.theme().gap;
    std::optional<double> previousAfter;
    for (std::size_t i = 0; i < top.size(); ++i) {
        const Value& node = top[i];
        // Read once this frame, with the format keys.
        static const std::optional<std::string> none;
        const std::optional<std::string>& path = i < _blockAddresses.size() ? _blockAddresses[i] : none;
        const std::string at = path.value_or("");
        // A block without an address, or one met twice, is drawn afresh and not kept.
        const bool keepable = path && !_kept.count(at);
        std::unique_ptr<detail::KeptBlock> record;
        // The map's entry moves over with the record.
        decltype(kept)::node_type entry;
        if (keepable) {
            if (auto found = kept.find(at); found != kept.end()) {
                entry = kept.extract(found);
                record = std::move(entry.mapped());
            }
        }
        // The block is kept while its resolved value hashes the same and what it reads of the format is the same.
        _buildingFormat = keepable ? _formatKeys->of(at) : _formatKeys->whole;
        const bool sameFormat = record && record->formatKey == _buildingFormat;
        // The value made anew by the resolution is hashed (the last frame's is not read again).
        const bool sameNode = record && node.identity() && record->node.identity() == node.identity();
        const std::uint64_t nodeHash = sameNode ? record->nodeHash : detail::hashOf(node);
        const double before = sameFormat ? record->spaceBefore : format.lengthAt(path, "space-before");
        const double after = sameFormat ? record->spaceAfter : format.lengthAt(path, "space-after");
        if (i > 0 && previousAfter) {
            column->add(std::make_unique<SpacerBox>(std::max({base * look.em(), *previousAfter, before})));
        }
        previousAfter = path ? std::optional(after) : std::nullopt;
        if (sameFormat && record->nodeHash == nodeHash && keepBlock(look, *record)) {
            if (record->node.identity() != node.identity()) {
                _released->values.push_back(std::move(record->node));
                record->node = node;
            }
            column->lend(*record->box);
            entry.mapped() = std::move(record);
            _kept.insert(std::move(entry));
            continue;
        }
        if (record) _released->values.push_back(std::move(record->node));
        record.reset();
        auto made = std::make_unique<detail::KeptBlock>();
        made->node = node;
        made->nodeHash = nodeHash;
        made->formatKey = _buildingFormat;
        made->spaceBefore = before;
        made->spaceAfter = after;
        made->build = ++_blockBuilds;
        const std::size_t labels = _labels.size();
        const std::size_t recognizers = _linkRecognizers.size();
        _building = keepable ? made.get() : nullptr;
        BoxPtr box = draw.block(node);
        _building = nullptr;
        if (!keepable || !box) {
            column->add(std::move(box));
            continue;
        }
        for (std::size_t l = labels; l < _labels.size(); ++l) made->labels.push_back(std::move(_labels[l]));
        _labels.resize(labels);
        made->recognizers.assign(_linkRecognizers.begin() + static_cast<std::ptrdiff_t>(recognizers), _linkRecognizers.end());
        _linkRecognizers.resize(recognizers);
        made->box = std::move(box);
        // A kept block stands outside the column's parents: it asks for its own paints.
        made->box->setRepaintHandler([this] {
            if (_body) _body->update();
        });
        column->lend(*made->box);
        if (entry) {
            entry.mapped() = std::move(made);
            _kept.insert(std::move(entry));
        } else {
            _kept.emplace(at, std::move(made));
        }
    }
    // What the last frame built and this one did not goes with `kept`.
    for (auto& [at, gone] : kept) _released->values.push_back(std::move(gone->node));
    _buildingFormat = _formatKeys->whole;
    if (!observables.notes.empty()) column->add(draw.endnotes(observables.notes, !top.empty()));
    if (!observables.undecided.empty()) column->add(draw.undecided(observables.undecided, !top.empty()));
    return column;
}

void DocumentEditorView::build() {
    // What the last frame let go of, when no idle turn came since its paint.
    _released->clear();
    for (const TapTarget& r : _linkRecognizers) r->dispose();
    _linkRecognizers.clear();
    while (!_built.empty()) _builtSpare.push_back(_built.extract(_built.begin()));
    _underFields.clear();
    for (auto& [id, view] : _views) view->box = nullptr;
    // The index is made again only when the state's fields are others: a field made since
    // raises the highest serial, a field gone lowers the count.
    std::uint64_t serial = 0;
    for (const auto& field : _state->fields()) serial = std::max(serial, field->serial);
    const std::pair fields{_state->fields().size(), serial};
    if (fields != _indexed || _fieldIndex.size() != fields.first) {
        _fieldIndex.clear();
        for (const auto& field : _state->fields()) _fieldIndex[field->id] = field.get();
    }
    if (_state->runs() != _runsSeen) {
        _runsSeen = _state->runs();
        _selectionKey.reset();
    }
    if (!_look) _look = std::make_unique<ResolvedLook>(_options.scheme, _options.base);
    const ResolvedLook& look = *_look;
    // The format and its keys by block are read again when the format table's rows or the blocks
    // are others. A table made anew with the same rows keeps the format read from the last one.
    const Observables& observables = _state->observables();
    _same->forget();
    const bool sameTable = observables.formatTable.identity() && observables.formatTable.identity() == _formatTable.identity();
    // Rows share most of their entries: a few lists of their own per row.
    const auto* rows = detail::plainItems(observables.formatTable, "map");
    const std::size_t lists = 8 * (rows ? rows->size() : 1024);
    const std::uint64_t tableHash = sameTable ? _tableHash : detail::SharedHash(lists)(observables.formatTable);
    const bool sameRows = _format && tableHash == _tableHash;
    _tableHash = tableHash;
    if (!sameRows) {
        if (_format) _released->formats.push_back(std::move(_format));
        _format = std::make_unique<Format>(observables.formatTable, look);
    }
    if (!sameRows || observables.contentTree.identity() != _contentTree.identity() || !_formatKeys) {
        std::vector<std::optional<std::string>> addresses;
        const std::vector<Value> copied = detail::plainItems(observables.contentTree) ? std::vector<Value>{}
                                                                                : tree::items(observables.contentTree);
        const std::vector<Value>& top = detail::plainItems(observables.contentTree) ? *detail::plainItems(observables.contentTree) : copied;
        addresses.reserve(top.size());
        for (const Value& block : top) addresses.push_back(detail::addressOf(block));
        if (!sameRows || addresses != _blockAddresses || !_formatKeys) {
            std::vector<std::string> blocks;
            for (const auto& at : addresses) {
                if (at) blocks.push_back(*at);
            }
            _formatKeys = std::make_unique<detail::FormatKeys>(detail::formatKeysOf(observables.formatTable, *_format, blocks));
        }
        _blockAddresses = std::move(addresses);
    }
    if (_formatTable.identity() != observables.formatTable.identity()) {
        _released->values.push_back(std::move(_formatTable));
        _formatTable = observables.formatTable;
    }
    if (_contentTree.identity() != observables.contentTree.identity()) {
        _released->values.push_back(std::move(_contentTree));
        _contentTree = observables.contentTree;
    }
    const Format& format = *_format;
    std::vector<std::unique_ptr<FieldText>> oldLabels;
    oldLabels.swap(_labels);
    std::unique_ptr<Box> previous = std::move(_root);
    _root = buildBody(look, format);
    // A picture that arrives after the build repaints the body; its size was known when built.
    _root->setRepaintHandler([this] {
        if (_body) _body->update();
    });
    previous.reset();
    _indexed = {_state->fields().size(), 0};
    for (const auto& field : _state->fields()) _indexed.second = std::max(_indexed.second, field->serial);
    afterFrame([this] { afterBuild(); });
    buildChrome(look);

    const double whole = std::max(1, _bodyScroll->viewport()->width());
    const double width = _layoutWidth && *_layoutWidth > 0 ? std::min(*_layoutWidth, whole) : whole;
    const Size size = _root->layout(BoxConstraints::tightWidth(width));
    for (auto& [id, view] : _views) {
        view->rect.reset();
        if (!view->box) continue;
        const Offset at = originOf(*view->box);
        view->rect = QRectF(at.x, at.y, view->box->size().width, view->box->size().height);
    }
    if (_placeholder) {
        const auto rect = fieldRect(_placeholder->second);
        _placeholder->first = rect ? rect->topLeft() : QPointF();
    }
    _placeholderShown = _placeholder.has_value();
    _body->setMinimumHeight(static_cast<int>(std::ceil(size.height)));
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
    std::vector<ToolButton> buttons = toolbarButtons(input);
    const ToolbarMetrics metrics = toolbarMetrics(_options.chrome, look.base().fontSize);
    const bool same = buttons.size() == _buttons.size() &&
                      std::equal(buttons.begin(), buttons.end(), _buttons.begin(), [](const auto& a, const auto& b) {
                          return a.label == b.label && a.action == b.action;
                      });
    auto* row = static_cast<detail::ToolbarFlow*>(_toolbarRow->layout());
    if (!same) {
        for (QToolButton* w : _buttonWidgets) w->deleteLater();
        _buttonWidgets.clear();
        while (QLayoutItem* item = row->takeAt(0)) delete item;
        int group = buttons.empty() ? 0 : buttons.front().group;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const int gap = buttons[i].group != group ? static_cast<int>(metrics.groupGap) : 0;
            group = buttons[i].group;
            auto* w = new QToolButton(_toolbarRow);
            w->setFocusPolicy(Qt::NoFocus);
            w->setAutoRaise(true);
            w->setCheckable(true);
            const auto side = static_cast<int>(std::ceil(metrics.minButton));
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
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QToolButton* w = _buttonWidgets[i];
        w->setToolTip(qt(buttons[i].label));
        w->setAccessibleName(qt(buttons[i].label));
        w->setEnabled(buttons[i].enabled);
        w->setChecked(buttons[i].selected);
    }
    _buttons = std::move(buttons);
    _toolbarRow->setVisible(_options.chrome != DocumentEditorChrome::none);
    // The link row while a link is pending.
    const bool linkOpen = _state->pendingLink().has_value() && _options.chrome != DocumentEditorChrome::none;
    if (linkOpen && _linkRow->isHidden()) {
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
    _refusal->setFont(small);
    _refusal->setStyleSheet(QStringLiteral("color: %1").arg(qColourOf(look.danger).name(QColor::HexArgb)));
    if (_refusal->text() != refusalTextNow) {
        _refusal->setText(refusalTextNow);
        announce(_refusal);
    }
    _refusal->setVisible(refusalTop);
    const auto notice = noticeOf(*_state);
    const bool noticeTop = notice && (!notice->first || !_built.count(*notice->first));
    const QString noticeText = noticeTop ? qt(notice->second) : QString();
    small.setItalic(true);
    _notice->setFont(small);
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

void DocumentEditorView::afterBuild() {
    if (_disposed) return;
    if (_state->gap()) placeGap();
    _handleView->placeHandles();
    // Fields this frame did not build go.
    std::vector<std::string> gone;
    for (const auto& field : _state->fields()) {
        if (!_built.count(field->id)) gone.push_back(field->id);
    }
    for (const std::string& id : gone) {
        if (_current == id) _current.clear();
        _fieldIndex.erase(id);
        _state->disposeField(id);
        _views.erase(id);
    }
    _indexed = {_state->fields().size(), 0};
    for (const auto& field : _state->fields()) _indexed.second = std::max(_indexed.second, field->serial);
    if (const auto pending = _state->takePendingCaret()) {
        EditorField* field = _state->fieldById(pending->field);
        if (!field || !_built.count(pending->field)) return;
        _state->setSelectionSyncing(*field, pending->base, pending->extent);
        _current = field->id;
        if (fieldHasFocus(*field)) {
            selectionChanged(*field);
        } else {
            focusField(*field);
        }
        scheduleFrame();
        return;
    }
    EditorField* current = _state->fieldById(_current);
    if (!_selectionKey && current && fieldHasFocus(*current)) selectionChanged(*current);
    revealCaret();
}

void DocumentEditorView::revealCaret() {
    std::optional<QRectF> rect;
    std::string key;
    if (const auto& gap = _state->gap()) {
        rect = _gapRect;
        key = "gap ";
        key.append(addressOfPath(gap->list)).append(" ").append(std::to_string(gap->index)).append(gap->after ? " after" : "");
    } else if (EditorField* field = _state->fieldById(_current); field && fieldHasFocus(*field)) {
        if (const auto& selection = field->controller.value().selection) {
            rect = caretRect(*field, selection->second);
            key = field->id;
            key.append(" ").append(std::to_string(selection->second));
        }
    }
    if (!rect) return;
    key.append(" ").append(std::to_string(_state->generation()));
    if (key == _revealed) return;
    _revealed = key;
    bringIntoView(*rect);
}

void DocumentEditorView::bringIntoView(const QRectF& rect, std::optional<double> alignment) {
    QScrollBar* bar = _bodyScroll->verticalScrollBar();
    const double visible = _bodyScroll->viewport()->height();
    const bool running = _scroll->state() == QAbstractAnimation::Running;
    const int from = running ? _scroll->endValue().toInt() : bar->value();
    double target = from;
    if (alignment) {
        target = rect.top() - *alignment * visible;
    } else if (rect.top() < from) {
        target = rect.top();
    } else if (rect.bottom() > from + visible) {
        target = rect.bottom() - visible;
    }
    // The body's height is known before the scroll area has taken it in.
    const double most = std::max<double>(0, std::max(_body->minimumHeight(), _body->height()) - visible);
    const int to = static_cast<int>(std::lround(std::clamp(target, 0.0, most)));
    if (to == from) return;
    _scroll->stop();
    _scroll->setStartValue(bar->value());
    _scroll->setEndValue(to);
    _scroll->start();
}

QAbstractAnimation* DocumentEditorView::scrollAnimation() const { return _scroll; }

std::optional<int> DocumentEditorView::scrollTarget() const {
    if (_scroll->state() != QAbstractAnimation::Running) return std::nullopt;
    return _scroll->endValue().toInt();
}

std::vector<std::pair<EditorField*, QRectF>> DocumentEditorView::laidOut() const {
    std::vector<std::pair<EditorField*, QRectF>> out;
    for (const auto& field : _state->fields()) {
        if (!_built.count(field->id) || field->model.missing) continue;
        const auto at = _views.find(field->id);
        if (at == _views.end() || !at->second->rect || at->second->rect->isEmpty()) continue;
        out.emplace_back(field.get(), *at->second->rect);
    }
    return out;
}

std::optional<QRectF> DocumentEditorView::caretRect(const EditorField& field, std::size_t offset) const {
    const auto at = _views.find(field.id);
    if (at == _views.end() || !at->second->rect) return std::nullopt;
    const std::size_t clamped = std::min(offset, field.model.text.size());
    return at->second->text.caretRect(clamped).translated(at->second->rect->topLeft());
}

std::optional<QRectF> DocumentEditorView::caretRectAt(const std::string& id, std::size_t offset) const {
    const EditorField* field = _state->fieldById(id);
    return field ? caretRect(*field, offset) : std::nullopt;
}

void DocumentEditorView::placeGap() {
    const auto& gap = _state->gap();
    if (!gap || !_root || _root->size().width <= 0) return;
    const std::int64_t neighbour = gap->after ? gap->index - 1 : gap->index;
    Path block = gap->list;
    block.emplace_back(neighbour);
    std::optional<QRectF> rect;
    std::vector<std::pair<EditorField*, QRectF>> under;
    for (const auto& [field, r] : laidOut()) {
        if (!present::under(field->model.path, block)) continue;
        under.emplace_back(field, r);
        if (samePath(field->model.path, block) && field->model.key == "name") continue;
        rect = rect ? rect->united(r) : r;
    }
    if (!rect || under.empty()) return;
    std::stable_sort(under.begin(), under.end(), [](const auto& a, const auto& b) {
        if (std::abs(a.second.top() - b.second.top()) >= 0.5) return a.second.top() < b.second.top();
        return a.second.left() < b.second.left();
    });
    EditorField* line = gap->after ? under.back().first : under.front().first;
    const auto view = _views.find(line->id);
    const double h = view != _views.end() ? view->second->text.lineHeight() : 20.0;
    QPointF at = gap->after ? QPointF(rect->right() + h / 2, rect->bottom() - h) : QPointF(rect->left() - h / 2, rect->top());
    at.setX(std::clamp(at.x(), 0.0, std::max(0.0, _root->size().width - 2)));
    const QRectF next(at, QSizeF(2, h));
    if (_gapRect != next) {
        _gapRect = next;
        scheduleFrame();
    }
}

void DocumentEditorView::paintBody(QPainter& painter) {
    if (!_root) return;
    // Only the visible part is painted; fields outside it are skipped.
    if (!painter.hasClipping()) {
        const QRect visible = _body->visibleRegion().boundingRect();
        if (!visible.isEmpty()) painter.setClipRect(visible, Qt::IntersectClip);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    _root->paint(painter, {});
    if (_placeholder) {
        painter.setFont(charFormatOf(_placeholderStyle).font());
        painter.setPen(qColourOf(_placeholderStyle.colour.value_or(Colour{})));
        const QFontMetricsF metrics(painter.font());
        painter.drawText(_placeholder->first + QPointF(0, metrics.ascent()), qt(_options.placeholder));
    }
    if (_state->gap() && _gapShown && _gapRect) {
        const ResolvedLook look(_options.scheme, _options.base);
        GapCaretMark{*_gapRect, qColourOf(look.caret)}.paint(painter);
    }
    // The values the frame let go of are released once it is painted, in the next turn.
    if (!_released->empty() && !_releasePosted) {
        _releasePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _releasePosted = false;
                _released->clear();
            },
            Qt::QueuedConnection);
    }
}

void DocumentEditorView::enterGap(Path list, std::int64_t index, bool after) { _state->_enterGap(list, index, after); }

void DocumentEditorView::gapEntered() {
    _gapRect.reset();
    _gapShown = true;
    _gapBlink->start();
    _body->setFocus(Qt::OtherFocusReason);
    scheduleFrame();
}

void DocumentEditorView::caretTo(const std::string& id, std::size_t offset) {
    EditorField* field = _state->fieldById(id);
    if (!field) return;
    const std::size_t at = std::min(offset, field->model.text.size());
    _state->requestCaret({at, at, id});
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
    _menu->popup(anchor);
}

}  // namespace present
