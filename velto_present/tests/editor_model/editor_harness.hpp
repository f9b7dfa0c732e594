#pragma once

// An editor state over notes written as Velto text, with the real edit program, the prose lect,
// numbered fresh ids and a clock the test moves; and a compact rendering of node trees.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "observables/observables_fixture.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace present::testing {

inline Value notesOf(const std::string& blocks) { return note("content [ " + blocks + " ]"); }

struct EditorHarness {
    std::int64_t now = 0;
    int ids = 0;
    std::vector<Value> reported;

    DocumentEditor config(const Value& document) {
        return {document,
                [this](const Value& d) { reported.push_back(d); },
                proseLect(),
                [this] { return "fresh" + std::to_string(ids++); },
                [this] { return now; },
                {}};
    }
};

/// What a text control does on typing: the whole new text with the caret.
inline void typeInto(EditorField& field, std::u16string text, std::size_t caret) {
    field.controller.set(FieldValue::caretAt(std::move(text), caret));
}

/// Puts a collapsed caret into the field and makes it current, as a tap would.
inline void caretInto(DocumentEditorState& state, EditorField& field, std::size_t at) {
    state.focus(field);
    field.controller.set(FieldValue::caretAt(field.controller.value().text, at));
}

/// The refusal of the last edit as text, "" when there is none.
inline std::string refusalText(const DocumentEditorState& state) {
    if (!state.refusal()) return "";
    std::string out = "refused:";
    for (const EditRefusal& r : state.refusal()->second) out += " " + r.rule + " " + r.message;
    return out;
}

/// The document the editor holds for a note written as Velto text (in its long spelling).
inline Value expectedNote(const std::string& rootEntries) { return expandSpelling(note(rootEntries)); }

}  // namespace present::testing
