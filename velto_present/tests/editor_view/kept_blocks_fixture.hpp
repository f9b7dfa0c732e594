#pragma once

// The notes and gestures the tests of kept blocks share: a note of every kind of block, a long note of
// paragraphs, carets, toolbar presses and the body as drawn.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QToolButton>

#include "view_harness.hpp"

namespace present::testing::kept {

inline const char* kContent = R"(content [
      { block :paragraph, content [ "first paragraph" ] },
      { block :paragraph, content [ "second paragraph" ] },
      { block :paragraph, content [ "third paragraph" ] },
      { block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "one" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "two" ] } ] } ] },
      { block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] } ] },
      { block :paragraph, content [ "last paragraph" ] } ])";

inline Value blocksDoc() { return note(kContent); }

// The same blocks under other defaults.
inline Value tallDoc() {
    std::string text = kNoteText;
    text.replace(text.find("line-height em 1.4"), 18, "line-height em 2.2");
    text.replace(text.find("CONTENT"), 7, kContent);
    return parseText(text).items().at(1).items().at(0).items().at(1);
}

inline const std::string kFirst = "content[0]|content";
inline const std::string kSecond = "content[1]|content";
inline const std::string kThird = "content[2]|content";
inline const std::string kTwo = "content[3].children[1].children[0]|content";
inline const std::string kB1 = "content[4].children[0].children[1].children[0]|content";
inline const std::vector<std::string> kBlocks = {"content[0]", "content[1]", "content[2]",
                                          "content[3]", "content[4]", "content[5]"};

inline QImage drawn(DocumentEditorView& view) {
    const QSize size(view.body()->width(), std::max(view.body()->minimumHeight(), view.body()->height()));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(QRect(QPoint(), size));
    view.paintBody(painter);
    return image;
}

inline void caret(Harness& h, const std::string& id, std::size_t offset) {
    h.view->caretTo(id, offset);
    h.settle();
}

inline void press(Harness& h, const char* label) {
    h.settle();
    for (QToolButton* w : h.view->toolbarWidgets()) {
        if (w->accessibleName() == QString::fromUtf8(label)) {
            ASSERT_TRUE(w->isEnabled()) << label;
            w->click();
            h.settle();
            return;
        }
    }
    FAIL() << "no button " << label;
}

// A note of more fields than keep their text documents: the fields below the view let theirs go
// and make them again when they are drawn, measured or moved through, with the same pixels.
inline Value longDoc(std::size_t paragraphs) {
    std::string content = "content [ ";
    for (std::size_t i = 0; i < paragraphs; ++i)
        content += std::string(i ? ", " : "") + "{ block :paragraph, content [ \"paragraph " + std::to_string(i) + " with some words\" ] }";
    return note(content + " ]");
}

inline std::string paragraphField(std::size_t i) { return "content[" + std::to_string(i) + "]|content"; }

// The state's field of a top-level paragraph, made as a selection end going there makes it.
inline EditorField& paragraphEnd(Harness& h, std::size_t i) {
    if (EditorField* held = h.state().fieldById(paragraphField(i))) return *held;
    return h.state().field({std::string("content"), static_cast<std::int64_t>(i)}, "content");
}

// What every field of the document shows, in document order: the state's field where it holds
// one, else read from the document (a far block's).
inline std::vector<std::pair<std::string, std::u16string>> shownTexts(Harness& h) {
    std::vector<std::pair<std::string, std::u16string>> out;
    for (const OrderedField& entry : h.state()._fieldOrder()) out.emplace_back(entry.id, h.state()._modelOf(entry).text);
    return out;
}

inline QImage drawnTop(DocumentEditorView& view) {
    QImage image(view.body()->width(), 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(image.rect());
    view.paintBody(painter);
    return image;
}

}  // namespace present::testing::kept
