// Pictures for media cards, named by their path.
#include <QFileInfo>
#include <QPointer>

#include "controller/oskel_controller.hpp"
#include "model/errors.hpp"
#include "storage/backup.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/board_screen.hpp"

namespace oskel {

// Runs in order: pick the card, ask for a path, check and read the file, store its bytes, then
// point the card at the stored blob. The screen, controller or board may go away at either
// `co_await`, so what is used afterwards is checked again.
QCoro::Task<void> BoardScreen::_attachMedia() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    std::optional<std::string> mediaId;
    // With several media cards selected, the first in `selectedCards()` order gets the picture.
    // Only its id is kept across the waits.
    for (const OskelCard& card : controller->selectedCards())
        if (card->kind == CardKind::media) {
            mediaId = card->id;
            break;
        }
    if (!mediaId) {
        controller->showMessage("Select a media card first.");
        co_return;
    }
    auto prompt = _textDialog(QStringLiteral("Which picture?"), QStringLiteral("The full path to an image on this device"));
    const std::optional<QString> answer = co_await std::move(prompt);
    // No answer, or one of spaces alone, ends quietly without a message.
    if (!self || !controller || !answer || answer->trimmed().isEmpty()) co_return;
    const QString path = answer->trimmed();
    try {
        // The size is known before anything is read: a file over the limit is never loaded.
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile()) {
            controller->showMessage("There is no file at " + path.toStdString());
            co_return;
        }
        if (static_cast<std::uint64_t>(info.size()) > kMediaByteCeiling) {
            controller->showMessage("That file is larger than 32 MB.");
            co_return;
        }
        // The file can vanish between the check above and this read, so an empty result is
        // reported like a missing file.
        std::optional<Bytes> bytes = readMediaFile(path);
        if (!bytes) {
            controller->showMessage("There is no file at " + path.toStdString());
            co_return;
        }
        // Checked again on the bytes actually read: the file may have grown since its size was
        // asked. Exactly the limit still passes.
        if (bytes->size() > kMediaByteCeiling) {
            controller->showMessage("That file is larger than 32 MB.");
            co_return;
        }
        // Either separator counts: `C:\pics\a.png` has its last one at 7, so the name starts at 8,
        // `a.png`. With none, -1 + 1 = 0 keeps the whole path.
        const std::string name = path.mid(std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1).toStdString();
        if (!controller->board()) throw StateError("No board is open.");
        const std::string boardId = (*controller->board())->id;
        auto put = controller->store().putBlob(std::move(*bytes), boardId, mimeOf(name), name);
        const std::string assetId = co_await std::move(put);
        if (!controller || !controller->board()) co_return;
        // Looked up afresh by id, so the changes apply to the card as it is now, not as it was
        // before the dialog.
        const OskelCard* card = (*controller->board())->nodes.find(*mediaId);
        if (!card) throw StateError("The media card is gone.");
        CardChanges changes;
        changes.blobId = std::optional<std::string>(assetId);
        changes.title = name;
        controller->updateCard(card->copyWith(changes));
    } catch (const std::exception& error) {
        if (controller) controller->showMessage(std::string("That file could not be read: ") + error.what());
    }
}

QCoro::Task<std::optional<QByteArray>> BoardScreen::_imageFor(std::string assetId) {
    // The controller is taken from the screen before the wait; nothing after it touches a member.
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return std::nullopt;
    auto loading = controller->store().loadBlob(std::move(assetId));
    const std::optional<Bytes> bytes = co_await std::move(loading);
    if (!bytes) co_return std::nullopt;
    // This constructor copies the bytes, so the result outlives `bytes`, which ends with the
    // coroutine.
    co_return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

std::function<QCoro::Task<std::optional<QByteArray>>(std::string)> BoardScreen::pictureSource() {
    return [self = QPointer<BoardScreen>(this)](std::string assetId) -> QCoro::Task<std::optional<QByteArray>> {
        // The screen may be gone by the time a picture is asked for.
        if (!self) return []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
        return self->_imageFor(std::move(assetId));
    };
}

}  // namespace oskel
