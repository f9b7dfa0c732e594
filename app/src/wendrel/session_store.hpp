#pragma once

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "wendrel/profile.hpp"
#include "wendrel/session_file_io.hpp"
#include "wendrel/token_sealing.hpp"

namespace oskel {

/// Keeps the application's one profile across restarts.
class WendrelSessionStore {
public:
    virtual ~WendrelSessionStore() = default;
    /// The saved profile, or none. Never raises: what cannot be read gives none.
    virtual QCoro::Task<std::optional<WendrelProfile>> load() = 0;
    /// Replaces the saved profile. True when all of it was kept; false when its token could not
    /// be sealed and was left out (the user signs in again at the next start). Raises the
    /// failures of the file.
    virtual QCoro::Task<bool> save(WendrelProfile profile) = 0;
    /// Removes the saved profile. Raises the failures of the file.
    virtual QCoro::Task<void> clear() = 0;
};

/// The store over the session file, its token sealed under the per-user key.
class LocalWendrelSessionStore final : public WendrelSessionStore {
public:
    LocalWendrelSessionStore(std::shared_ptr<NativeSessionFile> file, std::shared_ptr<TokenSealer> sealer)
        : _file(std::move(file)), _sealer(std::move(sealer)) {}

    /// The store over the session file in the data folder and the desktop's secret store.
    static QCoro::Task<std::shared_ptr<LocalWendrelSessionStore>> open();

    /// A file that exists but is no session file is moved aside and gives none; a token kept in
    /// plain text is written back sealed (when a secret store answers).
    QCoro::Task<std::optional<WendrelProfile>> load() override;
    QCoro::Task<bool> save(WendrelProfile profile) override;
    QCoro::Task<void> clear() override;

private:
    std::shared_ptr<NativeSessionFile> _file;
    std::shared_ptr<TokenSealer> _sealer;
};

}  // namespace oskel
