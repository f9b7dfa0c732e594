/*
 * Builds a fixed set of sample cards with known ids, places and contents. The base data of a card
 * is filled in first, then the changes particular to its kind are laid over it with copyWith, and
 * the result is stored under its own id.
 */
#include "every_kind.hpp"

namespace oskel {

OskelCard sampleCard(const std::string& id, CardKind kind, double x, double y, double w, double h,
                     const std::string& title) {
    // Whatever is not set here keeps the default of CardData; callers add colour, z and contents
    // through copyWith.
    CardData data;
    data.id = id;
    data.kind = kind;
    data.x = x;
    data.y = y;
    data.w = w;
    data.h = h;
    data.title = title;
    return OskelCard(std::move(data));
}

// The z values run from 1 to 9 without repeats and differ from the insertion order: the note goes
// in first with z 2, the frame third with z 1. Code that mixes up the two orders gives a different
// result.
OrderedMap<OskelCard> everyKindCards() {
    OrderedMap<OskelCard> cards;
    auto put = [&](const OskelCard& card) { cards.set(card->id, card); };
    CardChanges note;
    note.body = NoteBody::fromText("Cards sit on the board where you put them.\nDrag one to move it.");
    note.color = std::string("amber");
    note.z = 2;
    put(sampleCard("note_a1b2", CardKind::note, 40, 40, 260, 180, "Welcome").copyWith(note));
    CardChanges task;
    task.items = std::vector<TaskItem>{{"Sketch the layout", true}, {"Write the notes", false}, {"Share it", false}};
    task.color = std::string("emerald");
    task.z = 3;
    put(sampleCard("task_c3d4", CardKind::task, 330, 40, 250, 200, "Plan").copyWith(task));
    CardChanges frame;
    frame.color = std::string("cyan");
    frame.z = 1;
    put(sampleCard("frame_e5f6", CardKind::frame, 610, 20, 420, 300, "Ideas").copyWith(frame));
    CardChanges inFrame;
    // Must equal the id of the frame above. The picture's rectangle, 640 to 860 by 80 to 280, also
    // lies inside the frame's, 610 to 1030 by 20 to 320.
    inFrame.parent = std::optional<std::string>("frame_e5f6");
    inFrame.color = std::string("rose");
    inFrame.mark = std::optional<std::string>("dot");
    inFrame.z = 4;
    put(sampleCard("media_g7h8", CardKind::media, 640, 80, 220, 200, "Picture").copyWith(inFrame));
    CardChanges ink;
    ink.strokes = std::vector<InkStroke>{{{10, 60, 0.5, 50, 20, 0.5, 90, 70, 0.5, 140, 30, 0.5, 180, 80, 0.5}, 6, "violet", 0, false}};
    ink.z = 5;
    put(sampleCard("ink_i9j0", CardKind::ink, 40, 260, 220, 130, "Sketch").copyWith(ink));
    CardChanges board;
    // Names a board that is not built here; the card carries just its id and the count.
    board.boardId = std::optional<std::string>("board_nested");
    board.count = 3;
    board.color = std::string("blue");
    board.z = 6;
    put(sampleCard("board_k1l2", CardKind::board, 330, 280, 170, 150, "Garden").copyWith(board));
    CardChanges shape;
    shape.shape = std::string("ellipse");
    shape.color = std::string("slate");
    shape.z = 7;
    put(sampleCard("shape_m3n4", CardKind::shape, 540, 360, 180, 110, "Start").copyWith(shape));
    CardChanges contact;
    OrderedMap<std::string> fields;
    fields.set("name", "Ada Byron");
    fields.set("company", "Analytical Works");
    fields.set("email", "ada@example.com");
    fields.set("phone", "+44 20 7946 0000");
    contact.fields = fields;
    contact.z = 8;
    put(sampleCard("contact_o5p6", CardKind::contact, 760, 360, 270, 180, "Ada").copyWith(contact));
    CardChanges applet;
    applet.color = std::string("violet");
    applet.z = 9;
    put(sampleCard("applet_q7r8", CardKind::applet, 1060, 40, 220, 170, "Clock").copyWith(applet));
    return cards;
}

}  // namespace oskel
