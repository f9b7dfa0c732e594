/*
 * Keeps the session's bytes under one path and two sibling names, without looking at what they
 * contain. Reading and setting aside find their file through the same search, so the file moved
 * away is the one a read would have used. Writing goes through a durable replacement, and removal
 * covers all three names.
 */
#include "wendrel/session_file_io.hpp"

#include <QFile>
#include <hollet_store/backing_store/replaced_file.hpp>

#include "core/application_directory_io.hpp"
#include "wendrel/session_file_contract.hpp"

namespace oskel {

namespace detail {

std::optional<QString> IoSessionFile::firstPresent() const {
    // The order is the precedence: ".next" is used only when neither the file itself nor
    // ".previous" exists.
    for (const QString& candidate : {_path, hollet::previousFilePath(_path), hollet::nextFilePath(_path)}) {
        if (QFile::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<hollet::Bytes> IoSessionFile::read() {
    // Only existence decides: a damaged file is read as it is and the others are not tried.
    const std::optional<QString> present = firstPresent();
    if (!present) return std::nullopt;
    return hollet::readFileIfExists(*present);
}

void IoSessionFile::write(hollet::ByteView bytes) { hollet::replaceFileDurably(_path, bytes, _afterStep); }

void IoSessionFile::remove() {
    // The siblings have to go too: a ".previous" left behind would be found by the next `read` and
    // bring the removed session back.
    hollet::removeFileIfExists(_path);
    hollet::removeFileIfExists(hollet::nextFilePath(_path));
    hollet::removeFileIfExists(hollet::previousFilePath(_path));
}

void IoSessionFile::setAside() {
    if (const std::optional<QString> present = firstPresent()) hollet::moveFileAside(*present);
}

}  // namespace detail

QString sessionFilePathIn(const QString& dataDirectory) {
    return dataDirectory + QLatin1Char('/') + QLatin1String(kSessionFileName);
}

QCoro::Task<std::shared_ptr<NativeSessionFile>> openNativeSessionFile() {
    auto finding = applicationDataDirectory();
    const QString directory = co_await std::move(finding);
    std::shared_ptr<NativeSessionFile> file = std::make_shared<detail::IoSessionFile>(sessionFilePathIn(directory));
    co_return file;
}

}  // namespace oskel
