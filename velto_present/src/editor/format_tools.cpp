// The toolbar's text tools: Strong, Emphasis and Inline code over a field or a span, the note
// tool, and the link row.

#include <algorithm>

#include "edit_paths.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace present {
namespace {

// Turns an offset in the field's UTF-16 units into a count of code points, the unit of a
// position's offset. The offset is held to the text's length first, so one past the end counts the
// whole text.
std::int64_t pointsBefore(std::u16string_view text, std::size_t units) {
    return static_cast<std::int64_t>(codePointsBefore(text, std::min(units, text.size())));
}

/// Whether the run's own format carries the property with the value.
bool carries(const Value& run, const std::string& property, const Value& value) {
    const Value bare = Node::bare(run);
    // A run that is not a map, such as a plain string, has no format of its own and so never
    // carries a property.
    if (Node::kind(bare) != "map") return false;
    const auto format = Node::member(bare, "format");
    if (!format) return false;
    const auto given = Node::member(Node::bare(*format), property);
    return given && sameValue(*given, value);
}

// Text of nothing but white space comes back empty: the first loop runs to the end and the second
// then has nothing left to do. _finishLink relies on this to turn down a blank destination.
std::u16string trimmed(std::u16string_view text) {
    // Trims whole code points of white space; the row's text never needs more than the BMP rule
    // for surrogates, which are never white space.
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && isWhiteSpace(text[from])) ++from;
    while (to > from && isWhiteSpace(text[to - 1])) --to;
    return std::u16string(text.substr(from, to - from));
}

}  // namespace

// Answers whether all the text touched by the range from start up to end already has the value,
// which makes the next press of the tool clear it instead of setting it. Segments that are not
// text have no say.
bool DocumentEditorState::_formatted(const FieldModel& model, std::size_t start, std::size_t end,
                                     const std::string& property, const Value& value) {
    bool any = false;
    for (const Segment& segment : model.segments) {
        if (!segment.isText) continue;
        const std::size_t c = segment.start;
        // Both ranges are half open, so touching is not overlapping. A segment that starts at 5
        // with 3 units covers 5 to 8: a selection from 8 to 10 misses it, and so does one from 2
        // to 5.
        if (!(start < c + segment.text.size() && c < end)) continue;
        any = true;
        if (carries(segment.node, property, value)) continue;
        // Text within a link may have the format from the link's run as a whole, so that run is
        // asked when the segment's own does not carry it.
        if (segment.link) {
            const auto link = static_cast<std::size_t>(*segment.link);
            if (link < model.runs.size() && carries(model.runs[link], property, value)) continue;
        }
        return false;
    }
    // With no text in the range the answer is no, so that the tool sets the format rather than
    // clearing one that is not there.
    return any;
}

// Chooses how the two ends of a range are addressed. When both lie in text of the same link, they
// point into that link's content, so the command can act on a part of it; otherwise they are
// positions in the block.
std::pair<DocumentPosition, DocumentPosition> DocumentEditorState::_range(const FieldModel& model, std::size_t start,
                                                                          std::size_t end) {
    const Segment* first = nullptr;
    const Segment* last = nullptr;
    for (const Segment& segment : model.segments) {
        const std::size_t c = segment.start;
        const std::size_t n = segment.text.size();
        // The start belongs to the segment after a boundary and the end to the one before it. With
        // segments 0 to 4 and 4 to 8, a selection from 4 to 8 has both its ends in the second.
        if (!first && c <= start && start < c + n) first = &segment;
        if (c < end && end <= c + n) last = &segment;
    }
    // The check that first has a link at all is needed, since two segments outside links would
    // also compare equal.
    if (first && last && first->isText && last->isText && first->link && first->link == last->link) {
        const auto inside = [](const Segment& segment, std::size_t at) {
            return DocumentPosition{segment.holder, "content", 0, segment.inner + pointsBefore(segment.text, at - segment.start)};
        };
        return {inside(*first, start), inside(*last, end)};
    }
    return {model.blockPositionAt(start), model.blockPositionAt(end)};
}

// Toggles the property over the selection of the active field or over a span of several fields.
// The property is cleared when all the selected text has the value, and set otherwise.
void DocumentEditorState::_format(const std::string& property, const Value& value) {
    const auto commandFor = [&](bool clear, const FieldModel& model, std::size_t start, std::size_t end) {
        const auto [from, to] = _range(model, start, end);
        if (clear) {
            return command("clear-format", {{"from", from.node()}, {"to", to.node()}, {"properties", Node::seq({Node::textOf(property)})}});
        }
        return command("set-format", {{"from", from.node()}, {"to", to.node()}, {"properties", Node::map({{property, value}})}});
    };
    const auto ends = _spanEnds();
    if (!ends) {
        EditorField* field = active_;
        if (!field) return;
        const auto& selection = field->controller.value().selection;
        if (!selection || selection->first == selection->second) return;
        const std::size_t s = std::min(selection->first, selection->second);
        const std::size_t e = std::max(selection->first, selection->second);
        const bool clear = _formatted(field->model, s, e, property, value);
        _run({commandFor(clear, field->model, s, e)});
        return;
    }
    struct Share {
        FieldModel model;
        std::size_t start;
        std::size_t end;
    };
    std::vector<Share> shares;
    for (std::size_t i = ends->startIndex; i <= ends->endIndex; ++i) {
        // Fields under the key "lines" take no part, neither in the choice between setting and
        // clearing nor in the commands.
        if (ends->order[i].key == "lines") continue;
        FieldModel model = _modelOf(ends->order[i]);
        const auto share = _shareAt(i, model.text.size(), *ends);
        // An empty share, as when the span ends at the very start of a field, must be left out
        // here: _formatted finds no text in it and would turn a clear into a set.
        if (!share || share->first == share->second) continue;
        shares.push_back({std::move(model), share->first, share->second});
    }
    if (shares.empty()) return;
    // One choice holds for the whole span: if one field is strong and the next is not, both are
    // set, and only the next press clears both.
    const bool clear = std::all_of(shares.begin(), shares.end(), [&](const Share& share) {
        return _formatted(share.model, share.start, share.end, property, value);
    });
    std::vector<Value> commands;
    for (const Share& share : shares) commands.push_back(commandFor(clear, share.model, share.start, share.end));
    // Copied before the commands run, so that the same ends can be selected again afterwards
    // whatever span_ holds by then.
    const SpanSelection span = *span_;
    _run(commands);
    if (fieldById(span.anchorField) && fieldById(span.focusField)) {
        pendingCaret_.reset();
        later([this, span] {
            // The frame may have let a far end's field go.
            EditorField* anchor = _fieldOfId(span.anchorField);
            EditorField* focusField = _fieldOfId(span.focusField);
            if (anchor && focusField) _select(*anchor, span.anchorOffset, *focusField, span.focusOffset);
        });
    }
}

// Puts the note at the end of the selection, or at the end of the text without one, and moves the
// focus to the first child of the new note.
void DocumentEditorState::_note() {
    EditorField* field = active_;
    if (!field) return;
    const auto& selection = field->controller.value().selection;
    const std::size_t e = selection ? std::max(selection->first, selection->second) : field->model.text.size();
    const auto notes = Node::member(Node::bare(document_), "notes");
    const auto taken = [&](const std::string& name) { return notes && Node::member(Node::bare(*notes), name).has_value(); };
    std::string name = "note";
    // Takes the first free name: with "note" and "note-1" in use, the new one is "note-2".
    for (int n = 1; taken(name); ++n) name = "note-" + std::to_string(n);
    _run({command("insert-note", {{"at", field->model.blockPositionAt(e).node()}, {"name", Node::textOf(name)}})},
         Focus{{std::string("notes"), name, std::string("children"), std::int64_t{0}}, "content", 0});
}

void DocumentEditorState::_startLink() {
    EditorField* field = active_;
    if (!field) return;
    const auto& selection = field->controller.value().selection;
    if (!selection || selection->first == selection->second) return;
    // The field is kept by id and not by pointer, as it may be gone when the row is finished. The
    // text is kept so that _finishLink can tell whether the offsets still fit.
    pendingLink_ = PendingLink{field->id, std::min(selection->first, selection->second),
                               std::max(selection->first, selection->second), field->model.text};
    const std::u16string start = kLinkRowStart;
    linkRow.set(FieldValue::caretAt(start, start.size()));
    doRebuild();
    later([this] {
        if (focusLinkRow) focusLinkRow();
    });
}

void DocumentEditorState::_finishLink(bool apply) {
    const std::optional<PendingLink> pending = pendingLink_;
    // Cleared before any of the early returns, so a cancelled or refused link does not stay
    // pending.
    pendingLink_.reset();
    doRebuild();
    if (!apply || !pending) return;
    EditorField* field = fieldById(pending->field);
    const std::u16string destination = trimmed(linkRow.value().text);
    if (!field || destination.empty()) return;
    // The offsets name the text of the moment the link was started.
    if (field->model.text != pending->text) return;
    // The field is made the active one again before the command runs, and its id is handed on with
    // the command.
    active_ = field;
    _run({command("set-link", {{"from", field->model.blockPositionAt(pending->start).node()},
                               {"to", field->model.blockPositionAt(pending->end).node()},
                               {"destination", textNodeOf(destination)}})},
         std::nullopt, field->id);
}

}  // namespace present
