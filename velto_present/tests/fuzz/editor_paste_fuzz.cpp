// Editor paste fuzz target: clipboard HTML and text built from the input (tags, entities, CR and
// LF mixes, lone surrogates) pasted from a paste source or the clipboard's text into a field of
// a small note, at a caret or over a selection, with the real edit program. Nothing escapes;
// every document the editor commits passes the edit program's gate; one undo gives the document
// before the paste back.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/html.hpp"

namespace {

using present::DocumentPaste;
using present::Path;
using programs::Value;

// Reads the input front to back and answers 0 once it runs out, without moving on. Even an empty
// input therefore gives a complete case: the first target, mode 0 and the caret at offset 0.
struct Bytes {
    std::span<const std::uint8_t> data;
    std::size_t at = 0;

    bool empty() const { return at >= data.size(); }
    std::uint8_t next() { return empty() ? 0 : data[at++]; }
};

// Aborts instead of using assert, so the checks still hold in a build with NDEBUG and the fuzzer
// sees the failure as a crash.
void require(bool ok) {
    if (!ok) std::abort();
}

// Parsed on the first call and shared by later rounds. The order of the blocks in `content`
// matters: kTargets reaches them by index, so a block added or moved here needs the paths there
// changed too.
const Value& note() {
    static const Value document = present::parseText(R"(%velto 0 note/body/v0

note {
  conforms -> @vocab/rich-document/v0
  targets  [ external -> @lect/rich-document/prose/v0 ]
  title    "Note"
  status   :draft
  at       2026-10-04
  locale   { language "en", direction :ltr }
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
  content [
    { block :paragraph, content [ "alpha ", { kind :text, text "bold", format { weight 700 } }, " end" ] },
    { block :paragraph, content [ ] },
    { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "item" ] } ] } ] },
    { block :code, lines [ "let x = 1;", "x" ] },
    { block :section, level 2, name [ "Heading" ], children [ { block :paragraph, content [ "under" ] } ] },
    { block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "cell" ] } ] } ] } ] }
  ]
}
)").items().at(1).items().at(0).items().at(1);
    return document;
}

// A field is named by the path of its block and the key in that block that holds its text, since a
// code block keeps it under "lines" and a section's heading under "name".
struct Target {
    Path path;
    const char* key;
};

// Each path alternates a key with an index into note(). The last one goes through content 5 (the
// table), then its first row, first cell and first paragraph, and so reaches "cell". Content 1 is
// the empty paragraph.
const Target kTargets[] = {
    {{std::string("content"), std::int64_t{0}}, "content"},
    {{std::string("content"), std::int64_t{1}}, "content"},
    {{std::string("content"), std::int64_t{2}, std::string("children"), std::int64_t{0}, std::string("children"),
      std::int64_t{0}},
     "content"},
    {{std::string("content"), std::int64_t{3}}, "lines"},
    {{std::string("content"), std::int64_t{4}}, "name"},
    {{std::string("content"), std::int64_t{4}, std::string("children"), std::int64_t{0}}, "content"},
    {{std::string("content"), std::int64_t{5}, std::string("children"), std::int64_t{0}, std::string("children"),
      std::int64_t{0}, std::string("children"), std::int64_t{0}},
     "content"},
};

// Text with the line ends and the characters a clipboard may hold.
void textInto(Bytes& in, std::u16string& out) {
    // Gives 0 to 7 pieces. Neighbouring pieces can join: a high surrogate followed by a low one
    // makes a valid pair, and a CR followed by an LF makes one CRLF.
    const std::size_t n = in.next() % 8;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in.next();
        switch (b % 10) {
            case 0: out += u"\r\n"; break;
            case 1: out += u'\r'; break;
            case 2: out += u'\n'; break;
            // The mask keeps the unit within 0xD800 to 0xD83F, always a high surrogate. Byte 13,
            // for example, has remainder 3 and gives 0xD80D.
            case 3: out += static_cast<char16_t>(0xD800 + (b & 0x3F)); break;
            case 4: out += static_cast<char16_t>(0xDC00 + (b & 0x3F)); break;
            case 5: out += u"\U0001F600"; break;
            case 6: out += u'\t'; break;
            case 7: out += u"\u00A0 "; break;
            default: out += static_cast<char16_t>(u'a' + b % 26); break;
        }
    }
}

const char* kOpen[] = {"<p>", "<b>", "<i>", "<ul>", "<ol>", "<li>", "<table>", "<tr>", "<td>", "<h2>", "<blockquote>",
                       "<pre>", "<code>", "<a href=\"https://example.org/\">", "<br>", "<span style=\"font-weight:bold\">",
                       "<img src=\"x.png\">", "<div>", "&amp;", "&#xD800;"};
// Runs parallel to kOpen, index by index. An empty string marks an entry with nothing to close,
// such as `<br>` or an entity, so both tables must keep the same length and order.
const char* kClose[] = {"</p>", "</b>", "</i>", "</ul>", "</ol>", "</li>", "</table>", "</tr>", "</td>", "</h2>",
                        "</blockquote>", "</pre>", "</code>", "</a>", "", "</span>", "", "</div>", "", ""};

// Builds up to 23 pieces of markup. Closing tags match the innermost open one, but any tag may sit
// inside any other, so a `<td>` can appear without a table.
std::u16string htmlOf(Bytes& in) {
    std::u16string out;
    std::vector<std::size_t> open;
    const std::size_t n = in.next() % 24;
    for (std::size_t i = 0; i < n && !in.empty(); ++i) {
        const std::uint8_t b = in.next();
        if (b % 3 == 0) {
            textInto(in, out);
        } else if (b % 3 == 1 || open.empty()) {
            // Also taken when a close was drawn with nothing open, which keeps `open.back()` below
            // from running on an empty stack.
            const std::size_t tag = in.next() % std::size(kOpen);
            out += present::utf16Of(kOpen[tag]);
            if (*kClose[tag]) open.push_back(tag);
        } else {
            out += present::utf16Of(kClose[open.back()]);
            open.pop_back();
        }
    }
    // Sometimes the tags are left open, as a clipboard may leave them.
    if (in.next() % 2) {
        while (!open.empty()) {
            out += present::utf16Of(kClose[open.back()]);
            open.pop_back();
        }
    }
    return out;
}

class Clipboard final : public present::TextClipboard {
public:
    bool setText(const QString& text) override {
        held = text;
        return true;
    }
    QCoro::Task<std::optional<QString>> plainText() override {
        // The answer is a copy, so `held` survives being read and can be read again.
        std::optional<QString> text = held;
        co_return text;
    }
    std::optional<QString> held;
};

// Awaits the paste and records how it ended. `done` is set after a throw as well, so a false value
// means only that the task is still suspended. Both references must outlive the coroutine.
QCoro::Task<void> drive(QCoro::Task<void> task, std::exception_ptr& error, bool& done) {
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Must come before the application is constructed, because Qt picks its platform plugin there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{std::span<const std::uint8_t>(data, size)};
    // The first four bytes are target, mode, base and extent. HTML and text are then built in
    // every mode, so changing the mode byte leaves the meaning of the others as it was.
    const Target& target = kTargets[in.next() % std::size(kTargets)];
    const std::uint8_t mode = in.next();
    const std::uint8_t base = in.next();
    const std::uint8_t extent = in.next();
    const std::u16string html = htmlOf(in);
    std::u16string text;
    textInto(in, text);

    std::optional<DocumentPaste> paste;
    switch (mode % 4) {
        case 0: break;  // no payload: the clipboard's text
        case 1: paste = DocumentPaste::of({}, {}, text); break;
        default: {
            std::vector<Value> blocks;
            try {
                blocks = present::blocksFromHtml(html);
            } catch (...) {
                std::abort();  // the HTML reader answers blocks for any text
            }
            // Mode 2 offers the text beside the blocks, mode 3 the blocks alone.
            paste = DocumentPaste::of(std::move(blocks), {}, mode % 4 == 2 ? std::optional<std::u16string_view>(text) : std::nullopt);
            break;
        }
    }

    auto clipboard = std::make_shared<Clipboard>();
    clipboard->held = QString::fromStdU16String(text);
    // Declared outside the try block, as `ids` is, because the editor's callbacks hold references
    // to them and the state must be destroyed first.
    std::vector<Value> committed;
    int ids = 0;
    present::DocumentEditor config;
    config.document = note();
    config.onChanged = [&](const Value& document) { committed.push_back(document); };
    config.lect = present::proseLect();
    // Counts from f0 again for each input, so a failing input replays with the same ids.
    config.freshId = [&] { return "f" + std::to_string(ids++); };
    config.clipboard = clipboard;
    config.pasteSource = [paste]() -> QCoro::Task<std::optional<DocumentPaste>> {
        std::optional<DocumentPaste> answer = paste;
        co_return answer;
    };
    try {
        present::DocumentEditorState state(config);
        present::EditorField& field = state.field(target.path, target.key);
        state.focus(field);
        // One more than the text, so the end is a valid offset and an empty field does not divide
        // by zero. For "item" this is 5: base 9 and extent 6 select backwards from 4 to 1.
        const std::size_t length = field.model.text.size() + 1;
        field.controller.set({field.model.text, std::pair<std::size_t, std::size_t>{base % length, extent % length},
                              std::nullopt});
        // Taken after the focus and selection are set, so that only the paste lies between this
        // document and the one compared after the undo.
        const Value before = state.document();
        const std::size_t steps = state.history().size();

        std::exception_ptr error;
        bool done = false;
        auto driving = drive(state._pasteFromSource(field), error, done);
        require(done);  // nothing here waits
        if (error) std::abort();

        const present::EditContext gate = present::editContext(std::nullopt, present::proseLect());
        for (const Value& document : committed) {
            // With no commands to apply, the answer depends on the committed document alone.
            const present::EditAnswer answer = present::applyCommands(document, {}, gate);
            require(answer.document.has_value() && answer.refusals.empty());
        }
        // A paste may add no step, but never more than one, or a single undo could not take it all
        // back.
        require(state.history().size() <= steps + 1);
        if (state.history().size() == steps + 1) {
            state._undo();
            require(programs::deepEqual(state.document(), before));
        }
    } catch (...) {
        std::abort();  // an exception escaped the editor
    }
    return 0;
}
