#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace oskel {

/// The folders the data folder may sit in, in the order they are tried; an empty one is passed over.
struct DataFolderBases {
    QString appData;      ///< APPDATA
    QString localAppData; ///< LOCALAPPDATA
    QString userData;     ///< the platform's per-user application data folder (the XDG data home on Linux)
    QString temporary;    ///< the system's temporary folder, the last resort
};

/// The name of the data folder inside its base.
inline constexpr const char* kDataFolderName = "Oskel";

/// The bases of this process: its environment, the platform's user data folder and the temporary folder.
DataFolderBases currentDataFolderBases();

/// "Oskel" inside the first non-empty base.
QString dataDirectoryIn(const DataFolderBases& bases);

/// The data folder, where the object store's folder and the session file live. Nothing is created.
QCoro::Task<QString> applicationDataDirectory();

} // namespace oskel
