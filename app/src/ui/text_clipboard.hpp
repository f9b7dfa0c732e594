#pragma once

#include <QString>

#include <memory>

namespace oskel {

/// The system clipboard, for plain text going out.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    /// Puts the text on the clipboard; false when the clipboard refused it.
    virtual bool setText(const QString& text) = 0;
};

/// The platform's clipboard.
std::shared_ptr<TextClipboard> systemTextClipboard();

}  // namespace oskel
