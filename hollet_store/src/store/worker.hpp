#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace hollet::detail {

/// The pool for work nothing waits on at once (manifest bytes made ahead, subtrees indexed ahead,
/// values let go of): its own queue, so that the work a caller waits for never queues behind it.
QThreadPool& backgroundPool();

/// Runs f on the pool; the future carries its result or its exception. f must own what it reads.
template <class F> auto runOn(QThreadPool& pool, F f) -> QFuture<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    pool.start([promise, f = std::move(f)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
            } else {
                promise->addResult(f());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace hollet::detail
