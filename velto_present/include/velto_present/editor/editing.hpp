#pragma once

// The editing module: rich-document node helpers, positions and selections, the editing bridge
// to the edit program, the spelling rewrites, and the edit offers asked in a background worker.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QFuture>

#include "programs/runtime/value.hpp"
#include "velto_present/node/node.hpp"

namespace present {

// ---------------------------------------------------------------------------------------------
// Node helpers over rich documents.

/// An edit command: ["seq", [["text", name], Node::map(arguments)]].
Value command(std::string_view name, std::vector<std::pair<std::string, Value>> arguments);
/// ["int", decimal text of n].
Value integer(std::int64_t n);
/// ["tagged", "70100", ["text", name]].
Value symbol(std::string_view name);

/// The symbol under the block map's `block`; "" otherwise.
std::string blockKind(const std::optional<Value>& block);
bool isTextRun(const Value& run);
std::string runText(const Value& run);
/// "text" for a text run, else the symbol under the run's `kind`, else "".
std::string runKind(const Value& run);
/// The node a path of indexes and keys leads to; none when a step fails.
std::optional<Value> valueAt(const Value& node, const Path& path);
/// Structural equality after stripping the outer annotation layers of each.
bool sameValue(const Value& a, const Value& b);
/// The node with every identifier annotation removed from its outer layers.
Value withoutIdentifier(const Value& node);
/// `next` wrapped in the outer annotation layers of `old`.
Value rekeep(const Value& old, const Value& next);
/// A copy of a map node with `key` set to `value` (appended when missing), layers kept.
Value mapSet(const Value& map, std::string_view key, const Value& value);

// ---------------------------------------------------------------------------------------------
// Positions and selections.

struct DocumentPosition {
    Path path;
    std::string key = "content";
    std::optional<std::int64_t> run;
    std::optional<std::int64_t> offset;

    static std::optional<DocumentPosition> of(const std::optional<Value>& node);
    Value node() const;
    /// "DocumentPosition(<path>, <key>, <run>, <offset>)".
    std::string toString() const;
    bool operator==(const DocumentPosition& other) const;
};

struct DocumentSelection {
    DocumentPosition anchor;
    DocumentPosition focus;

    static std::optional<DocumentSelection> of(const std::optional<Value>& node);
    Value node() const;
    std::string toString() const;
    bool operator==(const DocumentSelection& other) const = default;
};

bool samePath(const Path& a, const Path& b);
/// content[2].children[0]
std::string addressOfPath(const Path& path);
Path pathOfAddress(std::string_view address);
/// UTF-16 units of the first n code points; code points whose first unit is among the first n units.
std::size_t unitsBefore(std::u16string_view text, std::size_t n);
std::size_t codePointsBefore(std::u16string_view text, std::size_t n);

// ---------------------------------------------------------------------------------------------
// The editing bridge.

struct EditRefusal {
    /// The rule or finding code; "refused" when the program gave none; "error" when it failed.
    std::string rule;
    std::optional<Path> at;
    std::string message;
};

struct EditAnswer {
    std::optional<Value> document;
    std::optional<DocumentSelection> selection;
    std::int64_t used = 0;
    std::vector<EditRefusal> refusals;
};

/// An edit context node with its form in the runtime's values, kept beside it so that it is
/// converted once and never mistaken for another context.
struct EditContext {
    Value node;
    Value native;
};

/// Applies the commands to the document; every failure becomes refusals, never an exception.
EditAnswer applyCommands(const Value& document, const std::vector<Value>& commands, const EditContext& context);
/// The same for a bare context node, converted for this call.
EditAnswer applyCommands(const Value& document, const std::vector<Value>& commands, const Value& context);

/// The prepared context for the lect, with `fresh` identifiers appended when given.
EditContext editContext(const std::optional<std::vector<std::string>>& fresh, const std::optional<Value>& lect);
/// The built-in contract shape {root, definitions}, computed once.
const Value& editContract();

Value canonicalSpelling(const Value& document);
Value expandSpelling(const Value& document);

namespace detail {

/// The edit program's entry on program values (the real one with the whole rich-document check).
using EditProgram = std::function<Value(const Value&)>;
Value editProgram(const Value& request);

/// The prepared context for a lect, prepared once per lect object (none is a key of its own).
const EditContext& preparedFor(const std::optional<Value>& lect);
/// How many contexts have been prepared in this process.
std::size_t preparedCount();
/// [op, document, argument, context] with the context passed on unconverted; the answer in node form.
Value run(const EditProgram& program, std::string_view op, const Value& document, const Value& argument,
          const Value& programContext);
EditAnswer answerOf(const Value& answer);

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Edit offers.

struct EditOffers {
    std::set<std::string> blocks;
    std::int64_t level = 0;
    std::vector<std::int64_t> levels;
    std::set<std::string> commands;
    /// Offered values by property; none admits any value.
    std::map<std::string, std::optional<std::vector<Value>>> properties;
    std::vector<bool> candidates;

    bool admits(std::string_view property, const Value& value) const;
};

/// [document, selection node, context in program form, candidate seq nodes].
Value offersMessage(const Value& document, const DocumentSelection& selection, const EditContext& context,
                    const std::vector<std::vector<Value>>& candidates);
/// [offers answer, booleans, none], or [none, [], error text]; what the background worker runs.
Value offersJob(const Value& message);
/// `offersJob` on a copy of the message in the background worker.
QFuture<Value> offersInBackground(const Value& message);
std::optional<EditOffers> offersOf(const Value& reply);

namespace detail {
Value offersJobWith(const EditProgram& program, const Value& message);
/// A copy of a value that shares no list with it.
Value deepCopy(const Value& value);
/// How many contexts `workerCopy` keeps a copy of.
constexpr std::size_t kKeptContexts = 4;
/// The offers message as the view's one worker gets it: a copy sharing no list with it, whose
/// context is the copy made when that very context was last sent (made now when it is not among
/// the last `kKeptContexts`). For a worker that runs one job at a time.
Value workerCopy(const Value& message);
}  // namespace detail

}  // namespace present

template <>
struct std::hash<present::DocumentPosition> {
    std::size_t operator()(const present::DocumentPosition& position) const noexcept;
};
template <>
struct std::hash<present::DocumentSelection> {
    std::size_t operator()(const present::DocumentSelection& selection) const noexcept;
};
