// Pasting into notes: what the clipboard offers and which of it is pasted; pictures stored as
// assets of the open board and read back.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include <QToolButton>

#include "prompt_support.hpp"
#include "support/spin.hpp"
#include "screen_fixture.hpp"
#include "velto_note.hpp"
#include "core/completion.hpp"
#include "model/errors.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/dialogs/full_screen_editor.hpp"
#include "ui/note/note_view.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/editing.hpp"
#include <hollet_store/cbor/canonical_cbor.hpp>
#include "ui/note/note_paste.hpp"
#include "velto_present/editor/html.hpp"

namespace oskel {
namespace {

using testing::run;

// Paints one flat colour and encodes it. The same arguments are expected to give the same bytes,
// as a test below compares two separate calls. Qt needs a writer for `format`, or the expectation
// fails. Only a lossless format such as PNG keeps the colour exact, which the drawing tests rely
// on.
QByteArray encoded(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// A view and not a copy: `bytes` must outlive the span and stay unchanged while it is in use.
std::span<const std::uint8_t> spanOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

/// A picture store that records what it was given and answers a paste naming the media type, or none.
struct RecordingStore {
    struct Call {
        QByteArray bytes;
        std::string mediaType;
        std::optional<std::string> name;
    };
    std::vector<Call> calls;
    // Read at the moment of each call. A refused picture is still recorded, so a test can see that
    // it was offered.
    bool refuses = false;

    // The callback holds `this`, so the store must outlive every copy of it.
    PictureStore store() {
        // This lambda is no coroutine: it records the call at once and hands on copies, so the
        // task it returns never touches the store.
        return [this](QByteArray bytes, std::string mediaType, std::optional<std::string> name) {
            calls.push_back({bytes, mediaType, name});
            return answer(refuses, mediaType);
        };
    }
    // Static and with parameters by value, because a coroutine keeps its own copies of those in
    // its frame and they stay valid after the caller has returned.
    static QCoro::Task<std::optional<present::DocumentPaste>> answer(bool refuses, std::string mediaType) {
        if (refuses) co_return std::nullopt;
        const std::u16string text = QString::fromStdString("stored " + mediaType).toStdU16String();
        // No blocks and no declarations, only a text such as "stored image/png", by which a test
        // tells which picture the answer belongs to.
        co_return present::DocumentPaste::of({}, {}, std::u16string_view(text));
    }
};

// Qt's name for a native Windows clipboard format: "PNG" becomes
// application/x-qt-windows-mime;value="PNG".
QString windows(const char* name) { return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(name); }

TEST(NotePaste, APictureComesFirstThenHtmlWithItsText) {
    // Not real pictures. The bytes are compared as they reach the store, so choosing a format must
    // not depend on decoding them.
    const QByteArray png = "png bytes", jpeg = "jpeg bytes", gif = "gif bytes", webp = "webp bytes";
    // The offsets in this header do not fit the string, which has 66 characters with `<p>` at 55.
    // The expected blocks are therefore those of the text from the first `<` on.
    const QString header = "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000150\r\n<p>kept</p>";
    using Offers = std::vector<std::pair<QString, QByteArray>>;
    // When `picture` is set, `html` and `text` are not looked at. When both `picture` and `html`
    // are none, no paste at all is expected, even if plain text was offered.
    struct Case {
        const char* name;
        ClipboardPlatform platform;
        Offers offers;
        bool refuses;
        // A picture handed to the store, or the HTML (and plain text) pasted, or nothing.
        std::optional<std::pair<std::string, QByteArray>> picture;
        // The HTML as it was offered, header included; the loop below cuts it before comparing.
        std::optional<QString> html;
        // Compared only beside `html`. The cases with plain text alone leave it none because they
        // expect no paste.
        std::optional<QString> text;
    };
    const ClipboardPlatform other = ClipboardPlatform::other, win = ClipboardPlatform::windows;
    using Picture = std::optional<std::pair<std::string, QByteArray>>;
    const Picture noPicture;
    const std::optional<QString> no;
    // Several cases list the losing format first, as in "JPEG before GIF", so the winner has to
    // come from the order of preference and not from the order of the offers.
    const std::vector<Case> cases = {
        {"PNG before HTML", other, {{"text/html", "<b>x</b>"}, {"image/png", png}}, false, {{"image/png", png}}, no, no},
        {"JPEG before GIF", other, {{"image/gif", gif}, {"image/jpeg", jpeg}}, false, {{"image/jpeg", jpeg}}, no, no},
        {"GIF alone", other, {{"image/gif", gif}}, false, {{"image/gif", gif}}, no, no},
        {"WebP alone", other, {{"image/webp", webp}}, false, {{"image/webp", webp}}, no, no},
        {"Windows PNG", win, {{windows("PNG"), png}, {"text/html", "<p>y</p>"}}, false, {{"image/png", png}}, no, no},
        {"Windows JFIF before GIF", win, {{windows("GIF"), gif}, {windows("JFIF"), jpeg}}, false,
         {{"image/jpeg", jpeg}}, no, no},
        {"no WebP on Windows", win, {{"image/webp", webp}, {"text/plain", "words"}}, false, noPicture, no, no},
        {"Windows HTML Format", win, {{windows("HTML Format"), header.toUtf8()}}, false, noPicture, header, no},
        {"an empty picture counts as absent", other, {{"image/png", ""}, {"image/gif", gif}}, false,
         {{"image/gif", gif}}, no, no},
        {"a refused picture stops the paste", other, {{"image/png", png}, {"text/html", "<p>z</p>"}}, true,
         {{"image/png", png}}, no, no},
        {"HTML with its text", other, {{"text/html", "<p>one <i>two</i></p>"}, {"text/plain", "one two"}}, false,
         noPicture, "<p>one <i>two</i></p>", "one two"},
        {"HTML without text", other, {{"text/html", "<ul><li>a</li></ul>"}}, false, noPicture, "<ul><li>a</li></ul>", no},
        {"a clipboard header is cut off", other, {{"text/html", header.toUtf8()}}, false, noPicture, header, no},
        {"blank HTML is ignored", other, {{"text/html", " \n\t "}, {"text/plain", "plain"}}, false, noPicture, no, no},
        {"plain text alone", other, {{"text/plain", "plain"}}, false, noPicture, no, no},
        {"nothing", other, {}, false, noPicture, no, no},
    };
    for (const Case& c : cases) {
        QMimeData data;
        for (const auto& [name, bytes] : c.offers) data.setData(name, bytes);
        // The platform is an argument, so the Windows rules are tested on every system.
        const std::shared_ptr<ClipboardReader> reader = clipboardReaderOf(data, c.platform);
        RecordingStore store;
        store.refuses = c.refuses;
        const std::optional<present::DocumentPaste> paste =
            run(readNativeClipboard(store.store(), [reader] { return reader; }));
        // A picture ends the matter: one call to the store, and its answer is the answer of the
        // paste. In the refused case the HTML lying beside the picture must not be used instead.
        if (c.picture) {
            ASSERT_EQ(store.calls.size(), 1u) << c.name;
            EXPECT_EQ(store.calls[0].mediaType, c.picture->first) << c.name;
            EXPECT_EQ(store.calls[0].bytes, c.picture->second) << c.name;
            EXPECT_EQ(store.calls[0].name, std::nullopt) << c.name;
            ASSERT_EQ(paste.has_value(), !c.refuses) << c.name;
            if (paste) {
                EXPECT_EQ(paste->text, QString::fromStdString("stored " + c.picture->first).toStdU16String()) << c.name;
            }
            continue;
        }
        // From here on no picture was usable, so the store must not have been called.
        EXPECT_TRUE(store.calls.empty()) << c.name;
        ASSERT_EQ(paste.has_value(), c.html.has_value()) << c.name;
        if (!c.html) continue;
        // Cuts at the first `<`: 55 characters go in the header cases, none where the HTML starts
        // with a tag.
        const std::u16string html = c.html->mid(c.html->indexOf('<')).toStdU16String();
        // The expected blocks come from the converter itself, so this checks which HTML reaches it
        // and not how it converts.
        const std::vector<programs::Value> expected = present::blocksFromHtml(std::u16string_view(html));
        // The sizes are asserted first because the loop indexes both lists by the expected length.
        ASSERT_EQ(paste->blocks.size(), expected.size()) << c.name;
        ASSERT_FALSE(expected.empty()) << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(programs::deepEqual(paste->blocks[i], expected[i])) << c.name << " block " << i;
        EXPECT_TRUE(paste->declarations.empty()) << c.name;
        // Absent plain text must stay none and not turn into an empty string.
        EXPECT_EQ(paste->text, c.text ? std::optional(c.text->toStdU16String()) : std::nullopt) << c.name;
    }
}

/// A reader whose PNG cannot be read: the failure counts as no PNG.
class FailingReader final : public ClipboardReader {
public:
    // PNG is claimed although reading it fails, so asking what can be provided does not reveal the
    // failure.
    bool canProvide(ClipboardFormat format) const override {
        return format == ClipboardFormat::png || format == ClipboardFormat::jpeg;
    }
    QCoro::Task<std::optional<QByteArray>> readFile(ClipboardFormat format) override {
        // Because of the co_return below this is a coroutine: the exception is kept in the task
        // and comes out where the task is awaited, not at the call.
        if (format == ClipboardFormat::png) throw std::runtime_error("the clipboard went away");
        co_return QByteArray("jpeg bytes");
    }
    // With no text of any kind, a paste from this reader can only come from the JPEG.
    std::optional<QString> readText(ClipboardFormat) override { return std::nullopt; }
};

TEST(NotePaste, APictureThatCannotBeReadIsPassedOver) {
    const auto reader = std::make_shared<FailingReader>();
    EXPECT_EQ(run(_read(reader, ClipboardFormat::png)), std::nullopt);
    // readFile() would hand out bytes for a GIF, so none here shows that canProvide() is asked
    // first.
    EXPECT_EQ(run(_read(reader, ClipboardFormat::gif)), std::nullopt);
    RecordingStore store;
    const auto paste = run(readNativeClipboard(store.store(), [reader] { return reader; }));
    // The PNG never reaches the store; the one call is for the next picture in the order, the
    // JPEG.
    ASSERT_EQ(store.calls.size(), 1u);
    EXPECT_EQ(store.calls[0].mediaType, "image/jpeg");
    EXPECT_TRUE(paste.has_value());
}

TEST(NotePaste, TheSystemClipboardIsReadOnce) {
    // Qt's clipboard needs an application object, so this comes before the first use of it.
    hollet::test::ensureApplication();
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<p>from the <b>clipboard</b></p>"));
    data->setText(QStringLiteral("from the clipboard"));
    // The clipboard takes ownership of the data, which is why it is made with new and never
    // deleted here.
    clipboard->setMimeData(data);
    RecordingStore store;
    const std::shared_ptr<ClipboardReader> reading = readSystemClipboard();
    // A change after the reading does not reach it.
    clipboard->setText(QStringLiteral("later"));
    // The source hands back the reading made before the change, so the first text is expected and
    // not "later".
    const auto paste = run(readNativeClipboard(store.store(), [reading] { return reading; }));
    ASSERT_TRUE(paste.has_value());
    EXPECT_TRUE(store.calls.empty());
    EXPECT_EQ(paste->text, std::optional<std::u16string>(u"from the clipboard"));
    EXPECT_FALSE(paste->blocks.empty());
    // The default source is the system clipboard as it now stands.
    clipboard->setMimeData(new QMimeData);
    // No source is passed here or in the next read. The clipboard now holds data without formats,
    // which gives no paste.
    EXPECT_FALSE(run(readNativeClipboard(store.store())).has_value());
    auto* picture = new QMimeData;
    picture->setData(QStringLiteral("image/png"), encoded(2, 2, "PNG"));
    clipboard->setMimeData(picture);
    EXPECT_TRUE(run(readNativeClipboard(store.store())).has_value());
    // The same store served all three reads, so a count of one also shows that the first two
    // stored nothing.
    ASSERT_EQ(store.calls.size(), 1u);
    EXPECT_EQ(store.calls[0].bytes, encoded(2, 2, "PNG"));
    // The clipboard is shared by the whole process, so the picture is taken off it before other
    // tests run.
    clipboard->clear();
}

/// What the store was given for each blob, as "board|mime|name|size".
std::vector<std::string> puts(const testing::FakeStore& store) {
    std::vector<std::string> out;
    // The fake store notes its other operations in the same list, so only the blobs are picked
    // out.
    for (const auto& [op, what] : store.calls)
        if (op == "putBlob") out.push_back(what);
    return out;
}

TEST(PastedPicture, TooLargeOrUnreadablePicturesAreRefused) {
    const QByteArray png = encoded(5, 3, "PNG");
    // A decodable picture padded to the limit, and one byte past it.
    QByteArray atLimit = png, overLimit = png;
    // Zeros fill the picture up to exactly the ceiling, and one more is added for the other case.
    // A PNG decoder stops at the end chunk, so the padded picture still decodes and size alone
    // separates the two.
    atLimit.append(QByteArray(static_cast<qsizetype>(kMediaByteCeiling) - png.size(), '\0'));
    overLimit.append(QByteArray(static_cast<qsizetype>(kMediaByteCeiling) - png.size() + 1, '\0'));
    // The first half still begins as a PNG does, so this case needs more than a look at the
    // signature to be refused.
    QByteArray truncated = png.left(png.size() / 2);
    struct Case {
        const char* name;
        QByteArray bytes;
        // None means the picture is accepted: a paste comes back, one blob is stored and no
        // message is shown.
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"at the limit", atLimit, std::nullopt},
        {"one byte more", overLimit, "That picture is larger than 32 MB."},
        {"not a picture", "<p>words</p>", "That picture could not be read."},
        {"cut short", truncated, "That picture could not be read."},
        {"no bytes", QByteArray(), "That picture could not be read."},
    };
    for (const Case& c : cases) {
        // A new screen for each case, so neither a message nor a stored blob carries over from the
        // one before.
        testing::ScreenFixture s(testing::boardOf("home", "Home", {}));
        // Every case claims image/png, even the one holding words, so a refusal has to come from
        // the bytes and not from the stated type.
        const auto paste = run(s.screen->_storePastedPicture(c.bytes, "image/png", std::nullopt));
        EXPECT_EQ(s.controller->message(), c.message) << c.name;
        EXPECT_EQ(paste.has_value(), !c.message) << c.name;
        EXPECT_EQ(puts(*s.store).size(), c.message ? 0u : 1u) << c.name;
    }
}

TEST(PastedPicture, NothingIsStoredWithoutAnOpenBoard) {
    hollet::test::ensureApplication();
    auto store = std::make_shared<testing::FakeStore>();
    ControllerEnvironment environment;
    environment.random = std::make_shared<testing::CountingRandom>();
    environment.timers = std::make_shared<testing::ManualTimers>();
    OskelController controller(store, environment);
    BoardScreen screen(&controller, InterfacePreference{}, nullptr);
    // The controller is never initialized here, which leaves it without a board; the assertion
    // secures that before the paste is tried.
    ASSERT_FALSE(controller.board().has_value());
    EXPECT_FALSE(run(screen._storePastedPicture(encoded(2, 2, "PNG"), "image/png", std::nullopt)).has_value());
    EXPECT_TRUE(puts(*store).empty());
    // Unlike a picture that is too large or unreadable, this case ends without a message.
    EXPECT_EQ(controller.message(), std::nullopt);
}

TEST(PastedPicture, TheStoresRefusalReachesTheCaller) {
    testing::ScreenFixture s(testing::boardOf("home", "Home", {}));
    // Makes the fake store fail its putBlob. The error must pass through the paste's coroutine and
    // out of run(), not turn into an empty paste.
    s.store->failures.push_back({"putBlob"});
    EXPECT_THROW(run(s.screen->_storePastedPicture(encoded(2, 2, "PNG"), "image/png", std::nullopt)), StateError);
}

TEST(PastedPicture, NamesAndMediaTypesGoToTheStore) {
    const struct {
        const char* format;
        std::string mediaType;
        std::optional<std::string> name;
        // The name the store should receive: a given name is kept, a missing one becomes "Pasted
        // picture".
        std::string stored;
    } cases[] = {
        {"PNG", "image/png", std::nullopt, "Pasted picture"},
        {"JPEG", "image/jpeg", "holiday.jpg", "holiday.jpg"},
        {"WEBP", "image/webp", std::nullopt, "Pasted picture"},
    };
    for (const auto& c : cases) {
        testing::ScreenFixture s(testing::boardOf("home", "Home", {}));
        const QByteArray bytes = encoded(7, 4, c.format);
        const auto paste = run(s.screen->_storePastedPicture(bytes, c.mediaType, c.name));
        ASSERT_TRUE(paste.has_value()) << c.format;
        // For the first case this reads "home|image/png|Pasted picture|" and the byte count, so
        // the picture goes in at its encoded size, unchanged.
        EXPECT_EQ(puts(*s.store), std::vector<std::string>{"home|" + c.mediaType + "|" + c.stored + "|" +
                                                           std::to_string(bytes.size())});
        // The height comes before the width in this call: encoded(7, 4) is 7 wide and 4 high,
        // hence 4 first and 7 last. a_new is the asset id the fake store's answer leads to.
        const present::DocumentPaste expected = present::DocumentPaste::picture(
            spanOf(bytes), present::DocumentPaste::declaration("oskel/asset/a_new"), 4, c.mediaType, 7);
        ASSERT_EQ(paste->blocks.size(), 1u);
        EXPECT_TRUE(programs::deepEqual(paste->blocks[0], expected.blocks[0])) << c.format;
        ASSERT_EQ(paste->declarations.size(), 1u);
        // The declaration's name. Later tests look the picture up in a note body under the same
        // name.
        EXPECT_EQ(paste->declarations[0].first, "picture");
        EXPECT_TRUE(programs::deepEqual(paste->declarations[0].second, expected.declarations[0].second)) << c.format;
    }
}

TEST(PastedPicture, TheNoteEditorOfTheBoardScreenPastesIntoTheBoard) {
    CardData data = *testing::placed("n", 100, 100, 270, 220, CardKind::note);
    data.body = NoteBody::fromText("first");
    testing::ScreenFixture s(testing::boardOf("home", "Home", {OskelCard(std::move(data))}));
    s.screen->_showFullScreenEditor(s.controller->currentCard("n"));
    // Lets pending events run before the overlay is looked up.
    testing::settle();
    auto* editor = OverlayLayer::shownOver<FullScreenEditor>(s.screen->window());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->noteEditor(), nullptr);
    const QByteArray png = encoded(3, 2, "PNG");
    auto* picture = new QMimeData;
    picture->setData(QStringLiteral("image/png"), png);
    QGuiApplication::clipboard()->setMimeData(picture);
    // The first call fetches the editor's paste source and the second runs it, so the paste goes
    // the editor's own way without a key press.
    const auto paste = run(editor->noteEditor()->pasteSource()());
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(paste.has_value());
    EXPECT_EQ(paste->declarations.size(), 1u);
    EXPECT_EQ(puts(*s.store), std::vector<std::string>{"home|image/png|Pasted picture|" + std::to_string(png.size())});
    // The editor is closed and the events are run out while the screen below it still exists.
    editor->closeButton()->click();
    testing::settle();
}

/// A board screen over a real local store in a temporary folder.
struct LocalScreen {
    LocalScreen() {
        hollet::test::ensureApplication();
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(dir.isValid());
        store = run(LocalOskelStore::openAt(dir.path()));
        ControllerEnvironment environment;
        environment.random = std::make_shared<testing::CountingRandom>();
        environment.timers = std::make_shared<testing::ManualTimers>();
        controller = std::make_unique<OskelController>(store, environment);
        // Pasting needs an open board, so the controller is initialized before a test can use the
        // screen.
        run(controller->initialize());
        screen = std::make_unique<BoardScreen>(controller.get(), InterfacePreference{}, nullptr);
    }
    // The order of these members matters. They are destroyed from last to first: the screen goes
    // before the controller it points to, then the store, and the folder with the store's files
    // last.
    QTemporaryDir dir;
    std::shared_ptr<LocalOskelStore> store;
    std::unique_ptr<OskelController> controller;
    std::unique_ptr<BoardScreen> screen;
};

TEST(PastedPicture, AStoredPictureIsReadBackByItsAssetId) {
    LocalScreen s;
    const QByteArray bytes = encoded(6, 9, "PNG");
    const auto paste = run(s.screen->_storePastedPicture(bytes, "image/png", std::nullopt));
    ASSERT_TRUE(paste.has_value());
    // The asset id is the one the declaration names.
    const auto external = present::Node::member(paste->declarations.at(0).second, "external");
    ASSERT_TRUE(external.has_value());
    // Exactly one reference is expected, so there is no doubt which asset the declaration means.
    const std::vector<std::string> names = present::referencesIn(*external);
    ASSERT_EQ(names.size(), 1u);
    // rfind with position 0 tests only the start of the string, so this asks whether the name
    // begins with the prefix.
    ASSERT_EQ(names[0].rfind("oskel/asset/", 0), 0u) << names[0];
    const std::string assetId = names[0].substr(std::string("oskel/asset/").size());
    // Compared with the bytes that were pasted, so the picture must come back as it went in and
    // not encoded anew.
    EXPECT_EQ(run(s.screen->_imageFor(assetId)), std::optional<QByteArray>(bytes));
    const auto asset = run(s.store->readAsset(assetId));
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->mime, "image/png");
    EXPECT_EQ(asset->name, "Pasted picture");
    // Through the callback the note views are given.
    EXPECT_EQ(run(s.screen->imageForCallback()(assetId)), std::optional<QByteArray>(bytes));
    // An id the store does not know gives none and does not throw.
    EXPECT_EQ(run(s.screen->_imageFor("b_none")), std::nullopt);
    // Once the screen is gone the callbacks answer none.
    const ImageFor imageFor = s.screen->imageForCallback();
    const PictureStore storePicture = s.screen->storePictureCallback();
    // The controller and the store live on, so the missing screen alone makes both callbacks
    // answer none. They were fetched before this line and must not reach into the destroyed
    // screen.
    s.screen.reset();
    EXPECT_EQ(run(imageFor(assetId)), std::nullopt);
    EXPECT_FALSE(run(storePicture(bytes, "image/png", std::nullopt)).has_value());
}

/// The empty note with the paste's blocks as its content and its declarations as its resources,
/// written as the note editor writes a body.
NoteBody noteWith(const present::DocumentPaste& paste) {
    std::vector<std::pair<std::string, programs::Value>> entries;
    // The empty note's own content and resources are left out because both keys are added again
    // below, and a map must not hold a key twice.
    for (auto& [key, value] : present::Node::entries(NoteBody::empty().node()))
        if (key != "content" && key != "resources") entries.emplace_back(key, value);
    entries.emplace_back("content", present::Node::seq(paste.blocks));
    std::vector<std::pair<std::string, programs::Value>> resources(paste.declarations.begin(), paste.declarations.end());
    entries.emplace_back("resources", present::Node::map(std::move(resources)));
    // The map is respelled before it is encoded, since the decoder on the next line is the
    // canonical one.
    const programs::Bytes bytes = present::encodeCbor(present::canonicalSpelling(present::Node::map(std::move(entries))));
    return NoteBody(hollet::decodeCanonicalCbor(hollet::ByteView(bytes.data(), bytes.size())));
}

TEST(PastedPicture, ANoteViewDrawsThePastedPictureFromTheBoard) {
    LocalScreen s;
    // Must equal the colour encoded() fills with, as the pixels are compared exactly.
    const QColor fill(200, 40, 90);
    const QByteArray bytes = encoded(80, 40, "PNG");
    const auto paste = run(s.screen->_storePastedPicture(bytes, "image/png", std::nullopt));
    ASSERT_TRUE(paste.has_value());
    const NoteBody body = noteWith(*paste);
    const auto picture = body.pictureOf("picture");
    ASSERT_TRUE(picture.has_value());
    // The size is already known from the body: no view exists yet and no bytes have been asked
    // for.
    EXPECT_EQ(picture->width, std::optional<double>(80));
    EXPECT_EQ(picture->height, std::optional<double>(40));
    int asked = 0;
    const ImageFor imageFor = s.screen->imageForCallback();
    // The loader is wrapped only to count the requests; the bytes still come from the board.
    const NoteBodyView view(body, NoteLook{false, Qt::black, false}, {}, [&asked, imageFor](std::string assetId) {
        ++asked;
        return imageFor(std::move(assetId));
    });
    ASSERT_FALSE(view.failed());
    QImage canvas(300, 200, QImage::Format_ARGB32);
    const auto paint = [&] {
        // Wiping the canvas first means that a count covers the latest paint alone.
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        view.paint(painter, QRectF(0, 0, 300, 200));
    };
    // Counts the pixels of exactly the fill colour. A scaled picture would change the number, and
    // blended edges would drop out of it.
    const auto filled = [&] {
        int count = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) count += canvas.pixelColor(x, y) == fill;
        return count;
    };
    paint();
    // The bytes arrive through the event loop, so the view is painted again until the picture
    // shows. If it never does, the pixel count below fails.
    testing::spinUntil([&] {
        paint();
        return filled() > 0;
    });
    // The view was painted at least twice, yet it may ask for the picture only once.
    EXPECT_EQ(asked, 1);
    // The picture is drawn at its own size: 80 by 40 pixels of its colour.
    EXPECT_EQ(filled(), 80 * 40);
}

// Holds the load back until the gate is finished and only then asks for the bytes. The parameters
// are taken by value, so the gate, the loader and the id live in the coroutine's frame even when
// the view that started it is gone.
QCoro::Task<std::optional<QByteArray>> gated(std::shared_ptr<Completion> gate, ImageFor imageFor, std::string assetId) {
    co_await wait(gate);
    auto loading = imageFor(std::move(assetId));
    std::optional<QByteArray> bytes = co_await loading;
    co_return bytes;
}

TEST(PastedPicture, AViewGoneBeforeItsPictureArrivesIsLeftAlone) {
    LocalScreen s;
    const auto paste = run(s.screen->_storePastedPicture(encoded(30, 20, "PNG"), "image/png", std::nullopt));
    ASSERT_TRUE(paste.has_value());
    const NoteBody body = noteWith(*paste);
    auto gate = std::make_shared<Completion>();
    const ImageFor imageFor = s.screen->imageForCallback();
    // Held by pointer so that it can be destroyed while its load is still waiting.
    auto view = std::make_unique<NoteBodyView>(body, NoteLook{false, Qt::black, false}, present::FollowCallback{},
                                               [gate, imageFor](std::string assetId) { return gated(gate, imageFor, assetId); });
    QImage canvas(200, 200, QImage::Format_ARGB32);
    {
        // The block ends this painter before the canvas is painted again, since a paint device
        // takes one active painter at a time.
        QPainter painter(&canvas);
        view->paint(painter, QRectF(0, 0, 200, 200));
    }
    // The cache is shared by the whole process and may hold other pictures already, so growth is
    // measured and not a fixed size.
    const std::size_t held = NotePictureBytes::shared().bytesHeld();
    // The view has to go before the gate opens. The other way round, the load could end with the
    // view still there and the case would not be tested.
    view.reset();
    gate->finish();
    ASSERT_TRUE(testing::spinUntil([&] { return NotePictureBytes::shared().bytesHeld() > held; }));
    // The load ended into the shared cache; a new view draws the picture at once.
    const NoteBodyView again(body, NoteLook{false, Qt::black, false}, {}, [](std::string) -> QCoro::Task<std::optional<QByteArray>> {
        // Runs only if the new view asks for the bytes, which it must not do while the cache holds
        // them.
        ADD_FAILURE() << "the picture is loaded again";
        co_return std::nullopt;
    });
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // Painted once, with no event loop run in between, so the picture has to be there on the first
    // paint.
    again.paint(painter, QRectF(0, 0, 200, 200));
    // Of the 200 units of width, 170 are left over, 85 on each side. The picture covers x from 85
    // to 114, and the pixel read below at x = 100 lies within it.
    painter.end();
    // Centred in the width: 30 by 20 from x = 85.
    EXPECT_EQ(canvas.pixelColor(100, 10), QColor(200, 40, 90));
}

}  // namespace
}  // namespace oskel
