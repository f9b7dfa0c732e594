// Attaching a picture to a media card by its path.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "png_fixtures.hpp"
#include "prompt_support.hpp"
#include "screen_fixture.hpp"
#include "ui/dialogs/modal_dialog.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

/// What the store was given for each blob, as "board|mime|name|size".
std::vector<std::string> puts(const testing::FakeStore& store) {
    // Filters the fake store's call log and keeps its order, so the result shows both how many
    // blobs were stored and with what.
    std::vector<std::string> out;
    for (const auto& [op, what] : store.calls)
        if (op == "putBlob") out.push_back(what);
    return out;
}

OskelCard media(const std::string& id, double x) { return testing::placed(id, x, 0, 200, 150, CardKind::media); }

/// Runs `_attachMedia`, answering its prompt with the text (or dismissing it when none), through "Done" or
/// the Enter key.
void attach(ScreenFixture& s, std::optional<QString> answer, bool byEnter = false) {
    bool finished = false;
    // The screen and the flag are passed as parameters, not captured: the lambda is a temporary
    // that is gone once the call returns, while the coroutine's parameters live on in its frame
    // across each suspension. `finished` is set only when `_attachMedia` has run to its end.
    [](BoardScreen* screen, bool& done) -> QCoro::Task<void> {
        co_await screen->_attachMedia();
        done = true;
    }(s.screen.get(), finished);
    testing::settle();
    // No dialog is a valid outcome, when nothing is selected that could take a picture; the answer
    // then goes unused and the helper just waits for the end.
    if (ModalDialog* dialog = ModalDialog::shownOver(s.screen->window())) {
        if (answer) {
            // A path is one line.
            auto* field = dialog->findChild<QLineEdit*>("promptField");
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->placeholderText(), QStringLiteral("The full path to an image on this device"));
            field->setText(*answer);
            if (byEnter) {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                QApplication::sendEvent(field, &enter);
            } else {
                dialog->findChild<QPushButton*>("promptDone")->click();
            }
        } else {
            dialog->dismiss();
        }
    }
    // Reading and storing the file may take several turns of the event loop after the answer, so
    // up to 20 are given, stopping at the first one that finds the task finished.
    for (int i = 0; i < 20 && !finished; ++i) testing::settle();
    ASSERT_TRUE(finished);
}

/// A small picture in the format, padded with zeros after its end to `size` bytes when that is given.
void writePicture(const QString& path, const char* format, std::optional<qint64> size = std::nullopt) {
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path, format));
    if (size) {
        QFile file(path);
        // `ReadWrite` keeps the picture just saved; `WriteOnly` alone would empty the file, and
        // the resize would leave nothing but zeros, which would be refused for the wrong reason.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(*size));
    }
}

void writeText(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(MediaAttachment, APathBecomesTheCardsPictureAndTitle) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writePicture(dir.filePath("cat.JPEG"), "JPEG");
    writeText(dir.filePath("notes.txt"), "notes");
    writeText(dir.filePath("fake.png"), "not a picture at all, only words");
    QByteArray noise;
    // The same bytes on each run, from 0 to 250: the first is 13, the second (7919 + 13) % 251 =
    // 151. They do not start with a PNG signature, although the file is named .png.
    for (int i = 0; i < 4096; ++i) noise.append(static_cast<char>((i * 7919 + 13) % 251));
    writeText(dir.filePath("noise.png"), noise);
    // 32 × 1024 × 1024 = 33,554,432 bytes is still accepted and one byte more is not. Both files
    // begin with the same valid picture, so size alone decides between them.
    writePicture(dir.filePath("exact.png"), "PNG", 33554432);
    writePicture(dir.filePath("over.png"), "PNG", 33554433);
    // An unset `title` means that nothing may be stored. With a `message` as well the file was
    // refused aloud; with neither, a blank or dismissed prompt ended quietly.
    const struct {
        const char* name;
        std::optional<QString> answer;
        std::optional<std::string> message;
        std::optional<std::string> title, mime;
    } cases[] = {
        {"spaces are trimmed; upper-case JPEG", "  " + dir.filePath("cat.JPEG") + "  ", std::nullopt, "cat.JPEG",
         "image/jpeg"},
        {"a text file is refused", dir.filePath("notes.txt"), "That file is not a picture.", std::nullopt, std::nullopt},
        {"words named .png are refused", dir.filePath("fake.png"), "That file is not a picture.", std::nullopt,
         std::nullopt},
        {"random bytes are refused", dir.filePath("noise.png"), "That file is not a picture.", std::nullopt, std::nullopt},
        {"exactly 32 MiB", dir.filePath("exact.png"), std::nullopt, "exact.png", "image/png"},
        {"one byte more", dir.filePath("over.png"), "That file is larger than 32 MB.", std::nullopt, std::nullopt},
        {"no file there", dir.filePath("none.png"), "There is no file at " + dir.filePath("none.png").toStdString(),
         std::nullopt, std::nullopt},
        {"a blank answer", QString("   "), std::nullopt, std::nullopt, std::nullopt},
        {"dismissed", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case gets a new screen and store, so the call log and the controller's message hold
        // nothing from the case before.
        ScreenFixture s(testing::boardOf("home", "Home", {media("m1", 0), media("m2", 300)}));
        // Two media cards selected: only the first in selection order changes.
        s.controller->selectAll({"m2", "m1"});
        attach(s, c.answer);
        EXPECT_EQ(s.controller->message(), c.message) << c.name;
        // `m1` is also a selected media card but comes second in the selection, so it must stay
        // without a picture in each case, the successful ones included.
        EXPECT_FALSE(s.controller->currentCard("m1")->blobId) << c.name;
        if (!c.title) {
            EXPECT_TRUE(puts(*s.store).empty()) << c.name;
            EXPECT_FALSE(s.controller->currentCard("m2")->blobId) << c.name;
            continue;
        }
        ASSERT_EQ(puts(*s.store).size(), 1u) << c.name;
        // Cuts the entry at its last `|` to drop the size, which depends on the encoder:
        // "home|image/jpeg|cat.JPEG|…" becomes "home|image/jpeg|cat.JPEG". The type in the middle
        // matches the file's content, and the name keeps its upper-case ending.
        EXPECT_EQ(puts(*s.store)[0].substr(0, puts(*s.store)[0].rfind('|')), "home|" + *c.mime + "|" + *c.title) << c.name;
        EXPECT_EQ(s.controller->currentCard("m2")->blobId, std::optional<std::string>("a_new")) << c.name;
        EXPECT_EQ(s.controller->currentCard("m2")->title, *c.title) << c.name;
    }
}

TEST(MediaAttachment, ThePathIsOneLineThatEnterConfirms) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writePicture(dir.filePath("cat.png"), "PNG");
    ScreenFixture s(testing::boardOf("home", "Home", {media("m1", 0)}));
    s.controller->select("m1");
    // The last argument sends the Return key to the field in place of a click on "Done"; the
    // result must be the same as by the button.
    attach(s, dir.filePath("cat.png"), true);
    EXPECT_EQ(s.controller->currentCard("m1")->blobId, std::optional<std::string>("a_new"));
    EXPECT_EQ(s.controller->currentCard("m1")->title, "cat.png");
}

TEST(MediaAttachment, WithoutAMediaCardNothingIsAsked) {
    ScreenFixture s(testing::boardOf("home", "Home", {testing::placed("n", 0, 0, 100, 100)}));
    s.controller->select("n");
    // The path matters only if a prompt appears. With a note selected none should, and the message
    // must speak of the missing media card, not of the file.
    attach(s, QString("/tmp/x.png"));
    EXPECT_EQ(s.controller->message(), std::optional<std::string>("Select a media card first."));
}

TEST(MediaAttachment, AMediaEntryPlacesTheCardAndAsksForItsPicture) {
    ScreenFixture s(testing::boardOf("home", "Home", {}));
    s.screen->_runEntry(CardSourceEntry::media, QPointF(10, 20));
    testing::settle();
    ModalDialog* dialog = ModalDialog::shownOver(s.screen->window());
    ASSERT_NE(dialog, nullptr);
    // Dismissing the prompt gives up the picture but not the card: it stays placed and selected,
    // as the checks below require. The settle afterwards lets the code waiting on the prompt
    // finish first.
    dialog->dismiss();
    testing::settle();
    ASSERT_EQ(s.controller->selectedCards().size(), 1u);
    EXPECT_EQ(s.controller->selectedCards()[0]->kind, CardKind::media);
}

TEST(MediaAttachment, AnEmptyMediaCardAsksForItsPictureWhenOpened) {
    // The card's data is copied out, given a blob id and wrapped in a new card, so the two cards
    // on the board differ in whether they hold a picture.
    CardData shown = *media("shown", 300);
    shown.blobId = "a_1";
    ScreenFixture s(testing::boardOf("home", "Home", {media("empty", 0), OskelCard(std::move(shown))}));
    s.screen->beginEditing("empty");
    testing::settle();
    ModalDialog* dialog = ModalDialog::shownOver(s.screen->window());
    ASSERT_NE(dialog, nullptr);
    dialog->dismiss();
    testing::settle();
    // The dismissed prompt must not fall through to editing in place: an empty media card is
    // either given a picture or left alone.
    EXPECT_EQ(s.canvas()->editingId(), std::nullopt);
    // A card that has its picture is edited in place: its title.
    s.screen->beginEditing("shown");
    testing::settle();
    EXPECT_EQ(ModalDialog::shownOver(s.screen->window()), nullptr);
    EXPECT_EQ(s.canvas()->editingId(), std::optional<std::string>("shown"));
}

/// The bytes of a picture of the size and format, one colour throughout.
QByteArray encoded(QSize size, QImage::Format format) {
    QImage picture(size, format);
    // A palette takes one byte a pixel, so 8,000 × 7,999 needs about 64 MB here where a 32-bit
    // format would need about 256 MB. The table must be set before the fill, as `fill(1)` then
    // picks its second colour; for RGB32 the 1 is the raw pixel value.
    if (format == QImage::Format_Indexed8) picture.setColorTable({qRgb(200, 40, 40), qRgb(40, 40, 200)});
    picture.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A pasted picture's size is read from its header, upright: one too large to decode whole is stored
// all the same, a photo taken on its side is as tall as it is drawn; bytes that are no picture are
// refused.
TEST(PastedPictures, TheSizeComesFromTheHeader) {
    // `size` is the picture's size as seen upright, not as encoded. Orientations 6 and 5 turn it a
    // quarter, so 400 × 300 is expected as 300 × 400, while 3 turns it by half and keeps the
    // sides.
    const struct {
        const char* name;
        QByteArray bytes;
        bool stored;
        QSize size;
    } cases[] = {
        {"a small picture", encoded({8, 6}, QImage::Format_RGB32), true, {8, 6}},
        {"8,000 x 7,999 in a palette", encoded({8000, 7999}, QImage::Format_Indexed8), true, {8000, 7999}},
        {"a photo turned a quarter", testing::orientedJpeg({400, 300}, 6), true, {300, 400}},
        {"a photo mirrored and turned", testing::orientedJpeg({400, 300}, 5), true, {300, 400}},
        {"a photo upside down", testing::orientedJpeg({400, 300}, 3), true, {400, 300}},
        {"words", QByteArray("not a picture"), false, {}},
    };
    for (const auto& c : cases) {
        ScreenFixture s(testing::boardOf("home", "Home", {}));
        // The outer optional is set when the coroutine has finished, the inner one when a picture
        // was accepted. One optional could not tell a refusal from a task that is still running.
        std::optional<std::optional<present::DocumentPaste>> answer;
        [](ScreenFixture& f, QByteArray bytes, std::optional<std::optional<present::DocumentPaste>>& out) -> QCoro::Task<void> {
            auto storing = f.screen->_storePastedPicture(std::move(bytes), "image/png", std::nullopt);
            out = co_await std::move(storing);
        }(s, c.bytes, answer);
        for (int i = 0; i < 20 && !answer; ++i) testing::settle();
        ASSERT_TRUE(answer.has_value()) << c.name;
        EXPECT_EQ(answer->has_value(), c.stored) << c.name;
        EXPECT_EQ(puts(*s.store).size(), c.stored ? 1u : 0u) << c.name;
        if (c.stored && answer->has_value()) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.constData());
            // The height goes in before the type and the width after it; swapped, the turned
            // photos would fail. The type is "image/png" even for the JPEG cases, because the
            // caller's declared type is what is passed on.
            const present::DocumentPaste expected = present::DocumentPaste::picture(
                std::span<const std::uint8_t>(data, static_cast<std::size_t>(c.bytes.size())),
                present::DocumentPaste::declaration("oskel/asset/a_new"), c.size.height(), "image/png", c.size.width());
            ASSERT_EQ((*answer)->declarations.size(), 1u) << c.name;
            // Compares the declared values by content, and the sides of the picture are part of
            // what `expected` was built from, so a size read without regard to orientation shows
            // here.
            EXPECT_TRUE(programs::deepEqual((*answer)->declarations[0].second, expected.declarations[0].second)) << c.name;
        }
        EXPECT_EQ(s.controller->message(),
                  c.stored ? std::nullopt : std::optional<std::string>("That picture could not be read."))
            << c.name;
    }
}

TEST(MediaPictures, AnAssetIsReadBackFromTheStoreOrIsNone) {
    ScreenFixture s(testing::boardOf("home", "Home", {}));
    s.store->blobs["a_1"] = {0x89, 0x50, 0x4e, 0x47};
    // The explicit length of 4 makes the expected array hold exactly the bytes put in the store.
    // The second id was never stored and must give no value at all, not an empty array.
    for (const auto& [id, expected] : std::vector<std::pair<std::string, std::optional<QByteArray>>>{
             {"a_1", QByteArray("\x89PNG", 4)}, {"a_elsewhere", std::nullopt}}) {
        // As with the pasted pictures, the outer optional tells that the read has ended and the
        // inner one whether there was an asset.
        std::optional<std::optional<QByteArray>> answer;
        [](ScreenFixture& f, std::string asset, std::optional<std::optional<QByteArray>>& out) -> QCoro::Task<void> {
            auto reading = f.screen->imageForCallback()(asset);
            out = co_await std::move(reading);
        }(s, id, answer);
        for (int i = 0; i < 5 && !answer; ++i) testing::settle();
        ASSERT_TRUE(answer.has_value()) << id;
        EXPECT_EQ(*answer, expected) << id;
    }
}

}  // namespace
}  // namespace oskel
