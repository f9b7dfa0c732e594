#include "velto_present/editor/editing.hpp"

#include <QThread>
#include <QtConcurrent/QtConcurrent>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "programs/edit/edit.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/builtin_texts.hpp"
#include "velto_present/documents/documents.hpp"
#include "../observables/native_forms.hpp"
#include "document_editor_release.hpp"

namespace present {
namespace {

namespace pn = programs::node;

// The gate's check: the whole rich-document check.
Value wholeCheck(const Value& document, const Value& context) {
    return programs::rich_document::f_pg_rich_document(document, context);
}

// A part of an applied edit run on the global pool, ahead of the store's work there. Taken
// before it has started, it runs on the thread that takes it.
class PoolPart final : public programs::edit::Started {
public:
    explicit PoolPart(std::function<Value()> part)
        : _answer(QtConcurrent::task([part = std::move(part)] {
                      Answer answer;
                      try {
                          answer.value = part();
                      } catch (...) {
                          answer.failure = std::current_exception();
                      }
                      return answer;
                  })
                      .withPriority(2)
                      .spawn()) {}
    PoolPart(const PoolPart&) = delete;
    PoolPart& operator=(const PoolPart&) = delete;
    ~PoolPart() override {
        if (!_taken) _answer.waitForFinished();
    }
    Value take() override {
        _taken = true;
        Answer answer = _answer.takeResult();
        if (answer.failure) std::rethrow_exception(answer.failure);
        return std::move(answer.value);
    }

private:
    struct Answer {
        Value value;
        std::exception_ptr failure;
    };
    QFuture<Answer> _answer;
    bool _taken = false;
};

// On one core the two parts of the gate cost least in turn: a part beside would only take turns
// with this thread's, and run with its caches cold.
const programs::edit::Alongside& onThePool() {
    static const programs::edit::Alongside alongside = [](std::function<Value()> part) {
        if (QThread::idealThreadCount() < 2) return std::unique_ptr<programs::edit::Started>();
        return std::unique_ptr<programs::edit::Started>(std::make_unique<PoolPart>(std::move(part)));
    };
    return alongside;
}

// Prepared contexts by lect identity. Each entry holds its lect, so no other lect can come to
// live at the address of one that was keyed here.
struct Prepared {
    std::optional<Value> lect;
    EditContext context;
};

struct PreparedTable {
    std::mutex lock;
    std::unordered_map<const void*, std::unique_ptr<Prepared>> byLect;
    std::size_t count = 0;
};

PreparedTable& preparedTable() {
    static PreparedTable table;
    return table;
}

const void* identityOf(const std::optional<Value>& lect) {
    if (!lect) return nullptr;
    if (lect->isList()) return &lect->items();
    if (lect->isText()) return lect->asText().data();
    if (lect->isBytes()) return &lect->asBytes();
    return nullptr;
}

std::vector<Value> itemsOf(const Value& list) { return list.isList() ? list.items() : std::vector<Value>{}; }

}  // namespace

namespace detail {

Value editProgram(const Value& request) { return programs::edit::f_document_edit(request, wholeCheck); }

const EditContext& preparedFor(const std::optional<Value>& lect) {
    PreparedTable& table = preparedTable();
    std::lock_guard<std::mutex> guard(table.lock);
    const void* key = identityOf(lect);
    if (auto hit = table.byLect.find(key); hit != table.byLect.end()) return hit->second->context;
    programs::List pairs{pn::pair(pn::text("tables"), richDocumentTables())};
    if (lect) pairs.push_back(pn::pair(pn::text("lect"), *lect));
    pairs.push_back(pn::pair(pn::text("contract"), editContract()));
    const Value prepared = programs::edit::run(Value::list({Value::text("prepare"), pn::map(std::move(pairs))}), wholeCheck);
    auto entry = std::make_unique<Prepared>(Prepared{lect, EditContext{prepared, programs::toNative(prepared)}});
    ++table.count;
    return table.byLect.emplace(key, std::move(entry)).first->second->context;
}

std::size_t preparedCount() {
    PreparedTable& table = preparedTable();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.count;
}

Value run(const EditProgram& program, std::string_view op, const Value& document, const Value& argument,
          const Value& programContext) {
    return programs::fromNative(
        program(Value::list({Value::text(op), nativeForm(document), programs::toNative(argument), programContext})));
}

EditAnswer answerOf(const Value& answer) {
    EditAnswer out;
    const auto refused = Node::member(answer, "refused");
    if (!refused) {
        const auto document = Node::member(answer, "document");
        if (!document) {
            out.refusals.push_back({"error", std::nullopt, "the program answered no document"});
            return out;
        }
        out.document = *document;
        out.selection = DocumentSelection::of(Node::member(answer, "selection"));
        if (const auto used = Node::member(answer, "used")) out.used = Node::integer(*used).value_or(0);
        return out;
    }
    for (const Value& item : Node::items(*refused)) {
        EditRefusal refusal;
        const auto rule = Node::member(item, "rule");
        refusal.rule = (rule ? Node::text(*rule) : std::nullopt).value_or("refused");
        if (const auto at = Node::member(item, "at")) {
            Path path;
            for (const Value& step : Node::items(*at)) {
                if (const auto index = Node::integer(step)) {
                    path.emplace_back(*index);
                } else {
                    path.emplace_back(Node::text(step).value_or(""));
                }
            }
            refusal.at = std::move(path);
        }
        const auto message = Node::member(item, "message");
        refusal.message = (message ? Node::text(*message) : std::nullopt).value_or("");
        out.refusals.push_back(std::move(refusal));
    }
    return out;
}

}  // namespace detail

namespace {

// An edit the editor applies: the answer's document is its next request's and its next
// resolution's, so its program form is kept (offers, on the worker, keep nothing).
Value editorRun(std::string_view op, const Value& document, const Value& argument, const Value& programContext) {
    const std::optional<Value> was = detail::rememberedNative(document);
    // A document no edit made (one opened, or one undo went back to) is remembered with its
    // program form too: the next edit of it is spared the conversion.
    const Value form = was ? *was : programs::toNative(document);
    // What the table forgot (a document some edits ago) is let go of off the interface thread.
    if (!was) detail::letGoLater(detail::rememberNative(document, form));
    const Value native = programs::edit::f_document_edit(
        Value::list({Value::text(op), form, programs::toNative(argument), programContext}), wholeCheck, &onThePool());
    // The parts the edit left as they were come back as the host lists they were, so the next
    // document shares them with this one.
    programs::IdentityMap shared;
    // Held while the answer is exported, so that the export meets it as a list held twice and
    // takes its host form from the map.
    const std::optional<Value> made = Node::member(native, "document");
    if (made && made->isList()) shared.emplace(made->identity(), detail::exportAlong(document, form, *made, shared));
    Value answer = programs::r_export(native, shared);
    if (const auto exported = Node::member(answer, "document"); exported && made) {
        detail::letGoLater(detail::rememberNative(*exported, *made));
    }
    // What the map holds is let go of with it.
    detail::letGoLater(std::move(shared));
    return answer;
}

EditAnswer applyWith(const Value& document, const std::vector<Value>& commands, const Value& native) {
    if (commands.empty()) return EditAnswer{document, std::nullopt, 0, {}};
    try {
        return detail::answerOf(commands.size() == 1 ? editorRun("apply", document, commands[0], native)
                                                     : editorRun("apply-all", document, Node::seq(commands), native));
    } catch (const programs::ArgumentError& e) {
        // The error's message, without the argument errors' common prefix.
        return EditAnswer{std::nullopt, std::nullopt, 0, {{"error", std::nullopt, e.message()}}};
    } catch (const std::exception& e) {
        return EditAnswer{std::nullopt, std::nullopt, 0, {{"error", std::nullopt, e.what()}}};
    }
}

}  // namespace

EditAnswer applyCommands(const Value& document, const std::vector<Value>& commands, const EditContext& context) {
    return applyWith(document, commands, context.native);
}

EditAnswer applyCommands(const Value& document, const std::vector<Value>& commands, const Value& context) {
    if (commands.empty()) return EditAnswer{document, std::nullopt, 0, {}};
    return applyWith(document, commands, programs::toNative(context));
}

EditContext editContext(const std::optional<std::vector<std::string>>& fresh, const std::optional<Value>& lect) {
    const EditContext& prepared = detail::preparedFor(lect);
    if (!fresh) return prepared;
    programs::List ids;
    ids.reserve(fresh->size());
    for (const std::string& id : *fresh) ids.push_back(pn::text(id));
    const Value pair = pn::pair(pn::text("fresh"), pn::seq(std::move(ids)));
    // The prepared pairs are shared by both forms; only the new pair is converted.
    programs::List nodePairs = itemsOf(Node::bare(prepared.node).items().at(1));
    programs::List nativePairs = itemsOf(prepared.native.items().at(1));
    nodePairs.push_back(pair);
    nativePairs.push_back(programs::toNative(pair));
    return EditContext{pn::map(std::move(nodePairs)), pn::map(std::move(nativePairs))};
}

const Value& editContract() {
    static const Value shape = detail::contractShape();
    return shape;
}

Value canonicalSpelling(const Value& document) {
    return programs::rich_document::runSpelling(Value::list({Value::text("canonical"), document}));
}

Value expandSpelling(const Value& document) {
    return programs::rich_document::runSpelling(Value::list({Value::text("expand"), document}));
}

namespace detail {

Value contractShape() { return contractShapeOf(parseText(richDocumentContractText())); }

}  // namespace detail
}  // namespace present
