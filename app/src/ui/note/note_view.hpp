#pragma once

// The read-only view of a note body: the body resolved once and drawn by the document cell; the
// hint for an empty body; the plain paragraphs and the reason when it cannot be drawn.

#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QRectF>

#include <velto_present/document/document_cell.hpp>

#include "model/note_body.hpp"
#include "ui/note/note_editor.hpp"

class QPainter;

namespace oskel {

/// A body's observables, or the text of the error that stopped decoding or resolving it.
struct NoteObservables {
    std::optional<present::Observables> observables;
    std::string error;
};

/// Resolves a body once; the answer, a failure included, is kept for equal bodies.
std::shared_ptr<const NoteObservables> observablesOf(const NoteBody& body);

/// How a note view draws: the scheme's brightness and the surrounding text colour.
struct NoteLook {
    bool dark = false;
    QColor ink;
    bool touch = false;  // the last input was touch: the hint says so
    bool operator==(const NoteLook&) const = default;
};

class NoteBodyView {
public:
    /// With `imageFor`, the note's pictures are drawn from the asset store.
    NoteBodyView(NoteBody body, NoteLook look, present::FollowCallback onFollow = {}, ImageFor imageFor = {});
    /// Draws the body from an answer already at hand.
    NoteBodyView(NoteBody body, NoteLook look, std::shared_ptr<const NoteObservables> resolved, present::FollowCallback onFollow = {},
                 ImageFor imageFor = {});
    NoteBodyView(const NoteBodyView&) = delete;
    NoteBodyView& operator=(const NoteBodyView&) = delete;

    const NoteBody& body() const { return _body; }
    const NoteLook& look() const { return _look; }
    /// The height of the whole body at this width (its dry layout).
    double naturalHeight(double width) const;
    /// Paints the body into the area, cut and faded where the area is lower than the body.
    void paint(QPainter& painter, const QRectF& area) const;
    /// The tap target under a point of the last painted area, in its own coordinates.
    present::TapTarget tapAt(QPointF local) const;
    /// The drawn box, laid out for the last painted area.
    present::DocumentFit& box() const { return *_fit; }
    bool failed() const { return _failed; }

private:
    NoteBody _body;
    NoteLook _look;
    std::unique_ptr<present::DocumentCell> _cell;
    std::unique_ptr<present::DocumentFit> _fit;
    bool _failed = false;
};

/// The view kept for a body and look (views are kept per body, their layouts per width).
const NoteBodyView& noteBodyViewFor(const NoteBody& body, const NoteLook& look);

}  // namespace oskel
