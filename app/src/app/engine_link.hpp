#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ui/screen/board_screen.hpp"

namespace oskel {

class SyncedOskelStore;

/// The screen's view of the sync engine: whether boards are on a server, each board's sync status, and
/// which boards the user may only look at (the roles "view" and "comment" the engine recorded).
class EngineLink final : public SyncLink {
public:
    explicit EngineLink(std::weak_ptr<SyncedOskelStore> sync) : _sync(std::move(sync)) {}
    bool serverAttached() const override;
    std::optional<std::string> boardStatus(const std::string& boardId) const override;
    bool readOnly(const std::string& boardId) const override;
    bool held(const std::string& boardId) const override;
    QCoro::Task<void> keepHeld(std::string boardId, bool onAccount) override;

private:
    std::weak_ptr<SyncedOskelStore> _sync;
};

} // namespace oskel
