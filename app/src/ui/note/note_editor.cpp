/*
 * Hosts the rich-document editor over one note body and gives it pictures, pasting, links and
 * keys. An edit comes in through `_changed`, becomes a new body for the host, and is kept with its
 * document, so the same body handed back does not replace the editor's document by a decoded copy.
 * A figure's source is looked up in the current body and becomes a box, which asks a shared cache
 * for bytes at layout and decodes them at paint. Loads may end after the box or cache is gone, so
 * both check a weak token first.
 */
#include "ui/note/note_editor.hpp"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "core/ids.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/chrome/picture_reader.hpp"
#include "ui/chrome/theme_tokens.hpp"
#include "ui/note/document_scheme.hpp"
#include "velto_present/editor/clipboard.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "wendrel/oauth_io.hpp"

namespace oskel {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// --- Following links ---------------------------------------------------------------------------

bool opensFromNote(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto");
}

void followFromNote(const present::Destination& destination, UrlOpener& opener,
                    const std::function<void(const QString&)>& toast) {
    const auto* uri = destination.as<present::ToUri>();
    if (!uri) {
        if (toast) toast(QObject::tr("That link leads to a place outside this note that cannot be opened here."));
        return;
    }
    // Strict parsing makes a malformed address invalid instead of repairing it, so it ends in the
    // toast below.
    const QUrl url(qs(uri->uri), QUrl::StrictMode);
    if (!opensFromNote(url)) {
        if (toast) toast(QObject::tr("Only web and mail links open from a note."));
        return;
    }
    // The opener stands first in the condition, so the link is opened even when there is no toast
    // to report a failure.
    if (!opener.open(url) && toast) toast(QObject::tr("The link could not be opened."));
}

// --- Picture bytes -----------------------------------------------------------------------------

NotePictureBytes& NotePictureBytes::shared() {
    // Not deleted at exit, so boxes and loads that still point to the cache during shutdown do not
    // outlive it.
    static NotePictureBytes* cache = new NotePictureBytes;
    return *cache;
}

// Moves the id to the front of the use order. Erasing ends the old iterator, so the slot must get
// the new one; `assetId` must not refer to the list's own node, which is gone before it is copied.
void NotePictureBytes::touch(Slot& slot, const std::string& assetId) {
    _used.erase(slot.used);
    _used.push_front(assetId);
    slot.used = _used.begin();
}

NotePictureBytes::Entry NotePictureBytes::entry(const std::string& assetId, const ImageFor& imageFor,
                                               std::function<void()> ready) {
    if (const auto at = _entries.find(assetId); at != _entries.end()) {
        Slot& slot = at->second;
        // A copy, because the missing case below erases the slot before it returns the answer.
        const Entry entry = slot.entry;
        if (entry.state == State::missing) {
            _used.erase(slot.used);
            _entries.erase(at);
            return entry;
        }
        touch(slot, assetId);
        // `ready` is kept only for a load still running; for a loaded entry it is dropped, since
        // the bytes are already in the answer.
        if (entry.state == State::pending && ready) slot.waiting.push_back(std::move(ready));
        return entry;
    }
    // The slot and its waiting callback must stand before the load starts: a load can end inside
    // this call, and `finished` ignores an id it does not find.
    _used.push_front(assetId);
    Slot& slot = _entries[assetId];
    slot.used = _used.begin();
    if (ready) slot.waiting.push_back(std::move(ready));
    if (!imageFor) {
        finished(assetId, std::nullopt);
    } else {
        // The returned task is let go: a QCoro task starts at the call and runs on without its
        // handle, and its end is told through `finished`.
        load(assetId, imageFor);
    }
    // A load that ended at once without bytes is answered as missing and forgotten.
    const auto at = _entries.find(assetId);
    // Looked up afresh, because `ready` may already have run and taken the missing answer through
    // its own call to `entry`, which erases the slot and leaves `slot` dangling.
    if (at == _entries.end()) return Entry{State::missing, nullptr};
    const Entry result = at->second.entry;
    if (result.state == State::missing) {
        _used.erase(at->second.used);
        _entries.erase(at);
    }
    return result;
}

// Both parameters are taken by value, since the coroutine outlives the caller's references once it
// suspends. A throw from the call or from the wait counts as no bytes.
QCoro::Task<void> NotePictureBytes::load(std::string assetId, ImageFor imageFor) {
    const std::weak_ptr<bool> alive = _alive;
    std::optional<QByteArray> bytes;
    try {
        auto loading = imageFor(assetId);
        bytes = co_await loading;
    } catch (const std::exception&) {
        bytes.reset();
    }
    // The cache may have been destroyed during the wait, so this comes before any use of a member.
    if (alive.expired()) co_return;
    finished(assetId, std::move(bytes));
}

void NotePictureBytes::finished(const std::string& assetId, std::optional<QByteArray> bytes) {
    const auto at = _entries.find(assetId);
    if (at == _entries.end()) return;
    Slot& slot = at->second;
    // Empty bytes count as missing, the same as none.
    if (bytes && !bytes->isEmpty()) {
        slot.entry = {State::loaded, std::make_shared<const QByteArray>(std::move(*bytes))};
        // With a budget of 64 and 60 held, a new 10 makes 70; letting go a 5 and then a 3 from the
        // old end leaves 62 and stops the loop. One picture larger than the whole budget still
        // stays, as it is the one just loaded.
        _held += static_cast<std::size_t>(slot.entry.bytes->size());
        // Least recently used first out, never the one just loaded.
        for (auto last = _used.end(); _held > _budget && last != _used.begin();) {
            --last;
            if (*last == assetId) continue;
            const auto victim = _entries.find(*last);
            // Pending slots are passed over: they hold no bytes to free, and erasing one would
            // lose its waiting callbacks.
            if (victim == _entries.end() || victim->second.entry.state != State::loaded) continue;
            // This counts what the cache holds. A box that shows the picture shares the bytes and
            // keeps them alive after they leave here.
            _held -= static_cast<std::size_t>(victim->second.entry.bytes->size());
            // Erasing gives the node after the victim, so the decrement at the head of the loop
            // lands on the one before it.
            last = _used.erase(last);
            _entries.erase(victim);
        }
    } else {
        slot.entry = {State::missing, nullptr};
    }
    // The callbacks are moved out before they run, because they call `entry` again, which may
    // erase this slot together with its list.
    std::vector<std::function<void()>> waiting;
    waiting.swap(_entries[assetId].waiting);
    for (auto& w : waiting) w();
}

// Shrinks a picture to the available width and does not enlarge it: 800 by 600 in 400 gives 400 by
// 300, while 200 by 100 stays as it is. Without a usable recorded size the height is 0.6 of the
// width, so 400 gives 240. With neither a width nor a finite space the result is infinite, which
// callers must handle.
QSizeF notePictureSize(std::optional<double> width, std::optional<double> height, double available) {
    double w = width.value_or(available);
    if (std::isfinite(available) && available < w) w = available;
    const double h = width && *width > 0 && height ? *height * w / *width : 0.6 * w;
    return {w, h};
}

std::function<std::optional<NotePicture>(const programs::Value&, const std::optional<std::string>&)> notePictures(
    std::function<NoteBody()> body, ImageFor imageFor) {
    return [body = std::move(body), imageFor = std::move(imageFor)](
               const programs::Value& source, const std::optional<std::string>& name) -> std::optional<NotePicture> {
        const auto kind = present::Node::member(source, "kind");
        const auto resource = present::Node::member(source, "name");
        // Only a source of the form kind "resource" with a text name goes on; for other figures
        // the answer is none.
        if (!kind || !resource || present::Node::text(*kind) != std::optional<std::string>("resource")) return std::nullopt;
        const auto text = present::Node::text(*resource);
        if (!text) return std::nullopt;
        // The body is asked for at each call, not once, so a picture added since the builder was
        // made is found.
        const auto picture = body().pictureOf(*text);
        if (!picture) return std::nullopt;
        return NotePicture{picture->assetId, picture->width, picture->height, imageFor, name};
    };
}

NotePictureInk notePictureInk(bool dark, QColor text) {
    // Scales the alpha the colour already has, so an opaque text colour ends at 0.63 and a
    // half-transparent one at about 0.32.
    text.setAlphaF(0.63 * text.alphaF());
    return {OskelTheme::of(dark).divider, text};
}

present::PicturesCallback notePictureBoxes(std::function<NoteBody()> body, ImageFor imageFor, NotePictureInk ink) {
    auto pictures = notePictures(std::move(body), std::move(imageFor));
    return [pictures = std::move(pictures), ink](const programs::Value& source,
                                                 const std::optional<std::string>& name) -> present::BoxPtr {
        std::optional<NotePicture> picture = pictures(source, name);
        if (!picture) return nullptr;
        // The ink is fixed when this builder is made, so a change of theme needs a new builder.
        return std::make_unique<NotePictureBox>(std::move(*picture), NotePictureBytes::shared(), ink);
    };
}

NotePictureBox::NotePictureBox(NotePicture picture, NotePictureBytes& cache, NotePictureInk ink)
    : _picture(std::move(picture)), _cache(&cache), _ink(ink) {}

double NotePictureBox::computeMinIntrinsicHeight(double width) const {
    const double height = notePictureSize(_picture.width, _picture.height, width).height();
    // An unbounded width with no recorded width gives an infinite height, which is answered as 0.
    return std::isfinite(height) ? height : 0;
}

double NotePictureBox::computeMaxIntrinsicHeight(double width) const { return computeMinIntrinsicHeight(width); }

// The recorded width is the natural one; an unknown or negative width asks for no room.
double NotePictureBox::computeMaxIntrinsicWidth(double) const { return std::max(0.0, _picture.width.value_or(0)); }

present::Size NotePictureBox::computeDryLayout(const present::BoxConstraints& constraints) const {
    const QSizeF size = notePictureSize(_picture.width, _picture.height, constraints.maxWidth);
    // Takes the full width when there is a bound, and `paint` centres the picture in it: 200 by
    // 100 in 600 lays out as 600 by 100. Without a bound the picture's own width is used.
    return constraints.constrain({constraints.hasBoundedWidth() ? constraints.maxWidth : size.width(), size.height()});
}

present::Size NotePictureBox::performLayout(const present::BoxConstraints& constraints) {
    const std::weak_ptr<bool> alive = _alive;
    // The callback can outlive the box in the cache's waiting list, hence the weak token, which is
    // tested before `this` is used.
    _entry = _cache->entry(_picture.assetId, _picture.imageFor, [this, alive] {
        if (alive.expired()) return;
        // The load has ended: its answer is at hand without another load.
        _entry = _cache->entry(_picture.assetId, _picture.imageFor);
        if (_entry.bytes) _shown = _entry.bytes;
        markNeedsPaint();
    });
    // Replaced only when there are bytes, so a layout after the cache has let the asset go still
    // paints the old picture while it loads again.
    if (_entry.bytes) _shown = _entry.bytes;
    // The size rests on the recorded width and height and not on the bytes, so the end of a load
    // needs a repaint but no new layout.
    return computeDryLayout(constraints);
}

const QImage& NotePictureBox::decoded(QSizeF device) const {
    // Decoded once for the bytes shown, at no more pixels than the painter needs (and some room to
    // grow into); again only when a larger drawing needs more.
    const QSize needed(static_cast<int>(std::ceil(device.width())), static_cast<int>(std::ceil(device.height())));
    // A null image counts as enough, so bytes that could not be decoded are not tried again at
    // each paint.
    const bool enough = _image.isNull() || _decodedWhole ||  // no picture in them, or all of it
                        (needed.width() <= _image.width() && needed.height() <= _image.height());
    // Compares the pointers and not the contents, so an asset loaded again is decoded again.
    if (_decodedFrom == _shown && enough) return _image;
    const QSize full = pictureSizeOf(*_shown).value_or(QSize());
    const QSize room = needed * 3 / 2;
    // A 4000 by 3000 picture needed at 400 by 300 gets room for 600 by 450 and is decoded at that
    // size, which serves until a drawing needs more. An unknown size is decoded whole.
    _decodedWhole = !(full.isValid() && !needed.isEmpty() && (full.width() > room.width() || full.height() > room.height()));
    PictureRead read = readPicture(*_shown, _decodedWhole ? QSize() : full.scaled(room, Qt::KeepAspectRatio));
    _image = std::move(read.image);
    // Kept beside the image, so that later paints which reuse the null image still choose the
    // right words.
    _tooLarge = read.failure == PictureFailure::tooLarge;
    // Smaller than asked: the budget allows no more, however large the drawing.
    if (!_image.isNull() && full.isValid() && _image.width() < std::min(full.width(), full.scaled(room, Qt::KeepAspectRatio).width()))
        _decodedWhole = true;
    _decodedFrom = _shown;
    return _image;
}

void NotePictureBox::paint(QPainter& painter, present::Offset offset) const {
    const QSizeF box = notePictureSize(_picture.width, _picture.height, size().width);
    const QRectF area(offset.x + (size().width - box.width()) / 2, offset.y, box.width(), box.height());
    bool broken = false;
    if (_shown) {
        const QTransform& device = painter.deviceTransform();
        // The longer of the two transformed axes gives device pixels per unit, and it holds under
        // rotation too: at double scale turned by 90 degrees `m11` is 0 but `m12` is 2 in size, so
        // the scale is still 2.
        const double scale = std::max(std::hypot(device.m11(), device.m12()), std::hypot(device.m21(), device.m22()));
        const QImage& image = decoded(area.size() * (std::isfinite(scale) && scale > 0 ? scale : 1));
        if (!image.isNull()) {
            // The bytes may have other proportions than the recorded size; the image is fitted
            // inside the area and centred, not stretched.
            const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
            const QRectF target(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, image);
            painter.restore();
            return;
        }
        broken = true;
    }
    painter.save();
    painter.setPen(QPen(_ink.divider, 1));
    // The inset of half the pen's width keeps the border inside the area.
    painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    // Bytes that are no picture are told as a missing picture is.
    if (broken && _tooLarge) {
        painter.setPen(_ink.text);
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, QObject::tr("This picture is too large to show."));
    } else if (broken || _entry.state == NotePictureBytes::State::missing) {
        painter.setPen(_ink.text);
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, QObject::tr("This picture is not on this device."));
    } else {
        // A small ring while the bytes load.
        QColor ring = _ink.text;
        // With ink from an opaque text colour the ring ends at 0.63 times 0.75, about 0.47.
        ring.setAlphaF(ring.alphaF() * 0.75);
        painter.setPen(QPen(ring, 2));
        painter.drawEllipse(QRectF(area.center() - QPointF(9, 9), QSizeF(18, 18)));
    }
    painter.restore();
}

// --- Start-up ----------------------------------------------------------------------------------

void prepareNoteEditing() { (void)present::editContext(std::nullopt, present::proseLect()); }

// On the pool: the preparation takes tens of milliseconds, and an edit that comes first waits for it
// under the table's lock.
void prepareNoteEditingLater() {
    // The delay needs an event loop on the calling thread; the work moves to the pool only when
    // the timer fires.
    QTimer::singleShot(kPrepareNoteEditingDelayMs, [] { QThreadPool::globalInstance()->start([] { prepareNoteEditing(); }); });
}

// --- The editor host ---------------------------------------------------------------------------

bool passesThroughNote(int key, Qt::KeyboardModifiers modifiers) {
    // Other flags, such as the keypad's, are masked out before the comparison. The match is then
    // exact: Control+K passes, Control+Shift+K does not.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier);
    return key == Qt::Key_K && (held == Qt::ControlModifier || held == Qt::MetaModifier);
}

namespace {

/// Takes the host's keys from a text field: their shortcut override is claimed, so that no binding
/// runs and they arrive as presses, and the presses go on past the field to its parents.
class HostKeys final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (passesThroughNote(key->key(), key->modifiers())) {
                // Both events stop here, and the accept flag tells them apart: Qt sends an
                // accepted override again as a key press, and offers an ignored press to the
                // parent widget.
                key->setAccepted(type == QEvent::ShortcutOverride);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// The field is the filter's parent, so the filter is deleted with it.
void passHostKeys(QWidget* field) { field->installEventFilter(new HostKeys(field)); }

NoteEditorLook noteEditorLook(bool dark) {
    // The card's own look: the theme's colour roles, its text colour, and the card's base text.
    NoteEditorLook look;
    look.scheme = documentSchemeOf(colorTokens(dark));
    const QColor ink = OskelTheme::of(dark).text;
    look.base.family = "Arial";
    look.base.fontSize = 14;
    look.base.colour = present::Colour{ink.redF(), ink.greenF(), ink.blueF(), ink.alphaF()};
    return look;
}

namespace {

// Counts encoded bytes, not characters: "é" is one UTF-16 unit but two bytes. The plain-text
// reading measures the same way, so one limit fits both.
std::size_t utf8Bytes(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)).toUtf8().size(); }

/// The clipboard's paste, none when the host refuses its size; `refused` then tells the plain text's
/// reading that follows to give none too.
QCoro::Task<std::optional<present::DocumentPaste>> admittedPaste(PictureStore store, std::function<bool(std::size_t)> admits,
                                                                 std::shared_ptr<bool> refused) {
    *refused = false;
    auto reading = readNativeClipboard(std::move(store));
    std::optional<present::DocumentPaste> paste = co_await std::move(reading);
    // A paste without text, such as a picture, is not measured. Without the flag, refused rich
    // text could still come in as its plain form if that is short enough.
    if (paste && paste->text && !admits(utf8Bytes(*paste->text))) {
        *refused = true;
        co_return std::nullopt;
    }
    co_return paste;
}

/// The system clipboard, whose plain text the host may refuse by its size.
class AdmittingClipboard final : public present::TextClipboard {
public:
    AdmittingClipboard(std::function<bool(std::size_t)> admits, std::shared_ptr<bool> refused)
        : _admits(std::move(admits)), _refused(std::move(refused)) {}
    bool setText(const QString& text) override { return _inner->setText(text); }
    QCoro::Task<std::optional<QString>> plainText() override {
        // The refusal holds for one reading and is cleared here, so a later plain paste is judged
        // by its own size.
        if (*_refused) {
            *_refused = false;
            co_return std::nullopt;
        }
        auto reading = _inner->plainText();
        std::optional<QString> text = co_await std::move(reading);
        if (text && !_admits(static_cast<std::size_t>(text->toUtf8().size()))) co_return std::nullopt;
        co_return text;
    }

private:
    std::function<bool(std::size_t)> _admits;
    std::shared_ptr<bool> _refused;
    std::shared_ptr<present::TextClipboard> _inner = present::systemTextClipboard();
};

}  // namespace

NoteBodyEditor::NoteBodyEditor(NoteBodyEditorOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    present::DocumentEditorOptions editor;
    // Reads `_options`, since the parameter has been moved from. No edit is kept yet, so the body
    // is decoded.
    editor.config.document = _document();
    editor.config.onChanged = [this](const programs::Value& document) { _changed(document); };
    editor.config.lect = present::proseLect();
    editor.config.freshId = [] { return freshBlockId(); };
    // A steady clock does not jump when the system time is set, but its values are good only for
    // intervals.
    editor.config.clock = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // A paste looks at the whole clipboard first: a picture, then HTML.
    if (_options.admitsPaste) {
        // A paste the host refuses is refused before the editor does the work, in either form.
        auto refused = std::make_shared<bool>(false);
        // The store, the test and the flag are captured by value, so the source does not depend on
        // this widget. The flag must be the very one given to the clipboard below.
        _pasteSource = [store = _options.storePicture, admits = _options.admitsPaste, refused] {
            return admittedPaste(store, admits, refused);
        };
        editor.config.clipboard = std::make_shared<AdmittingClipboard>(_options.admitsPaste, refused);
    } else {
        _pasteSource = [store = _options.storePicture] { return readNativeClipboard(store); };
    }
    editor.config.pasteSource = _pasteSource;
    editor.onFollow = [this](const present::Destination& d) { _follow(d); };
    editor.chrome = _options.chrome;
    editor.hiddenControls = {present::DocumentEditorControl::note};
    editor.placeholder = "Write here";
    // A destination to show at the start takes precedence over autofocus.
    editor.focusAtStart = _options.autofocus && !_options.to;
    const NoteEditorLook look = noteEditorLook(_options.dark);
    editor.scheme = look.scheme;
    editor.base = look.base;
    if (_options.imageFor) {
        // The pictures of the body as it stands, pasted ones included, in the theme of the moment.
        editor.pictures = [this, pictures = notePictures([this] { return _body(); }, _options.imageFor)](
                              const programs::Value& source, const std::optional<std::string>& name) -> present::BoxPtr {
            std::optional<NotePicture> picture = pictures(source, name);
            if (!picture) return nullptr;
            const NotePictureInk ink = notePictureInk(_options.dark, OskelTheme::of(_options.dark).text);
            return std::make_unique<NotePictureBox>(std::move(*picture), NotePictureBytes::shared(), ink);
        };
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The options are moved into the view here, so everything must be set on them before this
    // line.
    _editor = new present::DocumentEditorView(std::move(editor), this);
    layout->addWidget(_editor);
    _editor->body()->installEventFilter(this);
    if (!_options.scrollBars)
        if (QScrollArea* scroll = bodyScroll()) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (_options.to) {
        const present::Destination to = *_options.to;
        QPointer<NoteBodyEditor> guard(this);
        // Waits for the event loop, because the widget has no final layout while its constructor
        // runs and the scroll range would mean nothing yet.
        QTimer::singleShot(0, this, [guard, to] {
            if (guard) guard->_bringIntoView(to);
        });
    }
}

// Runs while `_anchors` and the child editor still stand; Qt deletes child widgets later, in the
// base destructor.
NoteBodyEditor::~NoteBodyEditor() { _anchors.release(this); }

programs::Value NoteBodyEditor::_document() const {
    // When the host hands back the body of the last edit, the editor gets the very document that
    // edit came from. A different body is decoded, and must be one that can be.
    if (_lastDocument && _lastBody && *_lastBody == _options.body) return *_lastDocument;
    return *_options.body.decoded();
}

NoteBody NoteBodyEditor::_body() const {
    if (_lastBody && *_lastBody == _options.body) return *_lastBody;
    return _options.body;
}

void NoteBodyEditor::setBody(const NoteBody& body) {
    // Stored first, because `_document` compares this body with the last edit.
    _options.body = body;
    _editor->setDocument(_document());
}

void NoteBodyEditor::setDark(bool dark) {
    if (dark == _options.dark) return;
    // Set before `setLook`, as the pictures callback reads it for the ink of each box it builds.
    _options.dark = dark;
    const NoteEditorLook look = noteEditorLook(dark);
    _editor->setLook(look.scheme, look.base);
}

bool NoteBodyEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _editor->body() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (passesThroughNote(key->key(), key->modifiers())) {
            // Past the editor, also from a gap between blocks, on to the host.
            key->ignore();
            // Returning true keeps the key from the editor, while the ignored event goes on to the
            // parent.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteBodyEditor::_changed(const programs::Value& document) {
    // Failures here reach the editor, which shows them on its refusal line.
    // The canonical bytes of the canonically spelled document, decoded; only the blocks changed since
    // the last change are decoded again.
    NoteBody body = _form.bodyOf(document);
    // Nothing is stored until `bodyOf` has succeeded, so a failure leaves the earlier state whole.
    // The document and the body must change together, because `_document` returns one on the
    // strength of the other.
    _lastDocument = document;
    _lastBody = body;
    _options.body = body;
    // Told last, so a host that calls `setBody` from within the callback finds the pair in place.
    if (_options.onChanged) _options.onChanged(body);
}

void NoteBodyEditor::_follow(const present::Destination& destination) {
    // Destinations of these kinds are looked for within this note and do not reach the host, even
    // when no anchor is found.
    if (destination.as<present::ToNoteAnchor>() || destination.as<present::ToNote>() ||
        destination.as<present::ToIdentifier>()) {
        _bringIntoView(destination);
        return;
    }
    if (_options.onFollow) _options.onFollow(destination);
}

QScrollArea* NoteBodyEditor::bodyScroll() const {
    // The editor may contain other scroll areas, so the right one is known by holding the body.
    for (auto* scroll : _editor->findChildren<QScrollArea*>())
        if (scroll->widget() == _editor->body()) return scroll;
    return nullptr;
}

void NoteBodyEditor::_bringIntoView(const present::Destination& destination) {
    const auto box = _anchors.contextOf(destination);
    if (!box) return;
    // A tenth of the way down the visible area.
    QScrollArea* scroll = bodyScroll();
    if (!scroll) return;
    // An anchor at 1000 in a viewport 600 high scrolls to 940, which leaves it 60 below the top;
    // one at 30 gives -30 and is held at 0.
    const int target = static_cast<int>(box->y - 0.1 * scroll->viewport()->height());
    scroll->verticalScrollBar()->setValue(std::max(0, target));
}

}  // namespace oskel
