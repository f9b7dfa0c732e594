#pragma once

// A note card's body edited in place: the rich-document editor over one note body, handing
// every change back as a new body; the pictures a note refers to, loaded once per asset and
// kept within a byte budget; following links out of a note; and the start-up preparation.

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <QCoroTask>

#include "model/note_body.hpp"
#include "ui/note/note_form.hpp"
#include "ui/note/note_paste.hpp"
#include "velto_present/document/blocks.hpp"
#include "velto_present/document/box.hpp"
#include "velto_present/document/destination.hpp"
#include "velto_present/editor/editor_toolbar.hpp"

class QScrollArea;

namespace present {
class DocumentEditorView;
}

namespace oskel {

class UrlOpener;

/// Loads a picture's bytes by asset id; none when the asset is not on this device.
using ImageFor = std::function<QCoro::Task<std::optional<QByteArray>>(std::string)>;

/// The schemes a link out of a note may open with.
bool opensFromNote(const QUrl& url);
/// Follows a destination outside the note: a web or mail address opens in the system browser;
/// anything else, or an address the browser cannot take, is told in the toast.
void followFromNote(const present::Destination& destination, UrlOpener& opener,
                    const std::function<void(const QString&)>& toast);

/// Picture bytes held for drawing notes, at most this many in all.
inline constexpr std::size_t kNotePictureBytes = 64 * 1024 * 1024;

/// The loads of note pictures by asset id: one load per asset shared by every picture of it;
/// loaded bytes kept within a byte budget, the least recently used let go first.
class NotePictureBytes {
public:
    enum class State { pending, loaded, missing };
    struct Entry {
        State state = State::pending;
        std::shared_ptr<const QByteArray> bytes;
    };

    explicit NotePictureBytes(std::size_t budget = kNotePictureBytes) : _budget(budget) {}
    /// The process's cache.
    static NotePictureBytes& shared();

    /// The asset's entry, starting a load with `imageFor` when there is none. A load that
    /// ended without bytes is answered once as missing and then forgotten, so the next call
    /// asks again. `ready` is called when a load this call started or joined ends.
    Entry entry(const std::string& assetId, const ImageFor& imageFor, std::function<void()> ready = {});
    std::size_t bytesHeld() const { return _held; }
    bool holds(const std::string& assetId) const { return _entries.count(assetId) > 0; }

private:
    struct Slot {
        Entry entry;
        std::list<std::string>::iterator used;
        std::vector<std::function<void()>> waiting;
    };
    QCoro::Task<void> load(std::string assetId, ImageFor imageFor);
    void finished(const std::string& assetId, std::optional<QByteArray> bytes);
    void touch(Slot& slot, const std::string& assetId);

    std::size_t _budget;
    std::size_t _held = 0;
    std::map<std::string, Slot> _entries;
    /// Asset ids, most recently used first.
    std::list<std::string> _used;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

/// The size a note picture is drawn at in an available width.
QSizeF notePictureSize(std::optional<double> width, std::optional<double> height, double available);

/// A picture a note refers to, drawn from the asset store.
struct NotePicture {
    std::string assetId;
    std::optional<double> width;
    std::optional<double> height;
    ImageFor imageFor;
    /// Read out by screen readers.
    std::optional<std::string> caption;
};

/// The picture builder of a note's document views: a figure whose source is a resource the
/// note knows gets its `NotePicture`; any other figure gets none.
std::function<std::optional<NotePicture>(const programs::Value& source, const std::optional<std::string>& name)>
notePictures(std::function<NoteBody()> body, ImageFor imageFor);

/// The colours of a picture's box while it loads and when it cannot be shown: its border, and
/// its ring and text.
struct NotePictureInk {
    QColor divider = QColor(0, 0, 0, 40);
    QColor text = QColor(0, 0, 0, 160);
};
/// The theme's divider, and the note's text colour softened for the placeholder's words.
NotePictureInk notePictureInk(bool dark, QColor text);

/// The same builder answering boxes, for the document views' picture callback.
present::PicturesCallback notePictureBoxes(std::function<NoteBody()> body, ImageFor imageFor, NotePictureInk ink = {});

/// A note picture in the box layer.
class NotePictureBox : public present::Box {
public:
    NotePictureBox(NotePicture picture, NotePictureBytes& cache = NotePictureBytes::shared(), NotePictureInk ink = {});
    void paint(QPainter& painter, present::Offset offset) const override;
    /// What the last layout found: pending, loaded or missing.
    NotePictureBytes::State state() const { return _entry.state; }

protected:
    /// As tall as it is drawn at a width, so a note's natural height holds its pictures.
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    present::Size computeDryLayout(const present::BoxConstraints& constraints) const override;
    present::Size performLayout(const present::BoxConstraints& constraints) override;

private:
    NotePicture _picture;
    NotePictureBytes* _cache;
    NotePictureInk _ink;
    NotePictureBytes::Entry _entry;
    /// The shown bytes decoded for a drawing of this many device pixels.
    const QImage& decoded(QSizeF device) const;
    /// The picture shown while a new one loads.
    std::shared_ptr<const QByteArray> _shown;
    mutable QImage _image;
    /// The bytes `_image` was decoded from.
    mutable std::shared_ptr<const QByteArray> _decodedFrom;
    mutable bool _decodedWhole = false;
    /// The picture cannot be decoded within the budget of one picture.
    mutable bool _tooLarge = false;
    /// A load that ends after the box is gone finds this expired.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

/// Prepares the edit context of the built-in prose lect, so the first edit does not wait for it.
void prepareNoteEditing();
/// Prepares note editing off the interface thread once the application has run for this long.
inline constexpr int kPrepareNoteEditingDelayMs = 2000;
void prepareNoteEditingLater();

/// The keys a note leaves to its host: the command palette's.
bool passesThroughNote(int key, Qt::KeyboardModifiers modifiers);
/// Leaves those keys to the host of a plain text field too, before the field's own binding of them
/// (on some desktops Control+K deletes to the end of the line) can act.
void passHostKeys(QWidget* field);

/// The colours and base text style a note is drawn with, in the editor as on the card.
struct NoteEditorLook {
    present::ColourScheme scheme;
    present::TextStyle base;
};
NoteEditorLook noteEditorLook(bool dark);

struct NoteBodyEditorOptions {
    NoteBody body = NoteBody::empty();
    std::function<void(const NoteBody&)> onChanged;
    present::DocumentEditorChrome chrome = present::DocumentEditorChrome::compact;
    ImageFor imageFor;
    /// Stores a pasted picture; without one a pasted picture gives nothing.
    PictureStore storePicture;
    std::function<void(const present::Destination&)> onFollow;
    bool autofocus = false;
    std::optional<present::Destination> to;
    /// Off where the body must keep its whole width, so its lines break as the card's do.
    bool scrollBars = true;
    /// Drawn in the dark theme's colours.
    bool dark = false;
    /// Whether a paste of this many bytes of text may go in; a refused paste is not pasted at all (the
    /// host says why). Every paste goes in without it.
    std::function<bool(std::size_t bytes)> admitsPaste;
};

/// The rich-document editor over one note body.
class NoteBodyEditor : public QWidget {
public:
    explicit NoteBodyEditor(NoteBodyEditorOptions options, QWidget* parent = nullptr);
    ~NoteBodyEditor() override;

    /// The host passes its body again: its own last body keeps the editor's document.
    void setBody(const NoteBody& body);
    /// Drawn in the dark or the light theme's colours from now on.
    void setDark(bool dark);
    bool dark() const { return _options.dark; }
    present::DocumentEditorView& editor() const { return *_editor; }
    present::DocumentAnchors& anchors() { return _anchors; }
    /// What the editor's paste reads first: the clipboard through `readNativeClipboard`.
    const present::PasteSource& pasteSource() const { return _pasteSource; }

    /// The document to hand to the editor for the current body.
    programs::Value _document() const;
    NoteBody _body() const;
    void _changed(const programs::Value& document);
    void _follow(const present::Destination& destination);
    void _bringIntoView(const present::Destination& destination);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The scroll area around the editor's body.
    QScrollArea* bodyScroll() const;

    NoteBodyEditorOptions _options;
    std::optional<programs::Value> _lastDocument;
    std::optional<NoteBody> _lastBody;
    NoteFormKeeper _form;
    present::DocumentAnchors _anchors;
    present::PasteSource _pasteSource;
    present::DocumentEditorView* _editor = nullptr;
};

}  // namespace oskel
