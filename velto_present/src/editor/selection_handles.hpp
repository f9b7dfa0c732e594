#pragma once

// The two handles a touch selection shows at its ends, and their drags across fields. What the
// handles know and do without widgets: where they stand after a frame, in the document column's
// coordinates, and how a drag moves one end of the selection.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "velto_present/editor/document_editor.hpp"

namespace present {

/// Where the handles stand: each end's caret bottom-left corner in the document column's
/// coordinates, and its line height.
struct HandleSpots {
    EditorPoint start;
    double startHeight = 0;
    EditorPoint end;
    double endHeight = 0;
    bool operator==(const HandleSpots& other) const;
};

/// The handle of the selection's start hangs to the left of its point, the end's to the right.
enum class HandleType { left, right };

/// A handle's size and the point of it that touches the caret's bottom, for a line height.
struct HandleControl {
    double width = 0;
    double height = 0;
    EditorPoint anchor;
};

/// The side of a handle's square.
inline constexpr double kHandleSize = 22;
/// How far the handles' overlay reaches beyond the document column on every side.
inline constexpr double kHandleReach = 64;

HandleControl _handleControls(HandleType type, double lineHeight);

class SelectionHandles {
public:
    explicit SelectionHandles(DocumentEditorState& state) : state_(state) {}

    /// The context menu; either may stay empty.
    std::function<void()> hideMenu;
    std::function<void()> showMenu;
    /// Selects from an anchor to a focus; the state's `_select` when empty.
    std::function<void(EditorField&, std::size_t, EditorField&, std::size_t)> select;

    /// A pointer went down on a field; true when that changed `_touch` (a rebuild is due).
    bool _pressedBy(bool touch);
    /// After every frame: the spots of the current touch selection. `columnOrigin` is the document
    /// column's global top-left corner, none while the column is not laid out. True when the spots
    /// changed (a rebuild is due).
    bool _placeHandles(std::optional<EditorPoint> columnOrigin);
    void _handleDragStart(bool startHandle, EditorPoint global);
    void _handleDrag(EditorPoint global);
    void _handleDragEnd();

    bool touch() const { return _touch; }
    const std::optional<HandleSpots>& spots() const { return _handleSpots; }
    bool dragging() const { return _handleAnchor.has_value(); }

private:
    struct Anchor {
        const EditorField* field = nullptr;
        std::string id;
        std::size_t offset = 0;
    };

    DocumentEditorState& state_;
    bool _touch = false;
    std::optional<HandleSpots> _handleSpots;
    std::optional<Anchor> _handleAnchor;
    EditorPoint _handleGrab;
};

}  // namespace present
