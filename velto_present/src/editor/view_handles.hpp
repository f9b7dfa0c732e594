#pragma once

// The selection handles and background taps of the editor view. The handles stand in an overlay
// above the view's window that follows the document column and reaches beyond it on every side;
// each handle is dragged by mouse or touch. The view reports pointer downs on fields, taps on the
// body outside the fields, and the end of every frame.

#include <optional>

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "selection_handles.hpp"

namespace present {

class DocumentEditorView;

namespace detail {

class HandleOverlay;

/// What the view keeps of the handles.
class ViewHandles {
public:
    explicit ViewHandles(DocumentEditorView& view);
    ~ViewHandles();
    ViewHandles(const ViewHandles&) = delete;
    ViewHandles& operator=(const ViewHandles&) = delete;

    /// A pointer went down on a field.
    void pressedBy(bool touch);
    /// A tap up on the body outside the fields, in the body's coordinates.
    void pressedBelow(QPointF at, bool touch);
    /// After every frame: the spots, and the overlay shown or hidden.
    void placeHandles();

    SelectionHandles& handles() { return handles_; }
    DocumentEditorView& view() { return view_; }
    /// The body's point under a global screen point.
    QPointF bodyPoint(QPointF screen) const;
    /// Puts the overlay over the document column and the handles at their spots.
    void arrange();

private:
    std::optional<EditorPoint> columnOrigin() const;

    DocumentEditorView& view_;
    SelectionHandles handles_;
    QPointer<HandleOverlay> overlay_;
};

}  // namespace detail
}  // namespace present
