/*
 * Decides what a press outside the text fields does, from its position and the rectangles of the
 * laid-out fields. _pressedBelow offers the press to _pressedBeside first, which goes through the
 * boxes (tables, code blocks, quotations) and sets the caret, enters a gap or opens a paragraph. A
 * press that no box takes goes to the document's end if it is below the column. A block's extent
 * comes from _cover, which unites the rectangles of its fields, so a block without a laid-out
 * field has none here.
 */
#include "background_taps.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "edit_paths.hpp"

namespace present {
namespace {

using detail::dropLast;
using detail::lastIndex;
using detail::plus;
using detail::startsWith;

EditorRect united(const EditorRect& a, const EditorRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Zero while x lies between the sides, else the distance to the nearer one: for sides 10 and 50, x
// = 4 gives 6 and x = 58 gives 8.
double across(double x, const EditorRect& r) { return x < r.left ? r.left - x : (x > r.right ? x - r.right : 0); }

double upDown(double y, const EditorRect& r) { return y < r.top ? r.top - y : (y > r.bottom ? y - r.bottom : 0); }

}  // namespace

std::optional<EditorRect> _caretRect(const DocumentEditorState& state, const EditorField& field, std::size_t offset) {
    if (!state.geometry) return std::nullopt;
    const auto box = state.geometry->boxOf(field.id);
    if (!box) return std::nullopt;
    const EditorRect caret = state.geometry->caretAt(field.id, std::min(offset, field.model.text.size()));
    // caretAt measures from the field's own corner, so the box's left and top are added to reach
    // global coordinates.
    return EditorRect{box->left + caret.left, box->top + caret.top, box->left + caret.right, box->top + caret.bottom};
}

EditorField* _fieldNear(const DocumentEditorState& state, EditorPoint point) {
    EditorField* best = nullptr;
    double score = 0;
    for (const auto& [field, rect] : state._laidOut()) {
        // Height counts three times, so a field on the same line can win over a nearer one below:
        // 25 to the side scores 25, 10 below scores 30.
        const double s = 3 * upDown(point.y, rect) + across(point.x, rect);
        if (!best || s < score) {
            best = field;
            score = s;
        }
    }
    return best;
}

std::optional<std::size_t> _positionAt(const DocumentEditorState& state, const EditorField& field, EditorPoint point) {
    if (!state.geometry || !state.geometry->boxOf(field.id)) return std::nullopt;
    return std::min(state.geometry->positionAt(field.id, point), field.model.text.size());
}

std::optional<EditorRect> _cover(const DocumentEditorState& state, const Path& path) {
    std::optional<EditorRect> cover;
    for (const auto& [field, rect] : state._laidOut()) {
        if (!startsWith(field->model.path, path)) continue;
        cover = cover ? united(*cover, rect) : rect;
    }
    return cover;
}

bool _pressedBeside(DocumentEditorState& state, EditorPoint point, bool touch) {
    const auto laidOut = state._laidOut();
    std::vector<Path> boxes;
    for (const auto& [field, rect] : laidOut) {
        // _boxOf names the outermost box, so a code block inside a quotation is handled as the
        // quotation. Each box is kept once, however many fields it has.
        const auto box = state._boxOf(field->model.path);
        if (box && std::find(boxes.begin(), boxes.end(), *box) == boxes.end()) boxes.push_back(*box);
    }
    for (const Path& box : boxes) {
        const auto cover = _cover(state, box);
        if (!cover) continue;
        const Path parent = dropLast(box, 1);
        const std::int64_t n = *lastIndex(box);
        const double y = point.y;
        if (y >= cover->top && y <= cover->bottom) {
            // Level with the box: the caret to the end of the row's nearest field.
            EditorField* nearest = nullptr;
            double distance = 0;
            for (const auto& [field, rect] : laidOut) {
                if (!startsWith(field->model.path, box)) continue;
                if (y < rect.top - kRowSlack || y > rect.bottom + kRowSlack) continue;
                const double d = across(point.x, rect);
                if (!nearest || d < distance) {
                    nearest = field;
                    distance = d;
                }
            }
            // A press between two rows may have no field level with it; the remaining boxes are
            // then tried.
            if (!nearest) continue;
            state._caretTo(*nearest, nearest->model.text.size());
            return true;
        }
        if (y > cover->bottom) {
            const auto next = _cover(state, plus(parent, {n + 1}));
            // The gap reaches to the next block if that is laid out, else kGapBand down: a box
            // that ends at 300 takes a y between 300 and 324.
            const double limit = next ? next->top : cover->bottom + kGapBand;
            if (y >= limit) continue;
            if (touch) {
                state._openParagraph(plus(parent, {n + 1}));
            } else {
                state._enterGap(parent, n + 1, true);
            }
            return true;
        }
        const auto previous = n >= 1 ? _cover(state, plus(parent, {n - 1})) : std::nullopt;
        const double limit = previous ? previous->bottom : cover->top - kGapBand;
        if (y <= limit) continue;
        if (touch) {
            state._openParagraph(plus(parent, {n}));
        } else {
            // The gap in front of the box has the box's own index n; the one behind it has n + 1.
            state._enterGap(parent, n, false);
        }
        return true;
    }
    return false;
}

void _pressedBelow(DocumentEditorState& state, EditorPoint global, double localY, std::optional<double> columnHeight,
                   bool touch) {
    if (_pressedBeside(state, global, touch)) return;
    // An unknown column height does not stop the press, which then goes on to the document's end.
    if (columnHeight && localY <= *columnHeight) return;
    state._focusDocumentEnd();
}

}  // namespace present
