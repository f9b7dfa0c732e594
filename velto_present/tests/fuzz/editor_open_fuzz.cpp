// Editor open fuzz target: a decoded document is opened in the editor view, built, laid out
// and painted offscreen, then the caret is put into its first field and moved by the keys that
// cross fields. Nothing may escape: a document the drawing or the edit program cannot take shows
// as a refusal, never as an exception out of the view; every laid-out field has a finite size, and
// the trees the editor holds (their equal leaves shared) are the resolution's of its document,
// and of the same document rebuilt without any of its nodes.

#include <cmath>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include "editor/plain_entries.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "velto_present/observables/observables.hpp"

namespace {

void paint(present::DocumentEditorView& view) {
    QImage image(400, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.paintBody(painter);
}

void press(present::DocumentEditorView& view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    view.keyEvent(&event);
    view.frameNow();
}

// The same tree list by list, none of it frozen: a resolution of it shares nothing with the
// decoded document's.
programs::Value thawed(const programs::Value& value) {
    using programs::Value;
    if (!value.isList()) return value;
    // Explicit stacks: a decoded tree may be thousands of lists deep.
    struct Open {
        const Value* source;
        std::size_t next;
        programs::List items;
    };
    std::vector<Open> open;
    open.push_back({&value, 0, {}});
    Value done;
    while (!open.empty()) {
        Open& top = open.back();
        const programs::List& from = top.source->items();
        if (top.next < from.size()) {
            const Value& item = from[top.next++];
            if (item.isList()) open.push_back({&item, 0, {}});
            else top.items.push_back(item);
            continue;
        }
        done = Value::list(std::move(top.items));
        open.pop_back();
        if (!open.empty()) open.back().items.push_back(std::move(done));
    }
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    programs::Value document;
    try {
        document = present::decodeCbor(std::span<const std::uint8_t>(data, size));
    } catch (...) {
        return 0;  // not a document: the decoder's refusal is its own target's business
    }
    present::DocumentEditorOptions options;
    options.config = {document, {}, present::proseLect(), [] { return std::string("b_fuzz"); }, {}, {}, {}, {}};
    options.offersWorker = [](const programs::Value&) { return QFuture<programs::Value>(); };
    try {
        present::DocumentEditorView view(std::move(options));
        view.resize(400, 600);
        view.show();
        view.frameNow();
        paint(view);
        const present::DocumentEditorState& state = view.state();
        if (!state.resolveError()) {
            for (const programs::Value& document : {state.document(), thawed(state.document())}) {
                const present::Observables fresh = present::resolve(document);
                if (!programs::deepEqual(fresh.contentTree, present::detail::fullTree(state.observables().contentTree)) ||
                    !programs::deepEqual(fresh.formatTable, state.observables().formatTable)) {
                    std::abort();
                }
            }
        }
        const std::vector<std::string> built = view.builtIds();
        for (const std::string& id : built) {
            const auto rect = view.fieldRect(id);
            if (rect && !(std::isfinite(rect->width()) && std::isfinite(rect->height()))) std::abort();
        }
        if (!built.empty()) {
            view.caretTo(built.front(), 0);
            view.frameNow();
            for (const int key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_End, Qt::Key_Up, Qt::Key_Left}) press(view, key);
            press(view, Qt::Key_Down, Qt::ShiftModifier);
            paint(view);
        }
    } catch (...) {
        std::abort();  // an exception escaped the view
    }
    return 0;
}
