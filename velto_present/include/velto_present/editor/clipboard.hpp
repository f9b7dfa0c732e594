#pragma once

// The system clipboard as the editor and the board use it: plain text going out, the
// "text/plain" data coming in. Tests put doubles in its place.

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

namespace present {

class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    /// Puts the text on the clipboard as plain text, the only format written; false when the
    /// clipboard refused it.
    virtual bool setText(const QString& text) = 0;
    /// The clipboard's "text/plain" data; none when it offers none.
    virtual QCoro::Task<std::optional<QString>> plainText() = 0;
};

/// The platform's clipboard, through the toolkit's.
std::shared_ptr<TextClipboard> systemTextClipboard();

}  // namespace present
