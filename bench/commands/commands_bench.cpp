// The command palette's search over 100 boards of 200 cards per keystroke, the explorer's tree rows over
// 1,000 boards, and the emoji picker's search over its whole table.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "controller/oskel_controller.hpp"
#include "ui/dialogs/command_palette.hpp"
#include "ui/dialogs/emoji_mark_picker.hpp"
#include "ui/dialogs/explorer.hpp"

namespace {

// Builds `count` boards of `cards` cards, even indices as notes and odd ones as three-item tasks.
// Card ids start again in each board while titles run on across boards: with 200 cards, board 3's
// card 5 has the id card_5 and the title "Card 605". A card id alone therefore doesn't identify a
// card in this data.
std::vector<oskel::OskelBoard> boards(int count, int cards) {
    std::vector<oskel::OskelBoard> out;
    for (int b = 0; b < count; ++b) {
        oskel::BoardData data;
        data.id = "board_" + std::to_string(b);
        data.title = "Board " + std::to_string(b);
        for (int c = 0; c < cards; ++c) {
            oskel::CardData card;
            card.id = "card_" + std::to_string(c);
            card.title = "Card " + std::to_string(b * cards + c);
            if (c % 2 == 0) {
                card.kind = oskel::CardKind::note;
                card.body = oskel::NoteBody::fromText("The first paragraph of a note about gardens and walls.\n\n"
                                                      "A second one, shorter, number " + std::to_string(c) + ".");
            } else {
                card.kind = oskel::CardKind::task;
                card.items = {{"Water the plants", false}, {"Paint the fence", true}, {"Call the plumber", false}};
            }
            const std::string key = card.id;  // taken first: the argument order is unspecified
            data.nodes.set(key, oskel::OskelCard(std::move(card)));
        }
        out.emplace_back(std::move(data));
    }
    return out;
}

// One keystroke: the hits and the excerpt of every hit, as the palette builds its rows. `warm`: a later keystroke,
// with the cards' texts already made; else the first keystroke after the boards arrived.
void paletteSearch(benchmark::State& state, const char* query, bool warm) {
    const std::vector<oskel::OskelBoard> loaded = boards(100, 200);
    // The open board is a copy of the first loaded one, so the search is handed that board twice,
    // once as open and once in the list.
    const std::optional<oskel::OskelBoard> open = loaded.front();
    oskel::SearchTextCache cache;
    // The warming search runs before the timed loop and with a different query, so the loop starts
    // with a filled cache but has not yet asked for `q`.
    if (warm) benchmark::DoNotOptimize(oskel::searchHits(open, loaded, QStringLiteral("x"), &cache));
    const QString q = QString::fromUtf8(query);
    std::size_t hits = 0;
    for (auto _ : state) {
        // A fresh cache for each iteration keeps the cold case cold, since one declared outside
        // the loop would be filled after the first pass. Within an iteration the search and the
        // excerpts share the same cache. The warm case also constructs this object but leaves it
        // empty.
        oskel::SearchTextCache cold;
        const std::vector<oskel::SearchHit> found = oskel::searchHits(open, loaded, q, warm ? &cache : &cold);
        for (const oskel::SearchHit& hit : found) benchmark::DoNotOptimize(oskel::hitExcerpt(hit.card, q, warm ? &cache : &cold));
        hits = found.size();
    }
    state.counters["hits"] = static_cast<double>(hits);
}
// This capture and the next differ only in the `warm` flag, so the gap between their times is the
// cost of starting with an empty cache.
BENCHMARK_CAPTURE(paletteSearch, firstKeyRare, "plumber 1", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paletteSearch, rare, "plumber 1", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paletteSearch, common, "gard", true)->Unit(benchmark::kMillisecond);

void explorerRows(benchmark::State& state) {
    std::vector<oskel::BoardSummary> summaries;
    std::set<std::string> expanded;
    summaries.push_back({"home", "Home", "owner", true, std::nullopt, 10});
    // Boards 1 to 10 hang under home and any later one under i / 10, so a parent is listed before
    // its children. Board 1 gets 11 to 19, board 10 gets 100 to 109.
    for (int i = 1; i < 1000; ++i) {
        // A tree ten wide at each level.
        const std::string parent = i <= 10 ? "home" : "b_" + std::to_string(i / 10);
        summaries.push_back({"b_" + std::to_string(i), "Board " + std::to_string(i), i % 7 == 0 ? "view" : "owner", false,
                             parent, 20});
    }
    // Every id goes into the expanded set, so the rows are asked for with the whole tree open.
    for (const auto& s : summaries) expanded.insert(s.id);
    for (auto _ : state) {
        // Board 500 sits four levels down, through b_50 and b_5 to home. One iteration makes both
        // calls, which differ only in the second argument, so the reported time is their sum.
        benchmark::DoNotOptimize(oskel::explorerRows(summaries, true, expanded, std::string("b_500")));
        benchmark::DoNotOptimize(oskel::explorerRows(summaries, false, expanded, std::string("b_500")));
    }
}
BENCHMARK(explorerRows)->Unit(benchmark::kMillisecond);

// A store of many boards in memory that answers at once; only what the explorer and the controller's start ask.
class ListingStore final : public oskel::OskelStore {
public:
    // Lays out the same tree as explorerRows above, but with every board owned. The list is filled
    // here once and not changed afterwards.
    explicit ListingStore(int count) {
        summaries_.push_back({"home", "Home", "owner", true, std::nullopt, 10});
        for (int i = 1; i < count; ++i) {
            const std::string parent = i <= 10 ? "home" : "b_" + std::to_string(i / 10);
            summaries_.push_back({"b_" + std::to_string(i), "Board " + std::to_string(i), "owner", false, parent, 20});
        }
    }
    QCoro::Task<std::string> home() override { co_return std::string("home"); }
    QCoro::Task<std::string> deviceId() override { co_return std::string("dev_bench"); }
    QCoro::Task<std::vector<oskel::OskelBoard>> list() override { co_return std::vector<oskel::OskelBoard>{}; }
    // Hands out a copy, so the caller can keep or change its list while the store's own stays
    // whole for the next opening.
    QCoro::Task<std::vector<oskel::BoardSummary>> summaries() override {
        std::vector<oskel::BoardSummary> copy = summaries_;
        co_return copy;
    }
    // Any id gives a newly created board, with no lookup in the summaries, so this never fails for
    // an unknown id.
    QCoro::Task<oskel::OskelBoard> load(std::string id) override {
        co_return oskel::OskelBoard::created(id, "Board", 1, "dev_bench");
    }
    // Returns the board as it came and keeps nothing; a later load does not see what was saved.
    QCoro::Task<oskel::OskelBoard> save(oskel::OskelBoard board) override { co_return board; }
    QCoro::Task<oskel::OskelBoard> create(std::string title, std::optional<std::string>) override {
        co_return oskel::OskelBoard::created("b_new", title, 1, "dev_bench");
    }
    QCoro::Task<void> deleteBoard(std::string) override { co_return; }
    QCoro::Task<void> reparent(std::string, std::optional<std::string>) override { co_return; }
    QCoro::Task<std::string> putBlob(oskel::Bytes, std::string, std::string, std::string) override {
        co_return std::string("a_bench");
    }
    QCoro::Task<std::optional<oskel::Bytes>> loadBlob(std::string) override { co_return std::nullopt; }
    QCoro::Task<std::string> copyBlobToBoard(std::string id) override { co_return id; }
    QCoro::Task<std::vector<oskel::BoardMember>> share(std::string, std::vector<oskel::BoardMember> m) override {
        co_return m;
    }
    QCoro::Task<std::string> exportText() override { co_return std::string(); }
    QCoro::Task<std::vector<std::string>> importText(std::string) override { co_return std::vector<std::string>{}; }
    std::vector<oskel::CardConflict> takeConflicts() override { return {}; }
    QCoro::Task<void> flush() override { co_return; }

private:
    std::vector<oskel::BoardSummary> summaries_;
};

// Opening the explorer over 1,000 boards until its tree is shown: the listing, the rows and their widgets.
void explorerOpen(benchmark::State& state) {
    // The store, controller and window are declared in this order so that the window is destroyed
    // first and the controller outlives any widget that points to it.
    auto store = std::make_shared<ListingStore>(1000);
    oskel::OskelController controller(store);
    bool started = false;
    // The lambda takes its references as parameters, not captures: a coroutine copies its
    // parameters into its frame, whereas captures live in the lambda object, which is gone at the
    // end of this statement. Both referenced locals outlive the wait loop that follows.
    [](oskel::OskelController& c, bool& done) -> QCoro::Task<void> {
        co_await c.initialize();
        done = true;
    }(controller, started);
    while (!started) QCoreApplication::processEvents();
    QWidget window;
    window.resize(1400, 900);
    for (auto _ : state) {
        auto* explorer = new oskel::BoardExplorer(&window, &controller, oskel::OskelTheme::light());
        while (explorer->loading()) QCoreApplication::processEvents();
        // One more round of events, still timed, handles what was posted while loading came to its
        // end.
        QCoreApplication::processEvents();
        // Teardown is kept out of the measured time. Each explorer is deleted here, as it would
        // otherwise stay a child of the window and pile up over the iterations.
        state.PauseTiming();
        delete explorer;
        // A plain processEvents call does not carry out deleteLater requests made at this level,
        // so they are sent explicitly; the null receiver means those of all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(explorerOpen)->Unit(benchmark::kMillisecond);

void emojiSearch(benchmark::State& state, const char* query) {
    // Called once before the loop so that any setup done by the first call is not timed.
    benchmark::DoNotOptimize(oskel::emojiCategories());
    const QString q = QString::fromUtf8(query);
    for (auto _ : state) benchmark::DoNotOptimize(oskel::emojiMatches(q));
}
BENCHMARK_CAPTURE(emojiSearch, hand, "hand")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(emojiSearch, oneLetter, "a")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so the variable has
    // to be set before that. Offscreen lets the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of argv, and the benchmark library now
    // reads its flags from the rest. The application must exist before the benchmarks run, since
    // explorerOpen creates widgets.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
