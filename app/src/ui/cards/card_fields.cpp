/*
 * Turns a contact card's fields into editable text and back, and works out the rectangles for the
 * in-place fields and the title. contactEditorText writes one "key: value" line per field;
 * contactFieldsFromEditor reads such text through parseContactLines and contactPairs. Both
 * directions share the test in editorShows, so a further field left out of the text is put back
 * from the card when the text is read.
 */
#include "ui/cards/oskel_card_view.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "model/card_text.hpp"
#include "ui/cards/card_parts.hpp"

namespace oskel {

using namespace card_parts;

std::vector<std::pair<std::string, std::string>> contactPairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // The <= gives an empty text one harmless pass. The last line sets end to the text's size, so
    // start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        const std::size_t colon = line.find(':');
        // Only the first colon splits: "Web: a:b" gives the key Web and the value a:b. A line
        // without a colon, or starting with one, is dropped.
        if (colon != std::string_view::npos && colon != 0) {
            std::string key = trimWhite(line.substr(0, colon));
            std::string value = trimWhite(line.substr(colon + 1));
            auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == key; });
            // A repeated key keeps its first place but takes the later value: "A: 1", "B: 2", "A:
            // 3" gives A = 3, then B = 2.
            if (found != pairs.end()) found->second = std::move(value);
            else pairs.emplace_back(std::move(key), std::move(value));
        }
        start = end + 1;
    }
    return pairs;
}

OrderedMap<std::string> parseContactLines(const std::string& text) {
    OrderedMap<std::string> fields;
    for (auto& [key, value] : contactPairs(text)) fields.set(key, std::move(value));
    return fields;
}

QString contactEditorText(const OskelCard& card) {
    QStringList lines;
    for (std::string_view key : kContactKeys) {
        const std::string* value = card->fields.find(std::string(key));
        // A contact key without a value still gets its line, which reads back as an empty value.
        lines << QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) + QStringLiteral(": ") +
                     (value ? qs(*value) : QString());
    }
    // Fields under other keys follow in their order, so that the first change keeps them. A key the
    // editor could not read back as typed (empty, or holding a colon or a line break) stays out of it.
    for (const auto& [key, value] : card->fields) {
        if (std::find(std::begin(kContactKeys), std::end(kContactKeys), key) != std::end(kContactKeys)) continue;
        if (editorShows(key, value)) lines << qs(key) + QStringLiteral(": ") + qs(value);
    }
    return lines.join(QLatin1Char('\n'));
}

bool editorShows(const std::string& key, const std::string& value) {
    return !key.empty() && key.find_first_of(":\n") == std::string::npos && trimWhite(key) == key &&
           value.find('\n') == std::string::npos;
}

OrderedMap<std::string> contactFieldsFromEditor(const OskelCard& card, const std::string& text) {
    OrderedMap<std::string> fields = parseContactLines(text);
    // Fields the editor cannot show are carried over from the card, unless the typed text has the
    // same key. A shown field whose line was deleted stays deleted.
    for (const auto& [key, value] : card->fields)
        if (!editorShows(key, value) && !fields.find(key)) fields.set(key, value);
    return fields;
}

std::optional<QRectF> CardPainter::inPlaceFieldRect(const OskelCard& card) const {
    if (card->kind != CardKind::contact || card->rolled) return std::nullopt;
    const QRectF content = contentRect(card);
    const double top = content.top() + kHeaderHeight + kInPlaceFieldGap;
    return QRectF(content.left(), top, content.width(), std::max(0.0, content.bottom() - top));
}

std::optional<QRectF> CardPainter::titleRect(const OskelCard& card) const {
    // Asked as if editing, so an open contact counts as having a header. Of the kinds left here,
    // unrolled, an applet has no title box.
    if (!showsHeader(card, true)) {
        const double w = card->w, h = card->h;
        switch (card->kind) {
            case CardKind::ink:
                return QRectF(kInkFieldMargin, kInkFieldMargin, std::max(0.0, w - 2 * kInkFieldMargin), kTitleFieldHeight);
            case CardKind::shape:
                return QRectF(kShapeFieldMargin, h / 2 - kTitleFieldHeight / 2, std::max(0.0, w - 2 * kShapeFieldMargin),
                              kTitleFieldHeight);
            case CardKind::board: return boardColumn(card, true).title;
            default: return std::nullopt;
        }
    }
    const QRectF content = contentRect(card);
    QRectF title = headerTitleBox(card, QRectF(content.left(), content.top(), content.width(), kHeaderHeight));
    // On a narrow card the roll button and summary can take more than the row has, which makes the
    // width negative.
    title.setWidth(std::max(0.0, title.width()));
    return title;
}

}  // namespace oskel
