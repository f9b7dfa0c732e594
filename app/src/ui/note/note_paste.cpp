/*
 * Turns what the clipboard offers into a document paste, trying pictures before HTML. A reading is
 * a snapshot: the platform's names for each format are looked up in the mime data once, and the
 * matches are copied into two maps, bytes for pictures and strings for text. The paste coroutine
 * then asks that reading for each picture format in order and hands the first one with bytes to
 * the store, whose answer is final. Only when no picture yields bytes does it turn to HTML, with
 * the plain text as a companion.
 */
#include "ui/note/note_paste.hpp"

#include <exception>
#include <map>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSysInfo>

#include "velto_present/editor/html.hpp"

namespace oskel {

namespace {

// Builds the name Qt uses for a Windows format it has no converter for: "PNG" becomes
// application/x-qt-windows-mime;value="PNG", quotes included.
QString windowsName(const char* name) {
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name));
}

/// A reading copied out of mime data: the data of each format under the first name it was found.
class MimeReading final : public ClipboardReader {
public:
    MimeReading() = default;
    // Copies everything up front, so the reading holds no reference to the mime data once it is
    // built.
    MimeReading(const QMimeData& data, ClipboardPlatform platform) {
        for (ClipboardFormat format : kPictureFormats)
            for (const QString& name : clipboardNames(format, platform))
                if (data.hasFormat(name)) {
                    // The first name present wins even if its data is empty; later names of the
                    // same format are then not tried.
                    _files.emplace(format, data.data(name));
                    break;
                }
        for (ClipboardFormat format : {ClipboardFormat::html, ClipboardFormat::plainText})
            for (const QString& name : clipboardNames(format, platform))
                if (data.hasFormat(name)) {
                    _texts.emplace(format, textOf(data, name));
                    break;
                }
    }

    // Presence is enough here: a format stored with empty bytes still counts as provided, and
    // _read sorts that case out.
    bool canProvide(ClipboardFormat format) const override { return _files.count(format) || _texts.count(format); }

    QCoro::Task<std::optional<QByteArray>> readFile(ClipboardFormat format) override {
        const auto at = _files.find(format);
        if (at == _files.end()) co_return std::nullopt;
        QByteArray bytes = at->second;
        co_return bytes;
    }

    std::optional<QString> readText(ClipboardFormat format) override {
        const auto at = _texts.find(format);
        if (at == _texts.end()) return std::nullopt;
        return at->second;
    }

private:
    /// Qt's own decoding for its standard names (the HTML's declared charset, the text's
    /// encodings); UTF-8 for the rest.
    static QString textOf(const QMimeData& data, const QString& name) {
        if (name == QLatin1String("text/html")) return data.html();
        if (name == QLatin1String("text/plain")) return data.text();
        return QString::fromUtf8(data.data(name));
    }

    std::map<ClipboardFormat, QByteArray> _files;
    std::map<ClipboardFormat, QString> _texts;
};

}  // namespace

// The text formats leave the switch and get the empty string, as they are never handed to a
// picture store.
std::string mediaTypeOf(ClipboardFormat format) {
    switch (format) {
    case ClipboardFormat::png: return "image/png";
    case ClipboardFormat::jpeg: return "image/jpeg";
    case ClipboardFormat::gif: return "image/gif";
    case ClipboardFormat::webp: return "image/webp";
    case ClipboardFormat::html:
    case ClipboardFormat::plainText: break;
    }
    return {};
}

ClipboardPlatform currentClipboardPlatform() {
    return QSysInfo::kernelType() == QLatin1String("winnt") ? ClipboardPlatform::windows : ClipboardPlatform::other;
}

QStringList clipboardNames(ClipboardFormat format, ClipboardPlatform platform) {
    // Qt offers a Windows clipboard format it has no converter for under its registered name;
    // "HTML Format" and the Unicode text format it converts to text/html and text/plain.
    if (platform == ClipboardPlatform::windows) switch (format) {
        case ClipboardFormat::png: return {windowsName("PNG"), QStringLiteral("image/png")};
        case ClipboardFormat::jpeg: return {windowsName("JFIF"), QStringLiteral("image/jpeg")};
        case ClipboardFormat::gif: return {windowsName("GIF"), QStringLiteral("image/gif")};
        // With no names to look up, the constructor stores nothing for WebP, so canProvide answers
        // false for it on this platform.
        case ClipboardFormat::webp: return {};
        case ClipboardFormat::html: return {QStringLiteral("text/html"), windowsName("HTML Format")};
        case ClipboardFormat::plainText: return {QStringLiteral("text/plain")};
        }
    // Elsewhere the pasteboard's types reach Qt as media types.
    switch (format) {
    case ClipboardFormat::png: return {QStringLiteral("image/png")};
    case ClipboardFormat::jpeg: return {QStringLiteral("image/jpeg")};
    case ClipboardFormat::gif: return {QStringLiteral("image/gif")};
    case ClipboardFormat::webp: return {QStringLiteral("image/webp")};
    case ClipboardFormat::html: return {QStringLiteral("text/html")};
    case ClipboardFormat::plainText: return {QStringLiteral("text/plain")};
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::shared_ptr<ClipboardReader> clipboardReaderOf(const QMimeData& data, ClipboardPlatform platform) {
    return std::make_shared<MimeReading>(data, platform);
}

std::shared_ptr<ClipboardReader> readSystemClipboard() {
    // QGuiApplication::clipboard() needs a GUI application, so the cast yields null when there is
    // no application or only a core one, and the reading comes out empty.
    const QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                      ? QGuiApplication::clipboard()
                                      : nullptr;
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data) return std::make_shared<MimeReading>();
    return clipboardReaderOf(*data);
}

present::DocumentPaste pasteOfHtml(const QString& html, const std::optional<QString>& text) {
    // QString holds UTF-16, so the parser gets a view of its code units without a conversion; the
    // view is valid only while html lives unchanged.
    std::vector<programs::Value> blocks = present::blocksFromHtml(std::u16string_view(reinterpret_cast<const char16_t*>(html.utf16()), static_cast<std::size_t>(html.size())));
    std::optional<std::u16string> plain;
    if (text) plain = text->toStdU16String();
    return present::DocumentPaste::of(std::move(blocks), {}, plain);
}

// The reader is taken by value so that this coroutine's frame shares ownership of it while the
// read is suspended.
QCoro::Task<std::optional<QByteArray>> _read(std::shared_ptr<ClipboardReader> reader, ClipboardFormat format) {
    std::optional<QByteArray> bytes;
    try {
        if (!reader->canProvide(format)) co_return std::nullopt;
        auto reading = reader->readFile(format);
        bytes = co_await reading;
    } catch (const std::exception&) {
        // A reader that fails counts as offering nothing in this format.
        bytes.reset();
    }
    // Empty bytes count as absent, which lets the caller go on: with an empty PNG and a 300-byte
    // JPEG, the JPEG is pasted.
    if (bytes && bytes->isEmpty()) bytes.reset();
    co_return bytes;
}

// Exceptions from a picture read are swallowed in _read, but those thrown by the store or by
// readText reach whoever awaits this task.
QCoro::Task<std::optional<present::DocumentPaste>> readNativeClipboard(PictureStore store, ClipboardSource clipboard) {
    const std::shared_ptr<ClipboardReader> reader = clipboard ? clipboard() : nullptr;
    if (!reader) co_return std::nullopt;
    for (ClipboardFormat format : kPictureFormats) {
        if (!reader->canProvide(format)) continue;
        auto reading = _read(reader, format);
        std::optional<QByteArray> bytes = co_await reading;
        if (!bytes) continue;
        // Checked only once real bytes are in hand, so a missing store does not keep an empty
        // picture entry from falling through to HTML.
        if (!store) co_return std::nullopt;
        auto storing = store(std::move(*bytes), mediaTypeOf(format), std::nullopt);
        std::optional<present::DocumentPaste> stored = co_await storing;
        // A refusal by the store ends the paste too: neither the remaining pictures nor the HTML
        // are tried after it.
        co_return stored;
    }
    // Plain text alone gives no paste here; it is only read alongside HTML.
    if (!reader->canProvide(ClipboardFormat::html)) co_return std::nullopt;
    const std::optional<QString> html = reader->readText(ClipboardFormat::html);
    // Trimming serves the blank test only; the HTML is passed on with its whitespace intact.
    if (!html || html->trimmed().isEmpty()) co_return std::nullopt;
    const std::optional<QString> text = reader->canProvide(ClipboardFormat::plainText)
                                            ? reader->readText(ClipboardFormat::plainText)
                                            : std::nullopt;
    co_return pasteOfHtml(*html, text);
}

}  // namespace oskel
