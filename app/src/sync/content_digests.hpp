#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include <QFuture>
#include <qcoro/qcorotask.h>

#include <hollet_store/address/address.hpp>

#include "model/board.hpp"

namespace oskel {

/// The SHA-256 of the canonical encoding of the last few boards compared, by the board itself:
/// a board never changes, so its digest is made once. Equal digests are equal encodings.
class ContentDigests {
public:
    explicit ContentDigests(std::size_t kept = 32) : _kept(kept) {}

    /// The digest of the board's canonical encoding, made on the thread pool unless held.
    QCoro::Task<hollet::Address> of(OskelBoard board);
    /// Whether the two boards have the same canonical encoding; those not held are encoded side by
    /// side on the thread pool.
    QCoro::Task<bool> same(OskelBoard a, OskelBoard b);
    /// Starts making the board's digest on the thread pool, so that a later of() or same() finds it
    /// made or on its way. At most `kept` are on their way; the oldest is let go of first.
    void start(OskelBoard board);
    /// Keeps a digest made elsewhere: the SHA-256 of exactly the board's canonical encoding.
    void learn(OskelBoard board, const hollet::Address& digest) { _keep(std::move(board), digest); }

    /// The digest, made here.
    static hollet::Address digest(const OskelBoard& board);
    /// Whether the two boards' stored forms are the same without encoding them: every field equal
    /// and the very same cards and connectors under the same keys. False says nothing.
    static bool sameParts(const OskelBoard& a, const OskelBoard& b);
    std::size_t size() const noexcept { return _held.size(); }

private:
    std::optional<hollet::Address> _find(const OskelBoard& board) const;
    /// The digest on its way for the board, taken out of those on their way; none when none is.
    std::optional<QFuture<hollet::Address>> _takeStarted(const OskelBoard& board);
    /// The digest held, on its way, or started here.
    QFuture<hollet::Address> _making(const OskelBoard& board);
    void _keep(OskelBoard board, const hollet::Address& digest);
    /// Gives `to` the digest held or on its way for `from`, when there is one.
    void _share(const OskelBoard& from, const OskelBoard& to);

    std::size_t _kept;
    /// The most recently made last.
    std::deque<std::pair<OskelBoard, hollet::Address>> _held;
    /// Started and not yet asked for, the most recently started last.
    std::deque<std::pair<OskelBoard, QFuture<hollet::Address>>> _started;
};

} // namespace oskel
