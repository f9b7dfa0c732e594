/*
 * Places the two handles of a touch selection and turns a drag of either one into a new selection.
 * A press records whether touch is in use, placing after a frame turns the selection's ends into
 * column coordinates, and a drag start fixes the opposite end as the anchor that every later drag
 * move selects from. Presses and placing answer whether anything changed, so an unchanged frame
 * asks for no rebuild.
 */
#include "selection_handles.hpp"

#include "background_taps.hpp"

namespace present {

bool HandleSpots::operator==(const HandleSpots& o) const {
    return start.x == o.start.x && start.y == o.start.y && startHeight == o.startHeight && end.x == o.end.x &&
           end.y == o.end.y && endHeight == o.endHeight;
}

HandleControl _handleControls(HandleType type, double) {
    // The start handle's top-right corner and the end handle's top-left corner touch the caret.
    return {kHandleSize, kHandleSize, {type == HandleType::left ? kHandleSize : 0.0, 0.0}};
}

bool SelectionHandles::_pressedBy(bool touch) {
    if (touch == _touch) return false;
    _touch = touch;
    return true;
}

bool SelectionHandles::_placeHandles(std::optional<EditorPoint> columnOrigin) {
    std::optional<HandleSpots> spots;
    const auto ends = _touch && state_._focused() && columnOrigin ? state_._selectionEnds() : std::nullopt;
    if (ends) {
        const auto start = _caretRect(state_, *ends->first.field, ends->first.offset);
        const auto end = _caretRect(state_, *ends->second.field, ends->second.offset);
        // Both carets are needed: with one missing `spots` stays empty and both handles go.
        if (start && end) {
            spots = HandleSpots{{start->left - columnOrigin->x, start->bottom - columnOrigin->y},
                                start->height(),
                                {end->left - columnOrigin->x, end->bottom - columnOrigin->y},
                                end->height()};
        }
    }
    if (spots == _handleSpots) return false;
    _handleSpots = spots;
    return true;
}

void SelectionHandles::_handleDragStart(bool startHandle, EditorPoint global) {
    if (hideMenu) hideMenu();
    const auto ends = state_._selectionEnds();
    if (!ends) return;
    const FieldPlace& other = startHandle ? ends->second : ends->first;
    const FieldPlace& dragged = startHandle ? ends->first : ends->second;
    _handleAnchor = Anchor{other.field, other.field->id, other.offset};
    _handleGrab = {};
    if (const auto caret = _caretRect(state_, *dragged.field, dragged.offset)) {
        // The distance from the pointer to the caret's middle is kept for the whole drag, so the
        // end does not jump. A caret at 100 grabbed at 112 gives -12, and a move to 150 then asks
        // for 138.
        _handleGrab = {(caret->left + caret->right) / 2 - global.x, (caret->top + caret->bottom) / 2 - global.y};
    }
}

void SelectionHandles::_handleDrag(EditorPoint global) {
    if (!_handleAnchor) return;
    EditorField* anchor = state_.fieldById(_handleAnchor->id);
    // The kept pointer is compared but not read through, as its field may be gone. A new field
    // under the same id differs in address and ends the move here.
    if (!anchor || anchor != _handleAnchor->field) return;
    const EditorPoint point{global.x + _handleGrab.x, global.y + _handleGrab.y};
    EditorField* target = _fieldNear(state_, point);
    if (!target) return;
    const auto position = _positionAt(state_, *target, point);
    if (!position) return;
    if (select) {
        select(*anchor, _handleAnchor->offset, *target, *position);
    } else {
        state_._select(*anchor, _handleAnchor->offset, *target, *position);
    }
}

void SelectionHandles::_handleDragEnd() {
    if (!_handleAnchor) return;
    _handleAnchor.reset();
    if (showMenu) showMenu();
}

}  // namespace present
