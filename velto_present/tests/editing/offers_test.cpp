// Edit offers: the job over the real edit program (in one case the offers question is answered
// by a counting stand-in), the reply read into EditOffers, admits, and the background worker.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <sched.h>

#include <QThreadPool>
#include <QtConcurrent>

#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/offers_worker.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

DocumentSelection caret(std::int64_t offset) {
    const DocumentPosition p{{"content", 0}, "content", 0, offset};
    return {p, p};
}

const Value& hello() {
    static const Value doc = paragraphs({{"a", "Hello"}});
    return doc;
}

// The real program, with the offers question answered by a fixed map and counted.
struct OffersStandIn {
    Value answer;
    int offersAsked = 0;
    Value operator()(const Value& request) {
        if (request.items()[0].asText() == "offers") {
            ++offersAsked;
            return programs::toNative(answer);
        }
        return detail::editProgram(request);
    }
};

TEST(OffersJob, CandidatesAreTriedAgainstTheSameDocument) {
    const EditContext context = editContext(std::nullopt, proseLect());
    const Value insert = command("insert-text", {{"at", caret(5).anchor.node()}, {"text", pn::text("!")}});
    const Value message = offersMessage(hello(), caret(5), context,
                                        {{command("none", {})}, {insert}, {insert, insert}, {insert, command("none", {})}});
    ASSERT_EQ(message.items().size(), 4u);
    EXPECT_EQ(&message.items()[2].items(), &context.native.items());  // the program form, as recorded
    OffersStandIn program{Node::map({{"level", integer(0)}})};
    const Value reply = detail::offersJobWith(std::ref(program), message);
    EXPECT_EQ(program.offersAsked, 1);
    const auto offers = offersOf(reply);
    ASSERT_TRUE(offers.has_value()) << (reply.items()[2].isText() ? reply.items()[2].asText() : "");
    EXPECT_EQ(offers->candidates, (std::vector<bool>{false, true, true, false}));
    EXPECT_TRUE(reply.items()[2].isNull());
}

TEST(OffersJob, TheRealProgramAnswersTheOffersQuestion) {
    const EditContext context = editContext(std::nullopt, proseLect());
    const Value insert = command("insert-text", {{"at", caret(5).anchor.node()}, {"text", pn::text("!")}});
    const Value message = offersMessage(hello(), caret(5), context, {{command("none", {})}, {insert}});
    const Value reply = offersJob(message);
    const auto offers = offersOf(reply);
    ASSERT_TRUE(offers.has_value()) << (reply.items()[2].isText() ? reply.items()[2].asText() : "");
    EXPECT_TRUE(offers->commands.count("insert-text")) << "typing is offered at a caret in a paragraph";
    EXPECT_TRUE(offers->blocks.count("paragraph"));
    EXPECT_EQ(offers->candidates, (std::vector<bool>{false, true}));
}

TEST(OffersJob, ARejectedSelectionFailsTheWholeJob) {
    const EditContext context = editContext(std::nullopt, proseLect());
    Value message = offersMessage(hello(), caret(0), context, {{command("none", {})}});
    message.mutableItems()[1] = pn::seq({});
    const Value reply = offersJob(message);
    EXPECT_TRUE(reply.items()[0].isNull());
    EXPECT_TRUE(reply.items()[1].items().empty());
    ASSERT_TRUE(reply.items()[2].isText());
    EXPECT_FALSE(reply.items()[2].asText().empty());
    EXPECT_FALSE(offersOf(reply).has_value());
}

TEST(OffersJob, TheBackgroundWorkerAnswersAsTheJobDoes) {
    const EditContext context = editContext(std::nullopt, proseLect());
    Value message = offersMessage(hello(), caret(0), context, {{command("none", {})}});
    message.mutableItems()[1] = pn::seq({});
    QFuture<Value> future = offersInBackground(message);
    future.waitForFinished();
    EXPECT_TRUE(programs::deepEqual(future.result(), offersJob(message)));
}

TEST(OffersJob, TheViewsWorkerIsOneThreadOfTheIdleClass) {
    // The idle class runs a job only while no ordinary thread wants the core: on one core a key's
    // frame never waits behind it, and the job still runs once the interface thread waits.
    QThreadPool& worker = detail::offersWorker();
    EXPECT_EQ(worker.maxThreadCount(), 1);
    const int policy = QtConcurrent::run(&worker, [] { return sched_getscheduler(0); }).result();
    EXPECT_EQ(policy, SCHED_IDLE);
}

// Every list reachable from a value, by identity.
void listsOf(const Value& value, std::set<const void*>& out) {
    if (!value.isList() || !out.insert(value.identity()).second) return;
    for (const Value& item : value.items()) listsOf(item, out);
}

TEST(OffersJob, TheWorkersCopyEqualsAFreshCopyWhateverContextsCameBefore) {
    // Contexts seen again and again (prepared per lect) and new ones (each with its own fresh
    // ids), more of them than are kept.
    const std::vector<EditContext> prepared{editContext(std::nullopt, proseLect()), editContext(std::nullopt, std::nullopt)};
    const Value texts[] = {hello(), paragraphs({{"a", "Hi"}, {"b", "there"}}), paragraphs({{"c", ""}})};
    std::mt19937 random(98);
    std::map<const void*, const void*> copyOf;  // a context's copy, while it is among the last few
    std::vector<const void*> recent;
    for (int step = 0; step < 200; ++step) {
        const std::size_t which = random() % (prepared.size() + 2);
        std::string id = "f";
        id += std::to_string(step);
        const EditContext context =
            which < prepared.size() ? prepared[which] : editContext(std::vector<std::string>{id}, proseLect());
        const Value message = offersMessage(texts[random() % 3], caret(static_cast<std::int64_t>(random() % 2)), context,
                                            {{command("none", {})}});
        const Value copy = detail::workerCopy(message);
        const std::string at = "step " + std::to_string(step);
        const Value fresh = detail::deepCopy(message);
        ASSERT_TRUE(programs::deepEqual(copy, fresh)) << at;
        // It shares with the message only what a fresh copy shares (the frozen nodes, which
        // nothing changes).
        std::set<const void*> theirs;
        std::set<const void*> ours;
        std::set<const void*> freshOnes;
        listsOf(message, theirs);
        listsOf(copy, ours);
        listsOf(fresh, freshOnes);
        for (const void* list : ours) {
            if (theirs.count(list)) {
                ASSERT_EQ(freshOnes.count(list), 1u) << at << ": the copy shares a list";
            }
        }
        // The same context seen lately comes with the same copy.
        const void* seen = context.native.identity();
        const void* made = copy.items()[2].identity();
        const auto last = std::find(recent.begin(), recent.end(), seen);
        if (last != recent.end()) {
            EXPECT_EQ(copyOf[seen], made) << at;
            recent.erase(last);
        }
        recent.insert(recent.begin(), seen);
        copyOf[seen] = made;
        if (recent.size() > detail::kKeptContexts) recent.pop_back();
        if (step % 20 == 0) {
            EXPECT_TRUE(programs::deepEqual(offersJob(copy), offersJob(fresh))) << at;
        }
    }
}

TEST(OffersOf, ReadsTheAnswer) {
    const Value answer = Node::map({
        {"at", pn::null()},
        {"blocks", pn::seq({symbol("paragraph"), symbol("quotation"), pn::text("no symbol")})},
        {"level", integer(2)},
        {"levels", pn::seq({integer(0), integer(3), integer(1), pn::text("x")})},
        {"commands", pn::seq({pn::text("insert-text"), pn::text("merge-blocks next"), pn::text("insert-text"), integer(1)})},
        {"properties", pn::seq({
            Node::map({{"property", symbol("slant")}, {"values", pn::seq({symbol("upright")})}}),
            Node::map({{"property", symbol("weight")}}),
            Node::map({{"property", symbol("slant")}, {"values", pn::seq({pn::tagged("70101", pn::seq({pn::seq({}), symbol("italic")}))})}}),
            Node::map({{"values", pn::seq({})}}),
        })},
    });
    const auto offers = offersOf(Value::list({answer, Value::list({Value::boolean(true), Value::boolean(false)}), Value()}));
    ASSERT_TRUE(offers.has_value());
    EXPECT_EQ(offers->blocks, (std::set<std::string>{"paragraph", "quotation", ""}));
    EXPECT_EQ(offers->level, 2);
    EXPECT_EQ(offers->levels, (std::vector<std::int64_t>{0, 3, 1, 0}));
    EXPECT_EQ(offers->commands, (std::set<std::string>{"insert-text", "merge-blocks next", ""}));
    EXPECT_EQ(offers->candidates, (std::vector<bool>{true, false}));
    ASSERT_EQ(offers->properties.size(), 3u);
    struct Case {
        const char* property;
        Value value;
        bool admitted;
    };
    const Case cases[] = {
        {"slant", symbol("italic"), true},     // offered inside an annotation layer; the later item replaced the first
        {"slant", symbol("upright"), false},
        {"weight", integer(700), true},        // listed without values: anything
        {"family", symbol("mono"), false},     // not listed
        {"", symbol("x"), false},               // listed with no values
    };
    for (const Case& c : cases) EXPECT_EQ(offers->admits(c.property, c.value), c.admitted) << c.property;
    EXPECT_EQ(offersOf(Value::list({Value(), Value::list(), Value::text("failed")})), std::nullopt);
    EXPECT_EQ(offersOf(Value::list({Node::map({}), Value::list(), Value()}))->level, 0);
}

}  // namespace
}  // namespace present::testing
