// Far blocks of a first build that are not laid out yet: each stands as a guess of its height,
// below every block drawn or laid out (or, where the open put the caret at the note's end, above
// the view as well), and idle turns lay them out one slice at a time.

#include "velto_present/editor/editor_view.hpp"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "document/tree.hpp"
#include "velto_present/document/blocks.hpp"
#include "velto_present/document/boxes.hpp"
#include "plain_entries.hpp"
#include "view_blocks.hpp"
#include "view_common.hpp"
#include "view_field.hpp"

namespace present {
namespace {

// The work of one idle slice: at least one block, then blocks while this time has not passed,
// at most this many. A key typed while a slice runs waits for its end.
constexpr qint64 kSliceMilliseconds = 4;
constexpr std::size_t kSliceBlocks = 200;
// How long slices wait for the paint of a frame before they run without it (a body whose
// paint never comes, hidden behind another window).
constexpr int kPaintAwaitedMilliseconds = 50;

}  // namespace

bool DocumentEditorView::estimateFar(detail::KeptBlock& made, double width) {
    // The fields the drawing would make, in its order, without their texts or layouts: a
    // paragraph's drawing makes the one of its content, any other block's is drawn to find them.
    std::vector<std::pair<Path, std::string>> fields;
    const Value& entry = detail::entryOf(made.node);
    if (tree::textAt(entry, "node") == "paragraph") {
        if (const auto at = tree::textAt(entry, "at"); at && !at->empty()) fields.emplace_back(pathOfAddress(*at), "content");
        nameFar(made, std::move(fields), width);
        return true;
    }
    Recognizers recognizers;
    BlockDraw::Setup setup;
    setup.look = _look.get();
    setup.format = _format.get();
    setup.recognizers = &recognizers;
    setup.fields = [&fields](const Value& block, const std::string& key, const TextStyle&, const std::optional<std::string>&,
                             bool) -> BoxPtr {
        const auto at = tree::textAt(block, "at");
        if (!at || at->empty() || editableKey(tree::textAt(block, "node").value_or("")) != key) return nullptr;
        fields.emplace_back(pathOfAddress(*at), key);
        return std::make_unique<SpacerBox>(0);
    };
    // Only a block that holds the caret keeps an empty field, and such a block is drawn.
    setup.keepsEmpty = [](const Value&, const std::string&) { return false; };
    BlockDraw draw(std::move(setup));
    const BoxPtr box = draw.block(entry);
    for (const TapTarget& r : recognizers) r->dispose();
    if (!box) return false;
    for (const auto& [path, key] : fields) {
        if (path.size() < 2) return false;
    }
    nameFar(made, std::move(fields), width);
    return true;
}

void DocumentEditorView::nameFar(detail::KeptBlock& made, std::vector<std::pair<Path, std::string>> fields, double width) {
    // Named as `standFar` names a laid-out block's fields.
    std::uint8_t own = 0;
    if (fields.size() == 1 && fields.front().first.size() == 2) {
        for (std::size_t k = 0; k < detail::kOwnFieldKeys.size(); ++k)
            if (fields.front().second == detail::kOwnFieldKeys[k]) own = static_cast<std::uint8_t>(k + 1);
    }
    if (own) {
        made.farKeyAt = own;
    } else {
        for (auto& [path, key] : fields) made.farFields.push_back({Path(path.begin() + 2, path.end()), std::move(key)});
    }
    made.far = true;
    made.estimated = true;
    made.farWidth = width;
    made.span = {0, guessedHeight()};
}

double DocumentEditorView::guessedHeight() const {
    return _laidOutBlocks ? _laidOutHeights / static_cast<double>(_laidOutBlocks) : 1.5 * _look->em();
}

void DocumentEditorView::noteGuessLaidOut(std::size_t index, const detail::KeptBlock& kept) {
    _guessesLaidOut.push_back({index, kept.span.top, kept.span.height});
}

void DocumentEditorView::holdViewOverGuesses() {
    std::vector<GuessLaidOut> laid;
    laid.swap(_guessesLaidOut);
    if (!_estimated) _guessAbove = false;
    if (!_bodyScroll || !_body) return;
    QScrollBar* bar = _bodyScroll->verticalScrollBar();
    const int value = bar->value();
    // What is owed is dropped once the view moved otherwise, or once no guess is left: from then
    // on the body is drawn on the whole pixels a view laid out afresh draws.
    const double owedBefore = _scrollOwedAt == value ? _scrollOwed : 0.0;
    const std::optional<int> target = scrollTarget();
    // Where a view stands, the first block laid out before that reaches into it stays where it
    // was: the view moves by the change of the guesses laid out above that block. With none, by
    // the change of those wholly above the view.
    std::sort(laid.begin(), laid.end(), [](const GuessLaidOut& a, const GuessLaidOut& b) { return a.index < b.index; });
    std::vector<double> change(laid.size(), 0.0);
    for (std::size_t k = 0; k < laid.size(); ++k) {
        if (laid[k].index < _order.size() && _order[laid[k].index]) change[k] = _order[laid[k].index]->height() - laid[k].height;
    }
    const auto shiftAt = [&](double at) {
        double above = 0;
        std::size_t k = 0;
        for (std::size_t j = 0; j < _order.size() && !laid.empty(); ++j) {
            while (k < laid.size() && laid[k].index < j) above += change[k++];
            if ((k < laid.size() && laid[k].index == j) || !_order[j] || _order[j]->estimated) continue;
            const double top = _order[j]->top() - above;
            if (top > at + _bodyScroll->viewport()->height()) break;
            if (top + _order[j]->height() > at) return above;
        }
        double wholly = 0;
        for (std::size_t k2 = 0; k2 < laid.size(); ++k2) {
            if (laid[k2].top + laid[k2].height <= at) wholly += change[k2];
        }
        return wholly;
    };
    const double byValue = laid.empty() ? 0.0 : shiftAt(value);
    const double byTarget = laid.empty() || !target ? 0.0 : shiftAt(*target);
    // The bar moves by whole pixels: what is in view moved by the rest, which the body's paint
    // takes back (`paintShift`).
    const double owed = byValue + owedBefore;
    const int by = static_cast<int>(std::lround(owed));
    if (by) {
        // The scroll area takes the body's new height now, so the bar reaches where the view goes.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(_bodyScroll, &request);
        // The band drawn moved with what it holds.
        _nearBand.first += by;
        _nearBand.second += by;
        bar->setValue(value + by);
    }
    const double left = _estimated ? owed - by : 0.0;
    if (left != _scrollOwed || owedBefore != _scrollOwed) _body->update();
    _scrollOwed = left;
    _scrollOwedAt = bar->value();
    if (target) {
        const double endOwed = byTarget + (_scrollEndOwedAt == *target ? _scrollEndOwed : 0.0);
        const int endBy = static_cast<int>(std::lround(endOwed));
        if (by || endBy) {
            _scroll->setStartValue(_scroll->startValue().toInt() + by);
            _scroll->setEndValue(*target + endBy);
        }
        _scrollEndOwed = endOwed - endBy;
        _scrollEndOwedAt = *target + endBy;
    }
}

double DocumentEditorView::paintShift() const {
    return _bodyScroll && _bodyScroll->verticalScrollBar()->value() == _scrollOwedAt ? -_scrollOwed : 0.0;
}

void DocumentEditorView::measureFar(detail::KeptBlock& kept) {
    const double top = kept.span.top;
    kept.far = false;
    kept.estimated = false;
    kept.farKeyAt = 0;
    kept.farFields.clear();
    const std::uint64_t building = std::exchange(_buildingFormat, kept.formatKey);
    BlockDraw draw(drawSetup(*_look, *_format));
    drawKept(draw, kept);
    const double height = kept.box->layout(BoxConstraints::tightWidth(_farWidth)).height;
    _laidOutHeights += height;
    ++_laidOutBlocks;
    standFar(kept, _farWidth, true).reset();
    kept.labels.clear();
    kept.span.top = top;
    _buildingFormat = building;
}

void DocumentEditorView::scheduleMeasure() {
    if (!_estimated || _disposed || !_options.measureWhenIdle) return;
    if (!_measureTimer) {
        _measureTimer = new QTimer(this);
        _measureTimer->setSingleShot(true);
        connect(_measureTimer, &QTimer::timeout, this, [this] { measureSlice(); });
    }
    // After a frame, the slices wait for its paint: a key's frame shows before anything is measured.
    if (_paintAwaited) {
        _measureTimer->start(kPaintAwaitedMilliseconds);
    } else if (!_measureTimer->isActive()) {
        _measureTimer->start(0);
    }
}

void DocumentEditorView::bodyPainted() {
    if (!std::exchange(_paintAwaited, false)) return;
    if (_measureTimer && _measureTimer->isActive()) _measureTimer->start(0);
}

void DocumentEditorView::measureSlice() {
    // The paint it waited for came, or will not come soon.
    _paintAwaited = false;
    // Only between frames over the document the last frame drew: a frame to come measures what it
    // needs and starts the slices again after it.
    if (_disposed || !_estimated || _framePending || !_root || _order.empty() || !_look || !_format ||
        _farWidth != farWidth() || _frameGeneration != _state->generation() || _contentTree.identity() != _state->observables().contentTree.identity() ||
        _state->typingQueued()) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // What it lays out lies outside the view, or is held in place by the scroll position: the
    // slice asks for no paint of its own.
    struct Quiet {
        bool& flag;
        bool was;
        ~Quiet() { flag = was; }
    } quiet{_framing, std::exchange(_framing, true)};
    const std::vector<std::size_t> held = heldBlocks();
    bool measured = false;
    std::size_t count = 0;
    for (std::size_t i = 0; i < _order.size() && _estimated; ++i) {
        detail::KeptBlock& kept = *_order[i];
        if (!kept.estimated || std::binary_search(held.begin(), held.end(), i)) continue;
        if (count == kSliceBlocks || (measured && clock.elapsed() >= kSliceMilliseconds)) break;
        noteGuessLaidOut(i, kept);
        measureFar(kept);
        --_estimated;
        ++count;
        measured = true;
    }
    if (measured) {
        // Only far blocks changed height: the column's tops and length follow, and the scroll
        // position follows those above the view.
        _root->markNeedsLayout();
        layOutBody();
    }
    if (measured && _estimated) scheduleMeasure();
}

void DocumentEditorView::measureFarBlocks() {
    frameNow();
    while (_estimated && !_framePending) {
        const std::size_t before = _estimated;
        measureSlice();
        if (_estimated == before) break;
    }
}

}  // namespace present
