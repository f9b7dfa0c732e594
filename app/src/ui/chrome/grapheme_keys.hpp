#pragma once

#include <QObject>

namespace oskel {

/// Moves the caret of the application's own line and text fields by extended grapheme clusters,
/// with the segmenter the note editor uses, instead of the toolkit's finder (which puts the caret
/// inside an emoji once a complex script is in the text): Left and Right, with Shift to select,
/// and Backspace and Delete without other modifiers. A right-to-left text, a selection to delete
/// and a step out of a paragraph are left to the field.
class GraphemeKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// Watches the key presses of every field of the application.
void installGraphemeKeys();

}  // namespace oskel
