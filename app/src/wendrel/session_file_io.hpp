#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <hollet_store/value/value.hpp>
#include <qcoro/qcorotask.h>

namespace oskel {

/// The one file that holds the session, replaced so that a crash keeps the last good copy.
class NativeSessionFile {
public:
    virtual ~NativeSessionFile() = default;
    /// The bytes of the first of the file, its ".previous" and its ".next" that exists; none
    /// when none exists. Raises hollet::FileSystemError when reading fails.
    virtual std::optional<hollet::Bytes> read() = 0;
    /// Replaces the content. Raises hollet::FileSystemError.
    virtual void write(hollet::ByteView bytes) = 0;
    /// Removes the file and its siblings. Raises hollet::FileSystemError.
    virtual void remove() = 0;
    /// Moves the file that `read` reads to a free name beside it, so that the next write
    /// cannot overwrite what could not be read. Raises hollet::FileSystemError.
    virtual void setAside() = 0;
};

namespace detail {

/// The session file at one path, with the path + ".next" and path + ".previous" siblings.
class IoSessionFile final : public NativeSessionFile {
public:
    /// `afterStep` runs after each step of a write (see hollet::replaceFileDurably).
    explicit IoSessionFile(QString path, std::function<void(int)> afterStep = {})
        : _path(std::move(path)), _afterStep(std::move(afterStep)) {}

    const QString& path() const noexcept { return _path; }
    std::optional<hollet::Bytes> read() override;
    void write(hollet::ByteView bytes) override;
    void remove() override;
    void setAside() override;

private:
    std::optional<QString> firstPresent() const;

    QString _path;
    std::function<void(int)> _afterStep;
};

}  // namespace detail

/// The path of the session file in a data folder.
QString sessionFilePathIn(const QString& dataDirectory);

/// The session file in the application's data folder.
QCoro::Task<std::shared_ptr<NativeSessionFile>> openNativeSessionFile();

}  // namespace oskel
