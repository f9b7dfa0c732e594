#pragma once

// What the clipboard tests share: a clipboard double, a paste source held at a gate until the
// test opens it, a bridge that refuses batches in a scripted order and hands the rest to the
// real edit program, and an editor over all of them.

#include <QGuiApplication>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor_edits/edits_fixture.hpp"
#include "support/run_task.hpp"
#include "velto_present/editor/clipboard.hpp"

namespace present::testing {

/// One application object with a clipboard, made before any test needs an event loop.
inline void ensureGuiApplication() {
    static int argc = 1;
    static char name[] = "clipboard_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QGuiApplication(argc, argv);
}

class ClipboardDouble final : public TextClipboard {
public:
    bool setText(const QString& text) override {
        if (duringWrite) duringWrite();
        if (refuses) return false;
        written.push_back(text);
        offered = text;
        return true;
    }
    QCoro::Task<std::optional<QString>> plainText() override {
        ++reads;
        std::optional<QString> text = offered;
        co_return text;
    }

    std::vector<QString> written;
    std::optional<QString> offered;
    bool refuses = false;
    int reads = 0;
    /// Runs inside the write, before it ends.
    std::function<void()> duringWrite;
};

/// A paste source whose answer waits until `open`.
class GatedSource {
public:
    GatedSource() {
        ensureGuiApplication();
        timer_.setSingleShot(true);
    }
    PasteSource source(std::optional<DocumentPaste> answer) {
        return [this, answer = std::move(answer)] {
            ++calls;
            timer_.start(3'600'000);
            return wait(&timer_, answer);
        };
    }
    void open() { timer_.start(0); }
    int calls = 0;

private:
    static QCoro::Task<std::optional<DocumentPaste>> wait(QTimer* timer, std::optional<DocumentPaste> answer) {
        co_await qCoro(timer).waitForTimeout();
        co_return answer;
    }
    QTimer timer_;
};

/// A refusal the scripted bridge answers: its rule and, when given, the pasted block (counted
/// from the first pasted block) it points into.
struct ScriptedRefusal {
    std::string rule;
    std::optional<std::int64_t> block;
};

struct ClipboardEditor {
    EditorHarness harness;
    std::shared_ptr<ClipboardDouble> clipboard = std::make_shared<ClipboardDouble>();
    /// Batch n is refused with script[n] when that is given; every other batch goes to the program.
    std::vector<std::optional<std::vector<ScriptedRefusal>>> script;
    std::size_t batches = 0;
    /// The batches the bridge was asked, in order, as compact text.
    std::vector<std::string> asked;
    std::unique_ptr<DocumentEditorState> state;

    explicit ClipboardEditor(const Value& document, PasteSource source = nullptr) {
        ensureGuiApplication();
        DocumentEditor config = harness.config(document);
        const auto program = config.apply;
        config.apply = [this, program](const Value& d, const std::vector<Value>& commands, const EditContext& context) {
            const std::size_t n = batches++;
            asked.push_back(shownAll(commands));
            if (n < script.size() && script[n]) return refused(*script[n]);
            return program(d, commands, context);
        };
        config.clipboard = clipboard;
        config.pasteSource = std::move(source);
        state = std::make_unique<DocumentEditorState>(std::move(config));
        harness.attach(*state);
        // The fields a frame builds: one per paragraph of the content.
        const auto blocks = Node::member(state->document(), "content");
        for (std::size_t i = 0; blocks && i < Node::items(*blocks).size(); ++i) {
            const Path path{std::string("content"), static_cast<std::int64_t>(i)};
            if (blockKind(valueAt(state->document(), path)) == "paragraph") state->field(path, "content");
        }
    }

    EditAnswer refused(const std::vector<ScriptedRefusal>& refusals) const {
        EditAnswer answer;
        for (const ScriptedRefusal& r : refusals) {
            std::optional<Path> at;
            if (r.block && state->pastePoint()) {
                at = state->pastePoint()->parent;
                at->emplace_back(state->pastePoint()->index + *r.block);
                at->emplace_back(std::string("content"));
            }
            answer.refusals.push_back(EditRefusal{r.rule, at, r.rule + " refused"});
        }
        return answer;
    }

    EditorField& field(const Path& path) { return state->field(path, "content"); }

    /// Focuses the field with a selection from base to extent.
    EditorField& select(const Path& path, std::size_t base, std::size_t extent) {
        EditorField& f = field(path);
        state->focus(f);
        selectIn(f, base, extent);
        return f;
    }

    std::vector<std::string> written() const {
        std::vector<std::string> out;
        for (const QString& text : clipboard->written) out.push_back(text.toStdString());
        return out;
    }
};

/// A note whose blocks may show the picture "resources.p".
inline Value pictured(const std::string& blocks) {
    return note(R"(resources { p { doc "a picture", media-type "image/png", external -> @oskel/asset/a1,
        digest #sha256:00ff, extent { width pt 72, height in 1 }, resolution 144 } })"
                "\n  content [ " + blocks + " ]");
}

/// The flat texts of the blocks under `content`, one per block ("<kind>" for a block without a field).
inline std::vector<std::u16string> textsOf(const Value& document) {
    std::vector<std::u16string> out;
    const auto blocks = Node::member(document, "content");
    for (std::size_t i = 0; blocks && i < Node::items(*blocks).size(); ++i) {
        const Path path{std::string("content"), static_cast<std::int64_t>(i)};
        const auto field = DocumentEditorState::_firstFieldIn(document, path);
        if (field) {
            out.push_back(FieldModel::of(document, field->first, field->second).text);
        } else {
            std::u16string kind(1, u'<');
            kind.append(utf16Of(blockKind(valueAt(document, path))));
            kind.push_back(u'>');
            out.push_back(std::move(kind));
        }
    }
    return out;
}

/// The notice text, or "" when none.
inline std::string noticeOf(const DocumentEditorState& state) { return state.notice() ? state.notice()->text : ""; }

}  // namespace present::testing
