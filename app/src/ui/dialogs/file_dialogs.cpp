/*
 * Asks for the path of a backup file through Qt's static file dialogs and gives it to a coroutine
 * caller. Both choices share one name filter and one start folder, and a cancelled dialog, which
 * Qt reports as an empty string, becomes nullopt.
 */
#include "ui/dialogs/file_dialogs.hpp"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace oskel {

namespace {

QString filter() {
    return QStringLiteral("%1 (*.%2)").arg(QString::fromUtf8(BackupFileType::label),
                                           QString::fromLatin1(BackupFileType::extension));
}

// Without a platform dialog Qt's own starts in the working folder; start where the user keeps documents.
QString startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists()) return documents;
    return QDir::homePath();
}

}  // namespace

// The dialog runs its own event loop inside the call, so the path is known before the first
// co_return.
QCoro::Task<std::optional<QString>> QtFileDialogs::chooseSavePath(QString suggestedName) {
    const QString path = QFileDialog::getSaveFileName(_window, QString(), QDir(startFolder()).filePath(suggestedName), filter());
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseOpenPath() {
    const QString path = QFileDialog::getOpenFileName(_window, QString(), startFolder(), filter());
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

}  // namespace oskel
