/*
 * Answers whether boards encode alike while hashing as seldom as it can. same() tries the cheapest
 * proof first: identity, then equal parts, then digests. A digest is looked for in _held, then in
 * _started, and only then is a new job run; once awaited, it goes into _held. Both lists drop
 * their oldest entries beyond _kept. They have no lock, so calls must stay on one thread; a pool
 * job touches only its own copy of the board.
 */
#include "sync/content_digests.hpp"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <hollet_store/cbor/canonical_cbor.hpp>

namespace oskel {

hollet::Address ContentDigests::digest(const OskelBoard& board) {
    return hollet::Address::sha256Of(hollet::encodeCanonicalCbor(board.toVelto()));
}

bool ContentDigests::sameParts(const OskelBoard& a, const OskelBoard& b) {
    const BoardData& x = *a;
    const BoardData& y = *b;
    // The sizes of nodes and edges must match here, because the std::equal calls below read as
    // many entries from y as x has.
    if (x.id != y.id || x.v != y.v || x.title != y.title || x.titleM != y.titleM || x.layout != y.layout ||
        x.layoutM != y.layoutM || x.by != y.by || x.updatedAt != y.updatedAt || x.members != y.members ||
        x.nodes.size() != y.nodes.size() || x.edges.size() != y.edges.size() ||
        !std::equal(x.tomb.begin(), x.tomb.end(), y.tomb.begin(), y.tomb.end())) {
        return false;
    }
    const auto same = [](const auto& p, const auto& q) { return p.first == q.first && p.second.sameAs(q.second); };
    return std::equal(x.nodes.begin(), x.nodes.end(), y.nodes.begin(), same) &&
           std::equal(x.edges.begin(), x.edges.end(), y.edges.begin(), same);
}

// same() calls this in both directions, so whichever board has a digest lends it to the other.
void ContentDigests::_share(const OskelBoard& from, const OskelBoard& to) {
    if (_find(to)) return;
    if (const std::optional<hollet::Address> held = _find(from)) {
        _keep(to, *held);
        return;
    }
    for (const auto& [started, future] : _started) {
        if (!started.sameAs(from)) continue;
        // The same job's answer, for either board.
        const QFuture<hollet::Address> shared = future;
        _started.emplace_back(to, shared);
        while (_started.size() > _kept) _started.pop_front();
        // The loop must end here: adding to a deque invalidates the iterators it walks with.
        return;
    }
}

std::optional<hollet::Address> ContentDigests::_find(const OskelBoard& board) const {
    for (const auto& [held, digest] : _held) {
        if (held.sameAs(board)) return digest;
    }
    return std::nullopt;
}

void ContentDigests::_keep(OskelBoard board, const hollet::Address& digest) {
    // Two calls may await the same board at once; the second to finish finds it held and adds
    // nothing, so one board does not fill two places.
    if (_find(board)) return;
    _held.emplace_back(std::move(board), digest);
    while (_held.size() > _kept) _held.pop_front();
}

std::optional<QFuture<hollet::Address>> ContentDigests::_takeStarted(const OskelBoard& board) {
    for (auto at = _started.begin(); at != _started.end(); ++at) {
        if (!at->first.sameAs(board)) continue;
        // Copied out first, as erase destroys the entry's own future.
        QFuture<hollet::Address> future = at->second;
        _started.erase(at);
        return future;
    }
    return std::nullopt;
}

QFuture<hollet::Address> ContentDigests::_making(const OskelBoard& board) {
    if (std::optional<QFuture<hollet::Address>> started = _takeStarted(board)) return *started;
    return QtConcurrent::run([board] { return digest(board); });
}

void ContentDigests::start(OskelBoard board) {
    if (_find(board)) return;
    for (const auto& [started, future] : _started) {
        if (started.sameAs(board)) return;
    }
    // The job captures its copy of the board here, before the next line moves the board away.
    QFuture<hollet::Address> future = QtConcurrent::run([board] { return digest(board); });
    _started.emplace_back(std::move(board), std::move(future));
    while (_started.size() > _kept) _started.pop_front();
}

QCoro::Task<hollet::Address> ContentDigests::of(OskelBoard board) {
    if (const std::optional<hollet::Address> held = _find(board)) co_return *held;
    const QFuture<hollet::Address> made = _making(board);
    const hollet::Address result = co_await made;
    _keep(board, result);
    co_return result;
}

QCoro::Task<bool> ContentDigests::same(OskelBoard a, OskelBoard b) {
    if (a.sameAs(b)) co_return true;
    if (sameParts(a, b)) {
        _share(a, b);
        _share(b, a);
        co_return true;
    }
    std::optional<hollet::Address> first = _find(a);
    std::optional<hollet::Address> second = _find(b);
    // Both started before either is awaited.
    std::optional<QFuture<hollet::Address>> making;
    if (!first) making = _making(a);
    if (!second) {
        const QFuture<hollet::Address> made = _making(b);
        // b is awaited first, but a's job, when one is needed, is already on the pool, so the two
        // still overlap.
        second = co_await made;
        _keep(b, *second);
    }
    if (making) {
        const QFuture<hollet::Address> made = *making;
        first = co_await made;
        _keep(a, *first);
    }
    co_return *first == *second;
}

} // namespace oskel
