// The full-screen editor on the board screen: opening it and its commit rules.
#include <QPointer>

#include "controller/oskel_controller.hpp"
#include "ui/board_screen.hpp"
#include "ui/full_screen_editor.hpp"

namespace oskel {

namespace {

/// Writes the working copy into the card as it now stands, one undo step also when nothing changed.
void commitEdits(OskelController& controller, const std::string& id, const EditorWorkingCopy& working) {
    if (!controller.board()) return;
    const OskelCard* current = (*controller.board())->nodes.find(id);
    if (!current) return;
    controller.updateCard(withWorkingCopy(*current, working));
}

}  // namespace

QCoro::Task<void> BoardScreen::_showFullScreenEditor(OskelCard card) {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    const bool grid = _canvas->autosnap();
    const std::string id = card->id;
    QPointer<FullScreenEditor> editor =
        new FullScreenEditor(window(), card, grid, controller->showsCompleted(id), *_theme);
    editor->onToggleCompleted = [controller, id] {
        if (controller) controller->toggleCompleted(id);
    };
    editor->onToast = [controller](const QString& message) {
        if (controller) controller->showMessage(message.toStdString());
    };
    editor->imageFor = imageForCallback();
    editor->storePicture = storePictureCallback();
    // The working copy as the editor closes: the editor itself may be gone when the answer arrives.
    auto kept = std::make_shared<EditorWorkingCopy>(editor->working());
    FullScreenEditor* page = editor.data();
    QObject::connect(page, &OverlayLayer::closed, page, [kept, page](int) { *kept = page->working(); });
    editor->open();
    LayerClosed closed{QPointer<OverlayLayer>(page)};
    const int result = co_await closed;
    if (!self || !controller) co_return;
    if (result == 1) commitEdits(*controller, id, *kept);
}

}  // namespace oskel
