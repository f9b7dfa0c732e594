#pragma once

#include <memory>

#include <QCoroTask>

#include "core/completion.hpp"

namespace oskel {

/// One turn on a serial chain; the next turn begins once this one is released (destroyed).
class SerialTurn {
public:
    SerialTurn() = default;
    explicit SerialTurn(std::shared_ptr<Completion> mine) : _mine(std::move(mine)) {}
    SerialTurn(SerialTurn&& other) noexcept : _mine(std::move(other._mine)) { other._mine.reset(); }
    SerialTurn& operator=(SerialTurn&& other) noexcept;
    SerialTurn(const SerialTurn&) = delete;
    SerialTurn& operator=(const SerialTurn&) = delete;
    ~SerialTurn() { release(); }
    void release();

private:
    std::shared_ptr<Completion> _mine;
};

/// Runs actions strictly one at a time in the order they asked for their turn: each turn waits
/// for everything queued before it, whatever its outcome. A failure belongs to its own action.
class SerialChain {
public:
    /// Completes when every turn asked for before it has been released.
    QCoro::Task<SerialTurn> turn();
    /// Completes when every turn asked for so far has been released.
    QCoro::Task<void> drain();

private:
    std::shared_ptr<Completion> _tail;
};

}  // namespace oskel
