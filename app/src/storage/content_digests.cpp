#include "storage/content_digests.hpp"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <hollet_store/cbor/canonical_cbor.hpp>

namespace oskel {

hollet::Address ContentDigests::digest(const OskelBoard& board) {
    return hollet::Address::sha256Of(hollet::encodeCanonicalCbor(board.toVelto()));
}

std::optional<hollet::Address> ContentDigests::_find(const OskelBoard& board) const {
    for (const auto& [held, digest] : _held) {
        if (held.sameAs(board)) return digest;
    }
    return std::nullopt;
}

void ContentDigests::_keep(OskelBoard board, const hollet::Address& digest) {
    if (_find(board)) return;
    _held.emplace_back(std::move(board), digest);
    while (_held.size() > _kept) _held.pop_front();
}

std::optional<QFuture<hollet::Address>> ContentDigests::_takeStarted(const OskelBoard& board) {
    for (auto at = _started.begin(); at != _started.end(); ++at) {
        if (!at->first.sameAs(board)) continue;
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
    std::optional<hollet::Address> first = _find(a);
    std::optional<hollet::Address> second = _find(b);
    // Both started before either is awaited.
    std::optional<QFuture<hollet::Address>> making;
    if (!first) making = _making(a);
    if (!second) {
        const QFuture<hollet::Address> made = _making(b);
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
