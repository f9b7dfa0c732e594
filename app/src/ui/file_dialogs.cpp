/*
 * Wraps Qt's blocking file dialogs as coroutines that finish without suspending; a cancelled
 * dialog gives an empty path, which becomes nullopt.
 */
#include "ui/file_dialogs.hpp"

#include <QFileDialog>

namespace oskel {

namespace {

QString filter() {
    // A label "Notes" with the extension "abc" would give "Notes (*.abc)", the form Qt expects.
    return QStringLiteral("%1 (*.%2)").arg(QString::fromUtf8(BackupFileType::label),
                                           QString::fromLatin1(BackupFileType::extension));
}

}  // namespace

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseSavePath(QString suggestedName) {
    const QString path = QFileDialog::getSaveFileName(_window, QString(), suggestedName, filter());
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseOpenPath() {
    const QString path = QFileDialog::getOpenFileName(_window, QString(), QString(), filter());
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

}  // namespace oskel
