// Server answers to a listing, a board fetch and a save, taken from the input, through the
// server-backed store: each operation gives a result or a clear failure, never a crash, and a
// saved board keeps every card of the device's board unless the answer's board removed it later.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "storage/wendrel_oskel_store.hpp"
#include "wendrel/transport.hpp"

namespace {

using namespace oskel;

/// Answers each board function with its slice of the input, board_home with a fixed reply.
class InputTransport final : public WendrelTransport {
public:
    QByteArray listing, fetch, saving;
    QCoro::Task<WendrelResponse> send(QByteArray, QUrl url, std::optional<QByteArray>, std::optional<std::string>) override {
        const QString path = url.path();
        WendrelResponse response{200, {}};
        if (path.endsWith(QLatin1String("board_home"))) response.body = R"({"id":"b1","revision":"r1"})";
        else if (path.endsWith(QLatin1String("board_list"))) response.body = listing;
        else if (path.endsWith(QLatin1String("board_get"))) response.body = fetch;
        else if (path.endsWith(QLatin1String("board_save"))) response.body = saving;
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
    return OskelBoard(std::move(data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "sync_answer_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

    // Three answers, separated by zero bytes.
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> parts = input.split('\0');
    auto transport = std::make_shared<InputTransport>();
    transport->listing = parts.value(0);
    transport->fetch = parts.value(1);
    transport->saving = parts.value(2);
    auto client = std::make_shared<WendrelClient>(WendrelAddress(QUrl("http://127.0.0.1:1/"), "fuzz"), transport,
                                                  std::string("token"));
    auto store = std::make_shared<WendrelOskelStore>(client, "devA", nullptr, [] { return std::int64_t{1}; });

    std::optional<std::vector<BoardSummary>> summaries;
    runQuietly(store->summaries(), summaries);
    std::optional<OskelBoard> loaded;
    runQuietly(store->load("b1"), loaded);
    const OskelBoard mine = deviceBoard();
    std::optional<OskelBoard> saved;
    runQuietly(store->save(mine), saved);
    if (saved) {
        for (const auto& [id, card] : mine->nodes) {
            if ((*saved)->nodes.contains(id)) continue;
            const std::int64_t* removed = (*saved)->tomb.find(id);
            // A card leaves the saved board only through a removal newer than it.
            if (!removed || *removed < card->m) std::abort();
        }
    }
    store->takeConflicts();
    return 0;
}
