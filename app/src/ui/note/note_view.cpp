#include "ui/note/note_view.hpp"

#include <list>
#include <string_view>
#include <unordered_map>

#include <QPainter>

#include <velto_present/document/rich_text.hpp>
#include <velto_present/observables/observables.hpp>

#include "ui/chrome/oskel_theme.hpp"
#include "ui/chrome/theme_tokens.hpp"
#include "ui/note/document_scheme.hpp"

namespace oskel {

namespace {

// Bodies whose answers and views are kept; the least recently drawn go first.
constexpr std::size_t kKeptBodies = 2048;
// Past this many stored bytes a note is long: resolved and drawn only as far as it is shown.
constexpr std::size_t kLongNoteBytes = 64 * 1024;

struct BodyKey {
    std::size_t operator()(const NoteBody& body) const {
        const auto& b = body.bytes();
        return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
};

// A bounded map from bodies to what was made for them, most recent first.
template <typename T>
class Kept {
public:
    T* find(const NoteBody& body) {
        auto it = _index.find(body);
        if (it == _index.end()) return nullptr;
        _order.splice(_order.begin(), _order, it->second);
        return &it->second->second;
    }
    T& put(const NoteBody& body, T value) {
        _order.emplace_front(body, std::move(value));
        _index.insert_or_assign(body, _order.begin());
        while (_order.size() > kKeptBodies) {
            _index.erase(_order.back().first);
            _order.pop_back();
        }
        return _order.front().second;
    }

private:
    std::list<std::pair<NoteBody, T>> _order;
    std::unordered_map<NoteBody, typename std::list<std::pair<NoteBody, T>>::iterator, BodyKey> _index;
};

present::Colour colourOf(const QColor& c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }

present::TextStyle baseStyle(const NoteLook& look) {
    present::TextStyle base;
    base.family = "Arial";
    base.fontSize = 14;
    base.colour = colourOf(look.ink);
    return base;
}

std::unique_ptr<present::DocumentFit> plainText(const std::string& text, present::TextStyle style, double lineHeight) {
    style.lineHeight = lineHeight;
    std::vector<present::InlineSpan> spans;
    spans.push_back(present::InlineSpan::ofText(text, style));
    present::RichTextBox::Options options;
    options.em = 14;
    if (style.colour) options.ink = *style.colour;
    return std::make_unique<present::DocumentFit>(28, std::make_unique<present::RichTextBox>(std::move(spans), options));
}

}  // namespace

namespace {
bool isLong(const NoteBody& body) { return body.bytes().size() > kLongNoteBytes; }
}  // namespace

std::shared_ptr<const NoteObservables> observablesOf(const NoteBody& body) {
    // A long note's answer is kept only while a view holds it: its views keep what they draw.
    struct Answer {
        std::shared_ptr<const NoteObservables> held;
        std::weak_ptr<const NoteObservables> seen;
    };
    static Kept<Answer> resolved;
    if (auto* found = resolved.find(body)) {
        if (found->held) return found->held;
        if (auto alive = found->seen.lock()) return alive;
    }
    auto answer = std::make_shared<NoteObservables>();
    try {
        // The decoding is let go of once resolved; the body keeps only its value and bytes.
        answer->observables = present::resolve(*body.decoded());
    } catch (const std::exception& error) {
        answer->error = error.what();
    }
    if (isLong(body)) resolved.put(body, Answer{nullptr, answer});
    else resolved.put(body, Answer{answer, answer});
    return answer;
}

NoteBodyView::NoteBodyView(NoteBody body, NoteLook look, present::FollowCallback onFollow, ImageFor imageFor)
    : NoteBodyView(body, look, body.isEmpty() ? nullptr : observablesOf(body), std::move(onFollow), std::move(imageFor)) {}

NoteBodyView::NoteBodyView(NoteBody body, NoteLook look, std::shared_ptr<const NoteObservables> resolved, present::FollowCallback onFollow,
                           ImageFor imageFor)
    : _body(std::move(body)), _look(look) {
    const present::TextStyle base = baseStyle(_look);
    if (_body.isEmpty()) {
        present::TextStyle hint = base;
        hint.colour = colourOf(_look.ink).withAlpha(0.5 * _look.ink.alphaF());
        _fit = plainText(_look.touch ? "Double-tap to begin writing." : "Double-click to begin writing.", hint, 1.4);
        return;
    }
    if (!resolved || !resolved->observables) {
        _failed = true;
        std::string text;
        for (const auto& paragraph : _body.paragraphs()) text += (text.empty() ? "" : "\n\n") + paragraph;
        text += (text.empty() ? "" : "\n\n") + std::string("(this note could not be drawn: ") + (resolved ? resolved->error : std::string()) + ")";
        _fit = plainText(text, base, 1.48);
        return;
    }
    present::PicturesCallback pictures;
    if (imageFor) {
        pictures = notePictureBoxes([body = _body] { return body; }, std::move(imageFor), notePictureInk(_look.dark, _look.ink));
    }
    _cell = std::make_unique<present::DocumentCell>(*resolved->observables, std::move(onFollow), std::move(pictures));
    // A long note on a card keeps only the blocks it has drawn.
    if (isLong(_body)) _cell->letGoOfWhatIsNotDrawn([body = _body] { return present::resolve(*body.decoded()); });
    // A card shows the start of its note: blocks below the card's foot are not drawn.
    _fit = _cell->build(documentSchemeOf(colorTokens(_look.dark)), base, {}, present::DocumentCell::Drawing::asLaidOut);
}

double NoteBodyView::naturalHeight(double width) const { return _fit->dryLayout(present::BoxConstraints::tightWidth(width)).height; }

void NoteBodyView::paint(QPainter& painter, const QRectF& area) const {
    _fit->layout(present::BoxConstraints{area.width(), area.width(), 0, std::max(0.0, area.height())});
    _fit->paint(painter, {area.left(), area.top()});
}

present::TapTarget NoteBodyView::tapAt(QPointF local) const { return _fit->tapAt({local.x(), local.y()}); }

const NoteBodyView& noteBodyViewFor(const NoteBody& body, const NoteLook& asked) {
    static Kept<std::vector<std::unique_ptr<NoteBodyView>>> views;
    NoteLook look = asked;
    if (look.touch && !body.isEmpty()) look.touch = false;  // only the hint of an empty body tells them apart
    auto* kept = views.find(body);
    if (!kept) kept = &views.put(body, {});
    for (const auto& view : *kept)
        if (view->look() == look) return *view;
    kept->push_back(std::make_unique<NoteBodyView>(body, look));
    return *kept->back();
}

}  // namespace oskel
