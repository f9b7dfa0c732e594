#include <algorithm>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/offers_worker.hpp"

namespace present {
namespace {

Value identity(const Value& leaf) { return leaf; }

}  // namespace

namespace detail {

Value deepCopy(const Value& value) {
    programs::IdentityMap map;
    return programs::_convert(value, map, identity);
}

Value workerCopy(const Value& message) {
    // The contexts the worker was last given, each with its copy: a prepared context is one
    // value for as long as its lect is used, and the worker, running one job at a time, only
    // reads it, as the interface thread reads the prepared context itself edit after edit.
    struct Kept {
        Value context;
        Value copy;
    };
    static std::mutex guard;
    static std::vector<Kept> kept;
    const programs::List& items = message.items();
    programs::List copied;
    copied.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 2 || !items[i].isList()) {
            copied.push_back(deepCopy(items[i]));
            continue;
        }
        const std::lock_guard lock(guard);
        const auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.context.identity() == items[i].identity(); });
        if (found != kept.end()) {
            std::rotate(kept.begin(), found, found + 1);
        } else {
            if (kept.size() == kKeptContexts) kept.pop_back();
            kept.insert(kept.begin(), Kept{items[i], deepCopy(items[i])});
        }
        copied.push_back(kept.front().copy);
    }
    return Value::list(std::move(copied));
}

QThreadPool& offersWorker() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        // The idle class: the job runs while the interface thread leaves the core free, and a key's
        // frame never waits behind it (what a key shows comes before the toolbar's state).
        p->setThreadPriority(QThread::IdlePriority);
        // The application waits for its last job as it closes, before the statics the job reads go.
        qAddPostRoutine([] { offersWorker().waitForDone(); });
        return p;
    }();
    return *pool;
}

Value offersJobWith(const EditProgram& program, const Value& message) {
    try {
        const auto& items = message.items();
        const Value& document = items.at(0);
        const Value& context = items.at(2);
        const Value answer = run(program, "offers", document, items.at(1), context);
        programs::List booleans;
        for (const Value& candidate : items.at(3).items()) {
            const Value applied = run(program, "apply-all", document, candidate, context);
            booleans.push_back(Value::boolean(!Node::member(applied, "refused").has_value()));
        }
        return Value::list({answer, Value::list(std::move(booleans)), Value()});
    } catch (const std::exception& e) {
        return Value::list({Value(), Value::list(), Value::text(e.what())});
    }
}

}  // namespace detail

Value offersMessage(const Value& document, const DocumentSelection& selection, const EditContext& context,
                    const std::vector<std::vector<Value>>& candidates) {
    programs::List lists;
    lists.reserve(candidates.size());
    for (const auto& commands : candidates) lists.push_back(Node::seq(commands));
    return Value::list({document, selection.node(), context.native, Value::list(std::move(lists))});
}

Value offersJob(const Value& message) { return detail::offersJobWith(detail::editProgram, message); }

QFuture<Value> offersInBackground(const Value& message) {
    // The worker gets its own copy: nothing it holds is shared with the interface thread.
    return QtConcurrent::run([copy = detail::deepCopy(message)] { return detail::deepCopy(offersJob(copy)); });
}

std::optional<EditOffers> offersOf(const Value& reply) {
    if (!reply.isList() || reply.items().empty() || reply.items()[0].isNull()) return std::nullopt;
    const Value& answer = reply.items()[0];
    EditOffers offers;
    if (const auto blocks = Node::member(answer, "blocks")) {
        for (const Value& b : Node::items(*blocks)) offers.blocks.insert(Node::symbol(b).value_or(""));
    }
    if (const auto level = Node::member(answer, "level")) offers.level = Node::integer(*level).value_or(0);
    if (const auto levels = Node::member(answer, "levels")) {
        for (const Value& l : Node::items(*levels)) offers.levels.push_back(Node::integer(l).value_or(0));
    }
    if (const auto commands = Node::member(answer, "commands")) {
        for (const Value& c : Node::items(*commands)) offers.commands.insert(Node::text(c).value_or(""));
    }
    if (const auto properties = Node::member(answer, "properties")) {
        for (const Value& p : Node::items(*properties)) {
            const auto name = Node::member(p, "property");
            const std::string property = (name ? Node::symbol(*name) : std::nullopt).value_or("");
            const auto values = Node::member(p, "values");
            offers.properties[property] = values ? std::optional<std::vector<Value>>(Node::items(*values)) : std::nullopt;
        }
    }
    if (reply.items().size() > 1 && reply.items()[1].isList()) {
        for (const Value& b : reply.items()[1].items()) offers.candidates.push_back(b.isBool() && b.asBool());
    }
    return offers;
}

bool EditOffers::admits(std::string_view property, const Value& value) const {
    const auto entry = properties.find(std::string(property));
    if (entry == properties.end()) return false;
    if (!entry->second) return true;
    for (const Value& offered : *entry->second) {
        if (sameValue(offered, value)) return true;
    }
    return false;
}

}  // namespace present
