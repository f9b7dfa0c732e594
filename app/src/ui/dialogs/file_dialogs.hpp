#pragma once

#include <QPointer>
#include <QWidget>

#include "storage/backup.hpp"

namespace oskel {

/// The platform's own file dialogs, over a window.
class QtFileDialogs final : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* window) : _window(window) {}
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) override;
    QCoro::Task<std::optional<QString>> chooseOpenPath() override;

private:
    QPointer<QWidget> _window;
};

}  // namespace oskel
