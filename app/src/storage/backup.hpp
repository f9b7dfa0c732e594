#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include "storage/oskel_store.hpp"

namespace oskel {

inline constexpr std::string_view kBackupFormat = "oskel-backup";
/// The root entry naming the id of the backup's home board (text). Written by every export, read
/// when present; a backup without it has its Home guessed.
inline constexpr const char* kBackupHomeKey = "home";

/// The largest backup file that is opened: past it the file is refused before it is read.
inline constexpr std::uint64_t kBackupFileByteCeiling = std::uint64_t{1} << 30;

/// The backup file type offered by both dialogs.
struct BackupFileType {
    static constexpr const char* label = "Oskel saved copy";
    static constexpr const char* extension = "vlto";
    static constexpr const char* typeIdentifier = "public.data";
};

enum class SaveOutcome { cancelled, written };
/// "SaveOutcome." and the value's name.
std::string toString(SaveOutcome outcome);

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::cancelled;
    std::optional<QString> path;
};

/// The system's file dialogs, as the backup commands need them.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    /// The path the user chose to save to, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) = 0;
    /// The file the user chose to open, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseOpenPath() = 0;
};

/// "oskel-", the local date as yyyy-mm-dd, ".vlto".
QString suggestedBackupName(const QDateTime& localTime);
/// Asks for a path and writes the text there as UTF-8.
QCoro::Task<SaveResult> saveBackupThroughDialog(FileDialogs& dialogs, std::string text,
                                                QDateTime localNow = QDateTime::currentDateTime());
/// Asks for a file and gives its text, or none when cancelled; a file over the backup ceiling is
/// refused.
QCoro::Task<std::optional<std::string>> openBackupThroughDialog(FileDialogs& dialogs);

/// The bytes of the file at the trimmed path, or none when there is none. A file over the media
/// ceiling is refused before it is read.
std::optional<Bytes> readMediaFile(const QString& path);
/// The media type by the name's ending.
std::string mimeOf(std::string_view name);

/// A saved copy holding this one board as it stands (its pictures stay in the store), for when the
/// store cannot take it.
std::string boardBackupText(const OskelBoard& board, std::int64_t microsecondsSinceEpoch);

/// The backup text with `board` in place of the stored board of the same id (put first when the
/// backup has none), so that a copy holds what the open board shows though the store could not save it.
std::string backupWithBoard(const std::string& text, const OskelBoard& board);

/// What a failed restore says: a text that is not a saved copy is said to be none, with where the
/// reading stopped (the reader's or the format's own message kept) and that nothing was restored;
/// any other failure after "That copy could not be read: ".
std::string restoreFailureText(const std::exception& error);
/// What opening an empty file as a saved copy says.
inline constexpr const char* kEmptyBackupMessage =
    "This file is empty, so it is not a readable saved copy. Nothing was restored from it.";

/// The backup timestamp form: milliseconds always, microseconds only when not 0, UTC.
std::string backupTimestamp(std::int64_t microsecondsSinceEpoch);

} // namespace oskel
