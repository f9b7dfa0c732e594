// The note editor host: links out of a note, picture loads within their byte budget, picture
// sizes, and the body a change reports.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QCoroFuture>
#include <QPromise>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "support/builders.hpp"
#include "ui/dialogs/full_screen_editor.hpp"
#include "ui/note/note_editor.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "wendrel/oauth_io.hpp"

namespace oskel {
namespace {

struct Opener : UrlOpener {
    std::vector<QString> opened;
    bool works = true;
    bool open(const QUrl& url) override {
        opened.push_back(url.toString());
        return works;
    }
};

// Each destination must end in exactly one outcome, an opened link or one toast, so a refused link
// is never silent. The scheme decides for addresses and its case does not matter, as the HTTPS row
// shows; places such as notes and works do not reach the opener.
TEST(FollowFromNote, OpensOnlyWebAndMailLinks) {
    struct Case {
        present::Destination destination;
        bool opens;
    };
    const std::vector<Case> cases = {
        {present::Destination(present::ToUri{"https://example.org/a?b=c"}), true},
        {present::Destination(present::ToUri{"http://example.org"}), true},
        {present::Destination(present::ToUri{"mailto:someone@example.org"}), true},
        {present::Destination(present::ToUri{"HTTPS://EXAMPLE.ORG"}), true},
        {present::Destination(present::ToUri{"javascript:alert(1)"}), false},
        {present::Destination(present::ToUri{"file:///etc/passwd"}), false},
        {present::Destination(present::ToUri{"ftp://example.org"}), false},
        {present::Destination(present::ToUri{"not a uri at all"}), false},
        {present::Destination(present::ToUri{""}), false},
        {present::Destination(present::ToNote{"n1"}), false},
        {present::Destination(present::ToWork{"w"}), false},
    };
    for (const Case& c : cases) {
        Opener opener;
        std::vector<QString> toasts;
        followFromNote(c.destination, opener, [&](const QString& t) { toasts.push_back(t); });
        EXPECT_EQ(opener.opened.size(), c.opens ? 1u : 0u) << c.destination.toString();
        EXPECT_EQ(toasts.size(), c.opens ? 0u : 1u) << c.destination.toString();
    }
    // An allowed link can still fail to open. The opener then answers false, and that too must
    // produce a toast.
    Opener broken;
    broken.works = false;
    std::vector<QString> toasts;
    followFromNote(present::Destination(present::ToUri{"https://example.org"}), broken, [&](const QString& t) { toasts.push_back(t); });
    EXPECT_EQ(toasts.size(), 1u);
}

// A QCoro task starts running when called, and this one has nothing to wait for, so the load is
// already complete when the cache gets the task back. That is why the tests using it read loaded
// or missing straight from the first entry() call.
QCoro::Task<std::optional<QByteArray>> bytesNow(std::optional<QByteArray> bytes) { co_return bytes; }

// Stays suspended until the promise behind the future finishes and the event loop resumes it. The
// future is taken by value because the coroutine frame must own it across the suspension.
QCoro::Task<std::optional<QByteArray>> bytesLater(QFuture<QByteArray> future) {
    const QByteArray bytes = co_await future;
    co_return bytes;
}

// Handling one event can queue another, so a single pass may stop halfway through a chain. Five
// passes are a fixed bound, not a wait: work that needs elapsed time may not be done afterwards.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(NotePictureBytes, OneLoadPerAssetSharedByItsPictures) {
    NotePictureBytes cache;
    QPromise<QByteArray> promise;
    promise.start();
    int calls = 0;
    const ImageFor imageFor = [&](std::string) {
        ++calls;
        return bytesLater(promise.future());
    };
    int ready = 0;
    // Both requests come while the promise is unfinished. The second joins the load already under
    // way, so imageFor runs once, yet each caller's callback must still fire when the bytes
    // arrive.
    EXPECT_EQ(cache.entry("a", imageFor, [&] { ++ready; }).state, NotePictureBytes::State::pending);
    EXPECT_EQ(cache.entry("a", imageFor, [&] { ++ready; }).state, NotePictureBytes::State::pending);
    EXPECT_EQ(calls, 1);
    promise.addResult(QByteArray("png bytes"));
    promise.finish();
    settle();
    EXPECT_EQ(ready, 2);
    // With the bytes held, a further request is answered from the cache, and the call count stays
    // at 1.
    const auto entry = cache.entry("a", imageFor);
    EXPECT_EQ(entry.state, NotePictureBytes::State::loaded);
    EXPECT_EQ(*entry.bytes, QByteArray("png bytes"));
    EXPECT_EQ(calls, 1);
}

TEST(NotePictureBytes, AMissingPictureIsAskedForAgainAtTheNextBuild) {
    NotePictureBytes cache;
    std::optional<QByteArray> answer;
    int calls = 0;
    // The answer is captured by reference, so setting it later changes what the next load returns.
    // A missing result is not held, which is what lets the second entry() call ask again.
    const ImageFor imageFor = [&](std::string) {
        ++calls;
        return bytesNow(answer);
    };
    EXPECT_EQ(cache.entry("a", imageFor).state, NotePictureBytes::State::missing);
    EXPECT_FALSE(cache.holds("a"));
    answer = QByteArray("arrived");
    EXPECT_EQ(cache.entry("a", imageFor).state, NotePictureBytes::State::loaded);
    EXPECT_EQ(calls, 2);
}

TEST(NotePictureBytes, LoadedBytesStayWithinTheBudgetLeastRecentlyUsedOut) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> loads;  // asset, size; a size of 0 touches the asset
        std::vector<std::string> kept;
        std::size_t held;
    };
    // The budget is 100 bytes. Three loads of 40 make 120, so the least recently used goes and 80
    // remain; touching a first makes b the one to go. Loading 150 after 40 drops a, but the newest
    // picture stays although it exceeds the budget alone. A total of exactly 100 evicts nothing.
    const std::vector<Case> cases = {
        {"within the budget", {{"a", 40}, {"b", 40}}, {"a", "b"}, 80},
        {"the oldest goes", {{"a", 40}, {"b", 40}, {"c", 40}}, {"b", "c"}, 80},
        {"a touch keeps it", {{"a", 40}, {"b", 40}, {"a", 0}, {"c", 40}}, {"a", "c"}, 80},
        {"one over the budget alone stays", {{"a", 40}, {"big", 150}}, {"big"}, 150},
        {"exactly the budget", {{"a", 50}, {"b", 50}}, {"a", "b"}, 100},
    };
    for (const Case& c : cases) {
        NotePictureBytes cache(100);
        for (const auto& [asset, size] : c.loads) {
            // A touch passes size 0, but the asset is already held, so its bytes are not replaced
            // by an empty array.
            const ImageFor imageFor = [size = size](std::string) { return bytesNow(QByteArray(size, 'x')); };
            cache.entry(asset, imageFor);
        }
        std::vector<std::string> kept;
        // The names are probed in this fixed order, so a row's expected list must follow it, not
        // the order of use.
        for (const char* asset : {"a", "b", "c", "big"}) {
            if (cache.holds(asset)) kept.push_back(asset);
        }
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(cache.bytesHeld(), c.held) << c.name;
    }
}

TEST(NotePicture, SizesFollowTheAvailableWidth) {
    struct Case {
        std::optional<double> width;
        std::optional<double> height;
        double available;
        QSizeF size;
    };
    // A picture wider than the space shrinks in proportion: 800 by 600 in 400 becomes 400 by 300.
    // A smaller one is not enlarged. Without a height, 0.6 of the width is used, so 200 gives 120,
    // and without either figure the full 400 gives 240. A zero width gives an empty size.
    const std::vector<Case> cases = {
        {800, 600, 400, {400, 300}},
        {std::nullopt, std::nullopt, 400, {400, 240}},
        {200, 100, 400, {200, 100}},
        {200, std::nullopt, 400, {200, 120}},
        {0, 50, 400, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(notePictureSize(c.width, c.height, c.available), c.size);
}

// A note with one picture resource, as the board stores a pasted one.
NoteBody noteWithPicture() {
    const std::string text = std::string(noteHeaderText(false));
    using namespace hollet;
    const VValue extent = VMap({{"width", VAnnotated({SymbolAnnotation("px")}, VInt(800))},
                                {"height", VAnnotated({SymbolAnnotation("px")}, VInt(600))}});
    const VValue resource =
        VMap({{"external", VAnnotated({SymbolAnnotation("external")}, VReference("oskel/asset/pic1"))}, {"extent", extent}});
    (void)text;
    // The entries of an empty note are copied first, so the result differs from it only by the
    // added resources.
    const NoteBody empty = NoteBody::empty();
    std::vector<VEntry> entries;
    for (const VEntry& e : empty.value().as<VMap>() ? empty.value().as<VMap>()->entries() : std::vector<VEntry>{}) {
        entries.push_back(e);
    }
    // The key photo is the name a figure's source must give to find this picture; the asset id
    // pic1 comes from the end of the external reference.
    entries.push_back({"resources", VMap({{"photo", resource}})});
    return NoteBody(VMap(std::move(entries)));
}

TEST(NotePictures, ResourceFiguresGetTheirPicture) {
    const NoteBody body = noteWithPicture();
    ASSERT_TRUE(body.pictureOf("photo"));
    const auto pictures = notePictures([body] { return body; }, {});
    const auto source = [](const char* kind, const char* name) {
        return present::Node::map({{"kind", present::Node::textOf(kind)}, {"name", present::Node::textOf(name)}});
    };
    const auto found = pictures(source("resource", "photo"), std::string("A photo"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->assetId, "pic1");
    EXPECT_EQ(found->caption, std::optional<std::string>("A photo"));
    // Kind and name must both match: a scene called photo finds nothing, and neither does a
    // resource with an unknown name.
    EXPECT_FALSE(pictures(source("scene", "photo"), std::nullopt));
    EXPECT_FALSE(pictures(source("resource", "other"), std::nullopt));
}

// The key code is 0, so only the event's text says what was typed. Settling after each character
// lets its change be reported before the next one arrives.
void typeInto(QWidget* body, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(body, &press);
        settle();
    }
}

TEST(NoteBodyEditor, ChangesReportCanonicalBodiesThatDoNotResetTheEditor) {
    std::vector<NoteBody> reported;
    NoteBodyEditorOptions options;
    options.body = NoteBody::fromText("hello");
    // Opens a field without a click, which typing needs; the assertion on currentField() below
    // confirms it.
    options.autofocus = true;
    options.onChanged = [&](const NoteBody& b) { reported.push_back(b); };
    NoteBodyEditor editor(std::move(options));
    editor.resize(400, 300);
    editor.show();
    settle();
    present::DocumentEditorView& view = editor.editor();
    ASSERT_FALSE(view.currentField().empty());
    typeInto(view.body(), "!");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].paragraphs(), (std::vector<std::string>{"hello!"}));
    // The reported bytes are the canonical CBOR of the canonically spelled document.
    const programs::Bytes canonical = present::encodeCbor(present::canonicalSpelling(view.state().document()));
    EXPECT_EQ(reported[0].bytes(), hollet::Bytes(canonical.begin(), canonical.end()));
    // Passing the reported body back keeps the history and the caret.
    const std::size_t steps = view.state().history().size();
    editor.setBody(reported[0]);
    settle();
    EXPECT_EQ(view.state().history().size(), steps);
    EXPECT_FALSE(view.currentField().empty());
    // Another body (another device's change) starts afresh.
    editor.setBody(NoteBody::fromText("other"));
    settle();
    // A fresh history counts one entry, its starting state, so 1 means the earlier typing can no
    // longer be undone.
    EXPECT_EQ(view.state().history().size(), 1u);
}

TEST(NoteBodyEditor, FollowsPlacesInsideTheNoteItselfAndOthersOutward) {
    std::vector<std::string> outward;
    NoteBodyEditorOptions options;
    options.onFollow = [&](const present::Destination& d) { outward.push_back(d.toString()); };
    for (const auto chrome : {present::DocumentEditorChrome::compact, present::DocumentEditorChrome::full}) {
        options.chrome = chrome;
        // The options are copied, not moved, because the next pass reuses them with the other
        // chrome.
        NoteBodyEditor editor(options);
        editor._follow(present::Destination(present::ToUri{"https://example.org"}));
        editor._follow(present::Destination(present::ToNote{"n1"}));
        editor._follow(present::Destination(present::ToNoteAnchor{"n1"}));
        editor._follow(present::Destination(present::ToIdentifier{"p_1"}));
        settle();
        for (const auto& b : editor.editor().toolbar()) EXPECT_NE(b.control, present::DocumentEditorControl::note);
    }
    EXPECT_EQ(outward.size(), 2u);
}

TEST(FullScreenNoteEditor, EditsTheBodyWithTheFullToolbar) {
    CardData data = *testing::card("n", CardKind::note);
    data.body = NoteBody::fromText("first");
    const OskelCard card(data);
    const EditorWorkingCopy working = workingCopyOf(card, false);
    ASSERT_TRUE(working.note);
    EXPECT_EQ(working.note->paragraphs(), (std::vector<std::string>{"first"}));

    // Declared before the editor so that it is destroyed after it. A parent widget deletes the
    // children it still has, which must not happen to one living on the stack.
    QWidget window;
    window.resize(800, 700);
    FullScreenEditor editor(&window, card, false, false, OskelTheme::light());
    ASSERT_NE(editor.noteEditor(), nullptr);
    editor.resize(800, 700);
    editor.show();
    settle();
    present::DocumentEditorView& view = editor.noteEditor()->editor();
    EXPECT_FALSE(view.toolbar().empty());
    // Offset 5 is just past the five letters of "first", so typing "s" gives "firsts".
    view.caretTo("content[0]|content", 5);
    settle();
    typeInto(view.body(), "s");
    ASSERT_TRUE(editor.working().note);
    EXPECT_EQ(editor.working().note->paragraphs(), (std::vector<std::string>{"firsts"}));
    // The edit lives in the working copy until it is written back, which yields a new card and
    // leaves the const original as it was.
    const OskelCard written = withWorkingCopy(card, editor.working());
    EXPECT_EQ(written.noteBody().paragraphs(), (std::vector<std::string>{"firsts"}));
}

}  // namespace
}  // namespace oskel
