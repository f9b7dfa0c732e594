// Edit requests, the command table, the result gate and the edit answer.

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <memory>
#include <optional>

#include "edit/edit_internal.hpp"
#include "programs/contract/validate.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/exchange.hpp"

namespace programs::edit {

namespace {

// The closed command set in dispatch order.
constexpr std::array<CommandEntry, 31> kCommands{{
    {"insert-text", f_de_insert_text},
    {"delete-text", f_de_delete_text},
    {"split-block", f_de_split_block},
    {"merge-blocks", f_de_merge_blocks},
    {"insert-block", f_de_insert_block},
    {"remove-block", f_de_remove_block},
    {"move-block", f_de_move_block},
    {"set-block", f_de_set_block},
    {"set-heading-level", f_de_set_heading_level},
    {"toggle-list", f_de_toggle_list},
    {"insert-run", f_de_insert_run},
    {"remove-run", f_de_remove_run},
    {"set-style", f_de_set_style},
    {"set-format", f_de_set_format},
    {"clear-format", f_de_clear_format},
    {"declare-style", f_de_declare_style},
    {"set-role", f_de_set_role},
    {"set-numbering", f_de_set_numbering},
    {"declare-numbering", f_de_declare_numbering},
    {"insert-list-item", f_de_insert_list_item},
    {"insert-table-row", f_de_insert_table_row},
    {"insert-table-column", f_de_insert_table_column},
    {"merge-cells", f_de_merge_cells},
    {"split-cell", f_de_split_cell},
    {"place-figure", f_de_place_figure},
    {"set-link", f_de_set_link},
    {"insert-note", f_de_insert_note},
    {"declare-resource", f_de_declare_resource},
    {"set-field", f_de_set_field},
    {"set-document", f_de_set_document},
    {"paste", f_de_paste},
}};

// The names are taken from the command table at compile time, so the name check and the dispatch
// cannot drift apart. The array sizes have to grow with the table.
constexpr std::array<std::string_view, 31> namesOf() {
    std::array<std::string_view, 31> out{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) out[i] = kCommands[i].name;
    return out;
}
constexpr std::array<std::string_view, 31> kNames = namesOf();

constexpr const char* kExhausted = "the host's :fresh identifiers ran out before every block the command made was named";
constexpr const char* kNotAdmitted = "the document is not one the vocabulary's contract admits: ";

// Every refusal has the shape [rule, path, message], which f_de_answer reads by position. An empty
// path means that no place is named.
Value refusalOf(std::string_view rule, const Value& path, std::string_view message) {
    return Value::list({Value::text(rule), path, Value::text(message)});
}

}  // namespace

std::span<const std::string_view> f_de_names() { return kNames; }
std::span<const CommandEntry> commandTable() { return kCommands; }

bool f_de_has_name(std::string_view name) {
    for (std::string_view n : kNames) {
        if (n == name) return true;
    }
    return false;
}

// An empty selection means the command has none to give: f_de_apply_all then keeps an earlier one,
// and the answer writes null if there is none.
Result f_de_done(Value document, Selection selection, Value note) {
    Result r;
    r.document = std::move(document);
    r.selection = std::move(selection);
    r.note = std::move(note);
    return r;
}

// The path is left empty, so the answer has no `at` for a refusal made here. The gate's findings
// bring their own paths.
Result f_de_refusal(std::string_view rule, std::string_view message) {
    Result r;
    r.refused = true;
    r.refusals.push_back(refusalOf(rule, Value::list(), message));
    return r;
}

// The name must have passed f_de_has_name before. A name outside the table, or an entry without a
// routine, ends in the stop.
Result f_de_command(Env& env, const Value& document, std::string_view name, const Value& payload) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.name == name) {
            if (!entry.routine) break;
            return entry.routine(env, document, payload);
        }
    }
    stop("unreachable");
}

Result f_de_one(Env& env, const Value& document, const Value& command) { return f_de_one_in(env, document, command, false); }

std::string f_de_command_name(const Value& command) { return f_de_command_name(f_de_items(command)); }

// A name may be written as a text node or as a symbol, and both give the same string. An empty
// command gives an empty name, which matches no table entry.
std::string f_de_command_name(const List& items) {
    if (items.empty()) return {};
    std::string name;
    if (!textNodeText(items[0], name)) name = symbolName(items[0]);
    return name;
}

// Runs one command without the gate: it reads name and payload, brings the document into the long
// spelling, readies the fresh state and dispatches. Callers that need a judged result pass it to
// f_de_gated, as f_de_trial and the apply request do.
Result f_de_one_in(Env& env, const Value& document, const Value& command, bool alreadyLong) {
    const List items = f_de_items(command);
    if (items.empty()) stop("a command is [name, payload]");
    const std::string name = f_de_command_name(items);
    // A well-formed command with an unknown name is an ordinary refusal the client can show,
    // whereas a command of the wrong shape stops the request.
    if (!f_de_has_name(name)) return f_de_refusal("closed-command-set", name + " is not a command");
    // A command without a payload gets an empty map, so the routines can look up their arguments
    // in the same way.
    Value payload = emptyMap();
    if (items.size() >= 2) {
        payload = f_pg_unwrap(items[1]);
        if (!isNodeKind(payload, "map")) stop("a command's payload is a map");
    }
    // The shared LongSpellings is there only when f_de_apply_all runs several commands. A single
    // command expands directly, and a trial or a follow-up to a removal skips the step.
    const Value longDocument = alreadyLong           ? document
                               : env.longSpellings ? env.longSpellings->expand(document)
                                                   : rich_document::f_rs_expand(document, 0);
    // The identifiers in use belong to one document, so they are cleared and the new long document
    // is marked as not yet read. The `next` counter is not reset, so a sequence of commands goes
    // on drawing where the last one stopped.
    if (env.fresh.on) {
        env.fresh.inUse.clear();
        env.fresh.unread = longDocument;
    }
    Result result = f_de_command(env, longDocument, name, payload);
    // Tested only after the routine has run, since only then is it known whether the identifiers
    // lasted. It overrides whatever result the routine gave.
    if (env.fresh.on && env.fresh.exhausted) return f_de_refusal("fresh-exhausted", kExhausted);
    return result;
}

namespace {

// The path of a well-formed remove-block command, else none (the command then runs alone and
// fails or stops there as it would).
std::optional<Path> removalPath(const Value& command) {
    try {
        const List items = f_de_items(command);
        if (items.size() < 2 || f_de_command_name(items) != "remove-block") return std::nullopt;
        const Value payload = f_pg_unwrap(items[1]);
        if (!isNodeKind(payload, "map")) return std::nullopt;
        Path path = f_de_position_arg(payload, "at").path;
        // Only a path ending in an index takes a block out of a sequence, which is what
        // f_de_remove_run gathers.
        if (path.empty() || !path.back().isInt()) return std::nullopt;
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

// A bare text node, or a bare integer node of at most 15 plain digits (no sign, no leading
// zero): the steps a path reader takes without a doubt.
bool quickTextStep(const Value& step) { return node::bareText(step) != nullptr; }

bool quickIndexStep(const Value& step) {
    const List* items = step.isList() ? &step.items() : nullptr;
    if (!items || items->size() != 2 || !(*items)[0].isText() || (*items)[0].asText() != "int" || !(*items)[1].isText())
        return false;
    const std::string_view digits = (*items)[1].asText();
    // Fifteen digits fit easily into 64 bits, so quickStep can convert them without an overflow
    // check. A plain 0 passes, while 07 does not and goes through the full path reader.
    if (digits.empty() || digits.size() > 15 || (digits[0] == '0' && digits.size() > 1)) return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The step value of a step that passed quickTextStep or quickIndexStep, as the path reader gives it.
Value quickStep(const Value& step) {
    // Must be given only a checked step, because neither the item count nor the result of
    // from_chars is tested here.
    const List& items = step.items();
    if (items[0].asText() == "text") return items[1];
    const std::string_view digits = items[1].asText();
    std::int64_t v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    return Value::integer(v);
}

// The steps of a remove-block command written bare, as the editor writes them:
// [remove-block, {at [[steps], key, null, null]}] with a bare text key and quick steps, the last
// an index; null for any other command (`removalPath` then reads it, or refuses it).
const List* quickRemovalSteps(const Value& command) {
    // The pointer returned leads into the command itself and is good only as long as that command
    // lives. Nothing is copied, which is the gain over removalPath.
    const List* items = node::bareItems(command, "seq");
    if (!items || items->size() < 2) return nullptr;
    const Value* name = node::bareText((*items)[0]);
    if (!name || name->asText() != "remove-block") return nullptr;
    const List* pairs = node::bareItems((*items)[1], "map");
    if (!pairs) return nullptr;
    const Value* at = nullptr;
    // The first `at` entry is taken and later ones are not looked at.
    for (const Value& entry : *pairs) {
        if (entry.isList() && entry.items().size() == 2 && isTextKey(entry.items()[0], "at")) {
            at = &entry.items()[1];
            break;
        }
    }
    const List* position = at ? node::bareItems(*at, "seq") : nullptr;
    if (!position || position->empty() || position->size() > 4) return nullptr;
    if (position->size() > 1 && !node::bareText((*position)[1])) return nullptr;
    // Whatever stands in the run and offset places must be a plain null node. A position with a
    // real run or offset is left to removalPath.
    for (std::size_t i = 2; i < position->size(); ++i) {
        const Value& n = (*position)[i];
        if (!n.isList() || n.items().size() != 1 || !isNodeKind(n, "null")) return nullptr;
    }
    const List* steps = node::bareItems((*position)[0], "seq");
    if (!steps || steps->empty() || !quickIndexStep(steps->back())) return nullptr;
    for (std::size_t i = 0; i + 1 < steps->size(); ++i) {
        if (!quickTextStep((*steps)[i]) && !quickIndexStep((*steps)[i])) return nullptr;
    }
    return steps;
}

// True when the quick steps without their last are the holder path `prefix`, step by step as
// f_de_same_path compares them.
bool sameQuickPrefix(const List& steps, const Path& prefix) {
    // The steps carry one more than the holder path: the index of the block to remove.
    if (steps.size() != prefix.size() + 1) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const List& step = steps[i].items();
        if (step[0].asText() == "text") {
            if (!prefix[i].isText() || prefix[i].asText() != step[1].asText()) return false;
        } else if (!prefix[i].isSmall() || quickStep(steps[i]).asSmall() != prefix[i].asSmall()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Takes as many neighbouring remove-block commands as share one holder and carries them out in a
// single rebuild. Returns how many commands it used up, or 0 with the document untouched, in which
// case the caller runs the next command alone. The document must be in the long spelling, as
// nothing is expanded here.
std::size_t f_de_remove_run(Value& document, const List& commands, std::size_t from) {
    Path prefix;
    std::vector<std::int64_t> indices;
    for (std::size_t i = from; i < commands.size(); ++i) {
        // The first removal fixes the holder path. Each later one must have the same holder, or
        // the run ends before it and it waits for the next round.
        if (const List* steps = quickRemovalSteps(commands[i])) {
            if (indices.empty()) {
                for (std::size_t k = 0; k + 1 < steps->size(); ++k) prefix.push_back(quickStep((*steps)[k]));
            } else if (!sameQuickPrefix(*steps, prefix)) {
                break;
            }
            indices.push_back(quickStep(steps->back()).asSmall());
            continue;
        }
        // The slower reader takes over for commands in another spelling. If it finds no removal
        // either, the run is over.
        std::optional<Path> path = removalPath(commands[i]);
        if (!path) break;
        Path holderPath = f_de_prefix(*path, path->size() - 1);
        if (indices.empty()) {
            prefix = std::move(holderPath);
        } else if (!f_de_same_path(holderPath, prefix)) {
            break;
        }
        indices.push_back(indexOf(path->back()));
    }
    // A single removal gains nothing from batching and is left to the ordinary command.
    if (indices.size() < 2) return 0;
    const Value holder = f_de_at(document, prefix);
    if (!isSeqNode(holder)) return 0;
    static const List none;
    const Value bare = f_pg_unwrap(holder);
    // Both branches are lasting lists, so this binds a reference and does not copy the blocks. The
    // static empty list stands in when the sequence has no item list.
    const List& written = bare.items().size() >= 2 && bare.items()[1].isList() ? bare.items()[1].items() : none;
    List items;
    const auto size = static_cast<std::int64_t>(written.size());
    // True when the indices drop strictly and all lie within the list; given the strict order,
    // checking the first against the size and the last against 0 covers those between. Then no
    // removal shifts a block that a later one names.
    bool falling = indices.back() >= 0 && indices.front() < size;
    for (std::size_t k = 1; falling && k < indices.size(); ++k) falling = indices[k] < indices[k - 1];
    if (falling) {
        // Falling indices name the blocks where they were written: the others are kept, and
        // the removed ones are never copied.
        items.reserve(written.size() - indices.size());
        // Reads the indices from the back, smallest first, as j rises. Removing 4, 2, 1 from five
        // blocks skips 1, 2 and 4 and keeps 0 and 3.
        std::size_t next = indices.size();
        for (std::int64_t j = 0; j < size; ++j) {
            if (next > 0 && indices[next - 1] == j) {
                --next;
                continue;
            }
            items.push_back(written[static_cast<std::size_t>(j)]);
        }
    } else {
        // In any other order each index refers to the list as the removals before it left it, so
        // they are applied one by one. Indices 1, 1 take out the blocks first written at 1 and 2.
        items = written;
        for (const std::int64_t index : indices) {
            if (index >= 0 && index < static_cast<std::int64_t>(items.size())) items.erase(items.begin() + index);
        }
    }
    document = f_de_replace(document, prefix, f_de_rekeep(holder, node::seq(std::move(items))));
    return indices.size();
}

// Runs the commands in order, each on the result of the one before, and sends only the final
// document through the gate. A state in between may therefore break the contract as long as the
// end does not. The first refusal ends everything, and no partly changed document is returned.
Result f_de_apply_all(Env& env, const Value& requestDocument, const Value& document, const List& commands) {
    Value running = document;
    // Holds the last selection any command gave, so a later command without one does not wipe it
    // out.
    Selection kept;
    // Each command starts from the last one's document: only what it rebuilt needs expanding.
    if (commands.size() > 1 && !env.longSpellings) env.longSpellings = std::make_shared<LongSpellings>();
    // Taking a block out of a document in the long spelling leaves it in the long spelling and
    // no deeper, so after a removal the next command reads the document as it is, as long as
    // the last expansion stayed clear of the depth limit.
    bool runningLong = false;
    std::int64_t height = 0;
    for (std::size_t next = 0; next < commands.size();) {
        if (runningLong) {
            // A run of removals from one list takes its blocks out of one copy of the list.
            if (const std::size_t taken = f_de_remove_run(running, commands, next); taken > 0) {
                next += taken;
                continue;
            }
        }
        const Value& command = commands[next++];
        Result r = f_de_one_in(env, running, command, runningLong);
        if (r.refused) return r;
        if (env.longSpellings) {
            // The height is that of the last real expansion. It is not read again while removals
            // follow each other, since no expansion takes place then.
            if (!runningLong) height = env.longSpellings->lastHeight();
            // Only a removal leaves the document fit to be read on as it is. After any other
            // command the flag falls and the next command expands again.
            runningLong = f_de_command_name(command) == "remove-block" && LongSpellings::reexpandable(height);
        }
        running = r.document;
        if (!r.selection.empty()) kept = r.selection;
    }
    return f_de_gated(env, requestDocument, f_de_done(running, kept, node::null()));
}

namespace {

// The number of blocks in the document's content, read in place.
std::size_t topBlocks(const Value& document) {
    // Works through references and copies nothing, since only a count is wanted. A document of an
    // unexpected shape counts as 0, which simply puts the check on this thread.
    const Value& bare = prelude::f_pg_unwrapped(document);
    if (!isNodeKind(bare, "map")) return 0;
    for (const Value& entry : pairsOf(bare)) {
        if (!entry.isList() || entry.items().size() != 2 || !isTextKey(entry.items()[0], "content")) continue;
        const Value& seq = prelude::f_pg_unwrapped(entry.items()[1]);
        if (!isNodeKind(seq, "seq") || seq.items().size() < 2 || !seq.items()[1].isList()) return 0;
        return seq.items()[1].items().size();
    }
    return 0;
}

}  // namespace

// Brings the result into the canonical spelling and gathers the refusals of two judges: the
// prepared contract and the host's check. Each takes part only if the Env has it. An empty list
// means the result is accepted.
List f_de_gate(const Env& env, const Value& requestDocument, const Value& resultDocument) {
    // The check reads the plain paragraphs the canonical spelling read.
    rich_document::PlainParagraphsKept kept;
    const Value canonical = rich_document::f_rs_canonical(resultDocument, 0);
    const bool validating = !isAbsent(env.prepared);
    const bool checking = env.check && *env.check;
    // The check reads the document from its context as well, so the canonical one, put back into
    // the wrapping of the request's document, replaces whatever the context held under that key.
    const Value named = f_de_mp({{"document", f_de_rekeep(requestDocument, canonical)}});
    const Value checkContext = f_de_set(env.checkContext, "document", named);
    // The kept paragraphs are lent for just as long as the check runs, inside the lambda, so this
    // also holds when the check runs on the other thread.
    const auto check = [&env, &kept, &canonical, &checkContext] {
        const rich_document::PlainParagraphsKept::Lent lent(kept);
        return (*env.check)(canonical, checkContext);
    };
    const auto validate = [&env, &canonical] { return contract::f_vocabulary_validate_prepared(env.prepared, canonical); };
    const bool along = checking && validating && env.alongside && *env.alongside;
    // The longer of the two runs here, where the canonical document was just made, and the other on
    // another thread, when the host offers one. The refusals and any failure are those of the two
    // run in turn: the contract's findings first, and its failure before the check's.
    const bool checkHere = topBlocks(canonical) <= kCheckHereUpTo;
    // With few top blocks the validation goes to the other thread and the check stays here; with
    // many it is the reverse. Both lambdas refer to locals of this function, so `started` is
    // declared after those locals and is destroyed before them.
    const std::unique_ptr<Started> started = along ? (*env.alongside)(checkHere ? std::function<Value()>(validate) : check) : nullptr;
    std::optional<Value> checked;
    std::exception_ptr checkFailure;
    if (started && checkHere) {
        // A failure of the check is held back, because a failure of the validation has to come out
        // first, as it would with the two run in turn.
        try {
            checked = check();
        } catch (...) {
            checkFailure = std::current_exception();
        }
    }
    List refusals;
    if (validating) {
        // Takes the other thread's findings if the validation went there, and otherwise validates
        // here, even while the check may be running elsewhere.
        const Value findings = started && checkHere ? started->take() : validate();
        for (const Value& finding : findings.items()) {
            const Value& path = finding.items().at(0);
            const Value& code = finding.items().at(1);
            const std::string codeText = code.isText() ? std::string(code.asText()) : std::string();
            // A contract finding is [path, code], so it is turned round into the refusal shape,
            // with the code as both the rule and the end of the message.
            refusals.push_back(refusalOf(codeText, path, kNotAdmitted + codeText));
        }
    }
    if (started && !checkHere) checked = started->take();
    // Only now, with the contract's findings in hand, may the check's own failure surface.
    if (checkFailure) std::rethrow_exception(checkFailure);
    if (checking) {
        // Without a second thread the check has not run yet and runs here, after the validation.
        const Value findings = checked ? std::move(*checked) : check();
        for (const Value& finding : findings.items()) refusals.push_back(finding);
    }
    return refusals;
}

// A refused result passes through unchanged and costs no gate run. When the gate objects, a new
// result carries only the refusals, so the document, selection and note of the failed edit do not
// leak into the answer.
Result f_de_gated(const Env& env, const Value& requestDocument, Result result) {
    if (result.refused) return result;
    List refusals = f_de_gate(env, requestDocument, result.document);
    if (refusals.empty()) return result;
    Result refused;
    refused.refused = true;
    refused.refusals = std::move(refusals);
    return refused;
}

Value f_de_path_node(const Path& p) {
    List items;
    for (const Value& step : p) {
        // Integers are written as decimal text, and those too big for the small form go through
        // the big number. Small and large indices thus look alike in the answer.
        items.push_back(step.isInt() ? node::integer(step.isSmall() ? std::to_string(step.asSmall()) : step.asBig().get_str())
                                     : node::text(step));
    }
    return node::seq(std::move(items));
}

Value f_de_position_node(const Position& p) {
    return node::seq({f_de_path_node(p.path), textNode(p.key), p.run ? intNode(*p.run) : node::null(),
                      p.offset ? intNode(*p.offset) : node::null()});
}

// A selection holds either nothing or two positions, anchor and focus; with only one, at(1) would
// throw.
Value f_de_selection_node(const Selection& s) {
    if (s.empty()) return node::null();
    return node::seq({f_de_position_node(s.at(0)), f_de_position_node(s.at(1))});
}

// Turns a refusal's tagged steps into the path the answer shows. Steps of a kind not named here
// are left out without complaint.
Value f_de_found_path(const Value& refusalPath) {
    List out;
    bool afterContent = false;
    for (const Value& step : refusalPath.items()) {
        const std::string_view kind = step.items().at(0).asText();
        if (kind == "key") {
            out.push_back(step.items().at(1));
        } else if (kind == "index") {
            // The index that follows a content step is dropped. From index 2, content, index 1
            // only the 2 remains.
            if (!afterContent) {
                const Value& i = step.items().at(1);
                out.push_back(node::integer(i.isSmall() ? std::to_string(i.asSmall()) : i.asBig().get_str()));
            }
            afterContent = false;
        } else if (kind == "content") {
            afterContent = true;
        }
    }
    return node::seq(std::move(out));
}

// A refused result becomes a map with the single member `refused`, one map for each refusal. Any
// other gives document and selection, plus a note and a count only where there is something to
// tell.
Value f_de_answer(const Env& env, const Result& result, const Value& requestDocument) {
    if (result.refused) {
        List maps;
        for (const Value& refusal : result.refusals) {
            const Value& path = refusal.items().at(1);
            List pairs;
            pairs.reserve(3);
            pairs.push_back(node::pair(textNode("rule"), node::text(refusal.items().at(0))));
            if (path.isList() && !path.items().empty())
                pairs.push_back(node::pair(textNode("at"), f_de_found_path(path)));
            pairs.push_back(node::pair(textNode("message"), node::text(refusal.items().at(2))));
            maps.push_back(node::map(std::move(pairs)));
        }
        return f_de_mp({{"refused", node::seq(std::move(maps))}});
    }
    List pairs;
    pairs.reserve(4);
    // The new document is put back into the wrapping the request's document came in, since the
    // edit itself worked on the unwrapped map.
    pairs.push_back(node::pair(textNode("document"), f_de_rekeep(requestDocument, result.document)));
    pairs.push_back(node::pair(textNode("selection"), f_de_selection_node(result.selection)));
    if (!isNodeKind(result.note, "null")) pairs.push_back(node::pair(textNode("note"), result.note));
    // Reports how far the fresh counter has advanced over all commands of the request. It appears
    // only when fresh identifiers were switched on.
    if (env.fresh.on) pairs.push_back(node::pair(textNode("used"), intNode(static_cast<std::int64_t>(env.fresh.next))));
    return node::map(std::move(pairs));
}

// Entry point for a request [op, document, command, context]. The op is checked before the shape,
// so a wrong op is reported as such whatever else the request holds.
Value f_document_edit(const Value& request, const RichDocumentCheck& check, const Alongside* alongside) {
    const Value& op = prelude::nodeItem(request, 0);
    const std::string_view word = op.isText() ? op.asText() : std::string_view();
    if (word != "apply" && word != "apply-all" && word != "offers" && word != "prepare")
        stop("the op is apply, apply-all, offers or prepare");
    const List& items = request.items();
    // Preparing takes a context and no document, so it has to be handled before the test for three
    // items, which it would fail.
    if (word == "prepare") {
        if (items.size() != 2) stop("a request to prepare is [prepare, context]");
        return f_de_prepare(items[1]);
    }
    if (items.size() < 3) stop("a request is [op, document, command, context]");
    const Value& requestDocument = items[1];
    // The commands work on the bare map, while the wrapped original is kept beside it for the gate
    // and the answer.
    const Value document = f_pg_unwrap(requestDocument);
    if (!isNodeKind(document, "map")) stop("a document is a map");
    Value context = emptyMap();
    if (items.size() > 3) {
        context = f_pg_unwrap(items[3]);
        if (!isNodeKind(context, "map")) stop("a context is a map");
    }
    Env env = f_de_env(context, check);
    env.alongside = alongside;
    // The plain paragraphs the long spelling reads are kept for the request: the gate's canonical
    // spelling takes them for the very same items instead of reading them again.
    const rich_document::PlainParagraphsKept read;
    // For offers the third item is the selection, not a command, and the result goes out directly
    // because every trial was already gated.
    if (word == "offers") return f_de_offers(env, requestDocument, document, items[2], context);
    if (word == "apply") {
        // A single command is run, gated and answered in that order; f_de_apply_all does its own
        // gating at the end.
        return f_de_answer(env, f_de_gated(env, requestDocument, f_de_one(env, document, items[2])), requestDocument);
    }
    const Value commands = f_pg_unwrap(items[2]);
    if (!isNodeKind(commands, "seq")) stop("apply-all takes a sequence of commands");
    return f_de_answer(env, f_de_apply_all(env, requestDocument, document, f_de_items(commands)), requestDocument);
}

Value run(const Value& request, const RichDocumentCheck& check) {
    return programs::run([&check](const Value& r) { return f_document_edit(r, check); }, request);
}

}  // namespace programs::edit
