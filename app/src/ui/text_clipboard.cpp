#include "ui/text_clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace oskel {

namespace {

class SystemTextClipboard final : public TextClipboard {
public:
    bool setText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard == nullptr) return false;
        clipboard->setText(text);
        // The toolkit does not report a refusal: the text reads back only when it was taken.
        return clipboard->text() == text;
    }
};

}  // namespace

std::shared_ptr<TextClipboard> systemTextClipboard() { return std::make_shared<SystemTextClipboard>(); }

}  // namespace oskel
