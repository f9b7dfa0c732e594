#pragma once

// The paste source of notes: what the system clipboard offers, a picture first, then HTML,
// made into a paste for the rich-document editor.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "velto_present/editor/paste.hpp"

class QMimeData;

namespace oskel {

/// What a paste looks for on the clipboard, in the order it is tried.
enum class ClipboardFormat { png, jpeg, gif, webp, html, plainText };

inline constexpr std::array<ClipboardFormat, 4> kPictureFormats = {ClipboardFormat::png, ClipboardFormat::jpeg,
                                                                   ClipboardFormat::gif, ClipboardFormat::webp};

/// The media type a picture format is handed on with ("image/png" …); empty for the text formats.
std::string mediaTypeOf(ClipboardFormat format);

/// The clipboard conventions of the platforms the application runs on.
enum class ClipboardPlatform { windows, other };
/// The platform the application was built for.
ClipboardPlatform currentClipboardPlatform();
/// The names under which Qt offers a format on a platform, the first found wins; none for WebP
/// on Windows, which has no clipboard format for it.
QStringList clipboardNames(ClipboardFormat format, ClipboardPlatform platform);

/// One reading of the clipboard: whether it can provide a format, and its data in that format.
class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;
    virtual bool canProvide(ClipboardFormat format) const = 0;
    /// The bytes of the first item that provides the format; none when there is none.
    virtual QCoro::Task<std::optional<QByteArray>> readFile(ClipboardFormat format) = 0;
    /// The format's data as text; none when no item provides it.
    virtual std::optional<QString> readText(ClipboardFormat format) = 0;
};

/// A reader over the data of a mime-data object, copied when the reader is made, so that later
/// changes to the clipboard do not reach it.
std::shared_ptr<ClipboardReader> clipboardReaderOf(const QMimeData& data,
                                                   ClipboardPlatform platform = currentClipboardPlatform());
/// Reads the system clipboard once; an empty reading when there is no clipboard.
std::shared_ptr<ClipboardReader> readSystemClipboard();

/// Stores a pasted picture: its bytes, media type and name (none for a default) to a paste, or
/// none when the picture was refused.
using PictureStore = std::function<QCoro::Task<std::optional<present::DocumentPaste>>(
    QByteArray bytes, std::string mediaType, std::optional<std::string> name)>;
/// Where a clipboard reading comes from.
using ClipboardSource = std::function<std::shared_ptr<ClipboardReader>()>;

/// The paste of a note: the first picture the clipboard offers (PNG, JPEG, GIF, WebP) as the store
/// answers for it; else clipboard HTML that is not blank, with the plain text; else none. Without
/// a store a picture answers none.
QCoro::Task<std::optional<present::DocumentPaste>> readNativeClipboard(PictureStore store,
                                                                       ClipboardSource clipboard = readSystemClipboard);
/// The paste of pasted HTML: its blocks, no declarations, and the plain text.
present::DocumentPaste pasteOfHtml(const QString& html, const std::optional<QString>& text);
/// The bytes of a picture format from the reader; none when it is absent, empty or unreadable.
QCoro::Task<std::optional<QByteArray>> _read(std::shared_ptr<ClipboardReader> reader, ClipboardFormat format);

}  // namespace oskel
