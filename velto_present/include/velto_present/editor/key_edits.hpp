#pragma once

// A key as the editor's key map reads it: the view translates its toolkit's key event into this,
// with the modifiers read from the keyboard state when the event arrived.

namespace present {

enum class KeyPhase { down, repeat, up };

enum class EditorKey {
    /// A printable key; `character` names it (letters in either case).
    character,
    enter,
    backspace,
    del,
    tab,
    escape,
    left,
    right,
    up,
    down,
    /// Any other key (Home, End, Page Up, numpad Enter, function keys ...).
    other,
};

struct KeyEvent {
    KeyPhase phase = KeyPhase::down;
    EditorKey key = EditorKey::other;
    char32_t character = 0;
    bool control = false;
    bool meta = false;
    bool shift = false;
    bool alt = false;
};

/// What a key handler answers: the event stops here, or goes on to the text field.
enum class KeyResult { handled, ignored };

}  // namespace present
