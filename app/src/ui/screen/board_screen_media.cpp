// Pictures for media cards, named by their path; pictures pasted into notes; reading them back.
#include <QFileInfo>
#include <QPointer>

#include "controller/oskel_controller.hpp"
#include "model/errors.hpp"
#include "storage/backup.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/chrome/picture_reader.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel {

// Asks for a path, checks the file in rising order of cost (exists, size, read, picture header),
// stores the bytes, then points the media card at the stored blob. The screen and the controller
// can both go away while the dialog or the store is awaited, so each is held in a QPointer and
// tested again after the wait.
QCoro::Task<void> BoardScreen::_attachMedia() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    // Only the id of the first selected media card is kept. The selection and the card itself may
    // change during the waits, so the card is looked up afresh at the end.
    std::optional<std::string> mediaId;
    for (const OskelCard& card : controller->selectedCards())
        if (card->kind == CardKind::media) {
            mediaId = card->id;
            break;
        }
    if (!mediaId) {
        controller->showMessage("Select a media card first.");
        co_return;
    }
    // A path is one line: Enter confirms it.
    auto prompt = _textDialog(QStringLiteral("Which picture?"), QStringLiteral("The full path to an image on this device"),
                              {}, true);
    const std::optional<QString> answer = co_await std::move(prompt);
    // No answer and a blank answer both end here without a message.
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
        std::optional<Bytes> bytes = readMediaFile(path);
        if (!bytes) {
            controller->showMessage("There is no file at " + path.toStdString());
            co_return;
        }
        // The limit is tested again on the bytes really read, because the file can grow between
        // the size check and the read.
        if (bytes->size() > kMediaByteCeiling) {
            controller->showMessage("That file is larger than 32 MB.");
            co_return;
        }
        // Nothing is stored that no image reader can show.
        if (!pictureSizeOf(QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())))) {
            controller->showMessage("That file is not a picture.");
            co_return;
        }
        // The file name is what follows the last slash of either kind. For "C:\pics\a.png" the
        // backslash is at 7, so the text from 8 on, "a.png", is kept. With no slash both searches
        // give -1 and the whole path is the name.
        const std::string name = path.mid(std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1).toStdString();
        if (!controller->board()) throw StateError("No board is open.");
        const std::string boardId = (*controller->board())->id;
        auto put = controller->store().putBlob(std::move(*bytes), boardId, mimeOf(name), name);
        const std::string assetId = co_await std::move(put);
        // The store was awaited, so the board may be closed by now; that ends quietly. A card
        // deleted meanwhile throws instead, and the catch below turns it into a message.
        if (!controller || !controller->board()) co_return;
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

namespace {

// A free coroutine with its arguments taken by value: they live in its own frame, so they stay
// valid after the callback object that started it is destroyed. The screen is tested before it is
// used.
QCoro::Task<std::optional<QByteArray>> imageFrom(QPointer<BoardScreen> screen, std::string assetId) {
    if (!screen) co_return std::nullopt;
    auto loading = screen->_imageFor(std::move(assetId));
    std::optional<QByteArray> bytes = co_await loading;
    co_return bytes;
}

// Does for storing what imageFrom does for loading: a callback made by a screen that is gone
// yields nothing.
QCoro::Task<std::optional<present::DocumentPaste>> storedIn(QPointer<BoardScreen> screen, QByteArray bytes,
                                                            std::string mediaType, std::optional<std::string> name) {
    if (!screen) co_return std::nullopt;
    auto storing = screen->_storePastedPicture(std::move(bytes), std::move(mediaType), std::move(name));
    std::optional<present::DocumentPaste> paste = co_await storing;
    co_return paste;
}

}  // namespace

// Stores a pasted picture for the open board and returns the paste that refers to it. An oversized
// or unreadable picture is reported and gives nullopt; an exception from the store is not caught
// here and reaches whoever awaits the task.
QCoro::Task<std::optional<present::DocumentPaste>> BoardScreen::_storePastedPicture(QByteArray bytes,
                                                                                    std::string mediaType,
                                                                                    std::optional<std::string> name) {
    QPointer<OskelController> controller = _controller;
    if (!controller || !controller->board()) co_return std::nullopt;
    if (static_cast<std::size_t>(bytes.size()) > kMediaByteCeiling) {
        controller->showMessage("That picture is larger than 32 MB.");
        co_return std::nullopt;
    }
    // The size from the picture's header: nothing is decoded here.
    const std::optional<QSize> size = pictureSizeOf(bytes);
    if (!size) {
        controller->showMessage("That picture could not be read.");
        co_return std::nullopt;
    }
    const std::string boardId = (*controller->board())->id;
    // The store takes over its own copy, because the original bytes are needed again after the
    // wait to build the paste.
    Bytes stored(bytes.begin(), bytes.end());
    auto put = controller->store().putBlob(std::move(stored), boardId, mediaType, name.value_or("Pasted picture"));
    const std::string assetId = co_await std::move(put);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // The paste names the picture by the asset prefix joined to the new id. Note the order of the
    // arguments: height comes before the media type and width after it.
    co_return present::DocumentPaste::picture(std::span<const std::uint8_t>(data, static_cast<std::size_t>(bytes.size())),
                                              present::DocumentPaste::declaration(std::string(kAssetRootPrefix) + assetId),
                                              size->height(), mediaType, size->width());
}

// After the wait only local values are used, so the screen may be destroyed while the blob loads.
// The QByteArray constructor copies the bytes, so the result does not depend on the store's
// buffer. A blob that is not found gives nullopt.
QCoro::Task<std::optional<QByteArray>> BoardScreen::_imageFor(std::string assetId) {
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return std::nullopt;
    auto loading = controller->store().loadBlob(std::move(assetId));
    const std::optional<Bytes> bytes = co_await std::move(loading);
    if (!bytes) co_return std::nullopt;
    co_return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

// The callback can be kept longer than the screen lives, so it captures a QPointer and not a bare
// this.
ImageFor BoardScreen::imageForCallback() {
    QPointer<BoardScreen> self = this;
    return [self](std::string assetId) { return imageFrom(self, std::move(assetId)); };
}

PictureStore BoardScreen::storePictureCallback() {
    QPointer<BoardScreen> self = this;
    return [self](QByteArray bytes, std::string mediaType, std::optional<std::string> name) {
        return storedIn(self, std::move(bytes), std::move(mediaType), std::move(name));
    };
}

}  // namespace oskel
