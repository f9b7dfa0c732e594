/*
 * Finds the HTTP, sign-in and keychain module and hands out its table of calls. The first request
 * for the table or for the error text runs the search, and its outcome, good or bad, is kept until
 * the process ends, so a failed load is not tried again. Asking whether the module is loaded
 * starts no search.
 */
#include "wendrel/wendrel_io_module.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace oskel {

namespace {

QLibrary& library() {
    static QLibrary module;
    return module;
}

struct Loaded {
    const WendrelIoCalls* calls = nullptr;
    QString error;
};

// Beside the program first, then where the build put it.
Loaded load() {
    QStringList places;
    if (QCoreApplication::instance()) places << QCoreApplication::applicationDirPath();
    places << QStringLiteral(OSKEL_WENDREL_IO_DIR);
    Loaded loaded;
    loaded.error = QStringLiteral("%1 was not found").arg(QStringLiteral(OSKEL_WENDREL_IO_FILE));
    for (const QString& place : places) {
        const QString path = place + QLatin1Char('/') + QStringLiteral(OSKEL_WENDREL_IO_FILE);
        // A missing file leaves the earlier error in place, so a load failure beside the program
        // is still reported when the build's folder has no module.
        if (!QFileInfo::exists(path)) continue;
        library().setFileName(path);
        if (!library().load()) {
            loaded.error = library().errorString();
            continue;
        }
        using Entry = const WendrelIoCalls* (*)();
        const auto entry = reinterpret_cast<Entry>(library().resolve(kWendrelIoEntry));
        const WendrelIoCalls* calls = entry ? entry() : nullptr;
        // The version is compared before any function pointer is used.
        if (calls && calls->version == kWendrelIoVersion) {
            loaded.calls = calls;
            loaded.error.clear();
            return loaded;
        }
        loaded.error = QStringLiteral("%1 is of another build").arg(path);
    }
    return loaded;
}

const Loaded& loadedModule() {
    static const Loaded loaded = load();
    return loaded;
}

}  // namespace

const WendrelIoCalls* wendrelIo() { return loadedModule().calls; }

QString wendrelIoLoadError() { return loadedModule().error; }

bool wendrelIoLoaded() { return library().isLoaded(); }

}  // namespace oskel
