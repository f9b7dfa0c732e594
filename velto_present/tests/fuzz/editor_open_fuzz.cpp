// Editor open fuzz target: a decoded document is opened in the editor view, built, laid out
// and painted offscreen. Nothing may escape: a document the drawing or the edit program cannot
// take shows as a refusal, never as an exception out of the view.

#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/editor_view.hpp"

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
    options.config = {document, {}, present::proseLect(), [] { return std::string("b_fuzz"); }, {}, {}};
    options.offersWorker = [](const programs::Value&) { return QFuture<programs::Value>(); };
    try {
        present::DocumentEditorView view(std::move(options));
        view.resize(400, 600);
        view.frameNow();
        QImage image(400, 600, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view.paintBody(painter);
    } catch (...) {
        std::abort();  // an exception escaped the view
    }
    return 0;
}
