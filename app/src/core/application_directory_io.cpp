/*
 * Works out where the application's data folder lies: the candidate folders of the process are
 * gathered, then the data folder's name is joined to the first non-empty one.
 */
#include "core/application_directory_io.hpp"

#include <QDir>
#include <QStandardPaths>

namespace oskel {

DataFolderBases currentDataFolderBases() {
    // An unset variable yields an empty string, so without APPDATA and LOCALAPPDATA the choice
    // falls to the generic data location.
    return DataFolderBases{
        qEnvironmentVariable("APPDATA"),
        qEnvironmentVariable("LOCALAPPDATA"),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
        QDir::tempPath(),
    };
}

QString dataDirectoryIn(const DataFolderBases& bases) {
    // The temporary folder is emptied on restart, so every per-user folder comes first.
    for (const QString* base : {&bases.appData, &bases.localAppData, &bases.userData, &bases.temporary}) {
        if (!base->isEmpty()) return QDir(*base).filePath(QString::fromLatin1(kDataFolderName));
    }
    return QDir(QDir::tempPath()).filePath(QString::fromLatin1(kDataFolderName));
}

QCoro::Task<QString> applicationDataDirectory() {
    QString folder = dataDirectoryIn(currentDataFolderBases());
    co_return folder;
}

} // namespace oskel
