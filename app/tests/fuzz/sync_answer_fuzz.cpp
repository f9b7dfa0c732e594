// Server answers to a listing, two board fetches and two saves, taken from the input, through the
// server-backed store: each operation gives a result or a clear failure, never a crash. A save the
// server calls stale is merged with the second fetch and sent again; the board that comes back keeps
// every card of the device's board and of the server's board unless a tombstone at least as new as
// that card removed it, and never an older version of a card than either side held; the losing
// version of every clash is among the store's conflicts or joined into the kept card.
//
// Input: slices separated by zero bytes: statuses (one byte per call), board_list, the first
// board_get, the first board_save, the second board_get, the second board_save.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "merge_clashes.hpp"
#include "sync/wendrel_oskel_store.hpp"
#include "wendrel/transport.hpp"

namespace {

using namespace oskel;

enum Slice { kStatuses, kListing, kFirstGet, kFirstSave, kSecondGet, kSecondSave, kSlices };

/// Answers each board function with its slice of the input: the n-th board_get and board_save
/// with the n-th slice for it (the last one again past it), each call with its status.
class InputTransport final : public WendrelTransport {
public:
    QList<QByteArray> slices;
    int calls = 0, gets = 0, saves = 0;

    int statusOf(int call) const {
        static constexpr int kCodes[] = {200, 200, 200, 200, 409, 500, 401, 204};
        const QByteArray& bytes = slices[kStatuses];
        return call < bytes.size() ? kCodes[static_cast<unsigned char>(bytes[call]) % 8] : 200;
    }
    QCoro::Task<WendrelResponse> send(QByteArray, QUrl url, std::optional<QByteArray>, std::optional<std::string>) override {
        const QString path = url.path();
        WendrelResponse response{statusOf(calls++), {}};
        if (path.endsWith(QLatin1String("board_home"))) response.body = R"({"id":"b1","revision":"r1"})";
        else if (path.endsWith(QLatin1String("board_list"))) response.body = slices[kListing];
        else if (path.endsWith(QLatin1String("board_get"))) response.body = slices[gets++ == 0 ? kFirstGet : kSecondGet];
        else if (path.endsWith(QLatin1String("board_save"))) response.body = slices[saves++ == 0 ? kFirstSave : kSecondSave];
        co_return response;
    }
};

template <class T>
void runQuietly(QCoro::Task<T> task, std::optional<T>& out) {
    QEventLoop loop;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T>& result, bool& finished, QEventLoop& l) -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(t));
        } catch (const WendrelException&) {
                } catch (const WendrelNetworkError&) {
        } catch (const std::exception&) {
                    // Refusals of the board reader and the state errors: clear failures.
        }
        finished = true;
        l.quit();
    }(std::move(task), out, done, loop);
    if (!done) loop.exec();
}

std::shared_ptr<WendrelOskelStore> storeOver(std::shared_ptr<WendrelTransport> transport) {
    auto client = std::make_shared<WendrelClient>(WendrelAddress(QUrl("http://127.0.0.1:1/"), "fuzz"), std::move(transport),
                                                  std::string("token"));
    return std::make_shared<WendrelOskelStore>(client, "devA", nullptr, [] { return std::int64_t{1}; });
}

OskelBoard deviceBoard() {
    BoardData data;
    data.id = "b1";
    data.title = "Device";
    for (int i = 0; i < 3; ++i) {
        CardData card;
        card.id = "c";
        card.id += std::to_string(i);
        card.m = 100 + i;
        card.by = "devA";
        card.title = "kept";
        data.nodes.set(card.id, OskelCard(card));
    }
    data.tomb.set("c9", 150);
    return OskelBoard(std::move(data));
}

/// Every card of `side` is on `saved`, at least as new, or removed by a tombstone at least as new.
void checkNothingLost(const OskelBoard& side, const OskelBoard& saved) {
    for (const auto& [id, card] : side->nodes) {
        if (const OskelCard* kept = saved->nodes.find(id)) {
            if ((*kept)->m < card->m) std::abort();
            continue;
        }
        const std::int64_t* removed = saved->tomb.find(id);
        if (!removed || *removed < card->m) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "sync_answer_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto transport = std::make_shared<InputTransport>();
    transport->slices = input.split('\0');
    while (transport->slices.size() < kSlices) transport->slices.push_back({});
    auto store = storeOver(transport);

    std::optional<std::vector<BoardSummary>> summaries;
    runQuietly(store->summaries(), summaries);
    std::optional<OskelBoard> loaded;
    runQuietly(store->load("b1"), loaded);
    const OskelBoard mine = deviceBoard();
    std::optional<OskelBoard> saved;
    runQuietly(store->save(mine), saved);
    if (saved) {
        checkNothingLost(mine, *saved);
        if (transport->gets > 1) {
            // The merge path ran: read the server's board as the store read it, with the same call's status.
            auto replay = std::make_shared<InputTransport>();
            replay->slices = transport->slices;
            replay->slices[kStatuses] = transport->slices[kStatuses].mid(transport->calls - 2, 1);
            replay->gets = 1;
            std::optional<OskelBoard> server;
            runQuietly(storeOver(replay)->load("b1"), server);
            if (!server) std::abort();
            checkNothingLost(*server, *saved);
            // The base of that merge is the board the first fetch read.
            std::vector<OskelCard> others;
            for (const CardConflict& conflict : store->takeConflicts()) others.push_back(conflict.other);
            fuzzing::checkClashesKept(mine, *server, loaded, *saved, others);
        }
    }
    store->takeConflicts();
    return 0;
}
