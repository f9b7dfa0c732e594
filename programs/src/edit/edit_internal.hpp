#pragma once

// The edit program's internals: node helpers, positions and paths, the edit environment with its
// fresh state, run text and block walks, results, and the command table.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "programs/edit/edit.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::edit {

// An assertion failure of the program: the message as given.
[[noreturn]] inline void fail(const std::string& message) { throw ArgumentError(message); }
// The same with the program's "document-edit: " in front.
[[noreturn]] inline void stop(std::string_view message) { fail("document-edit: " + std::string(message)); }

// ---- nodes ----

Value absent();
bool isAbsent(const Value& n);
bool isNodeKind(const Value& n, std::string_view kind);
bool isTagged(const Value& n, std::string_view tag);
// Up to 16 annotation layers stripped.
Value f_pg_unwrap(const Value& n);
// True for an annotated node (tag 70101), well formed or not.
bool f_de_wrapped(const Value& n);
// The annotation list and value of one well-formed layer, else false.
/// An annotation layer's [annotations, value] pair, read in place; null for a node that is no layer.
const List* layerInPlace(const Value& n);
bool layerOf(const Value& n, Value& annotations, Value& value);
// The new node put back into every annotation layer of the old one, outermost first.
Value f_de_rekeep(const Value& oldNode, const Value& newNode);
// The value under one layer holding the annotations, or the bare value for none.
Value f_de_wrap(const List& annotations, const Value& value);
// The identifier of the outermost layer, else "".
std::string identifierOf(const Value& n);
// The node with that identifier and no other identifier annotation; at most one layer.
Value f_de_with_id(const Value& n, std::string_view id);

bool isMapNode(const Value& n);  // after stripping
bool isSeqNode(const Value& n);  // after stripping
bool f_de_null(const Value& n);
// Items of a sequence node (layers stripped); none for anything else.
List f_de_items(const Value& n);
// Pairs of a bare map node.
const List& pairsOf(const Value& mapNode);
// The text of a text node, the name of a symbol; "" otherwise (layers stripped).
bool textNodeText(const Value& n, std::string& out);
std::string symbolName(const Value& n);
Value textNode(std::string_view t);
Value symbolNode(std::string_view name);
Value referenceNode(std::string_view target);
Value intNode(std::int64_t v);
Value emptyMap();
Value emptyTextSeq();  // a sequence of one empty text node

// Map members: as stored; absent when missing or not a map.
Value f_de_get(const Value& n, std::string_view key);
bool f_de_has(const Value& n, std::string_view key);
Value f_de_map(const Value& n);
Value f_de_set(const Value& bareMap, std::string_view key, const Value& value);
Value f_de_delete(const Value& bareMap, std::string_view key);
Value f_de_mp(std::initializer_list<std::pair<std::string_view, Value>> pairs);
bool isTextKey(const Value& key, std::string_view text);

// ---- paths and positions ----

// A step is a text value (a map member) or an integer value (a sequence item).
using Path = std::vector<Value>;

struct Position {
    Path path;
    std::string key = "content";
    std::optional<std::int64_t> run;
    std::optional<std::int64_t> offset;
    std::int64_t runOr0() const { return run.value_or(0); }
    std::int64_t offsetOr0() const { return offset.value_or(0); }
};
using Selection = std::vector<Position>;  // empty, or anchor and focus

Position f_de_pos(Path path, std::string key, std::optional<std::int64_t> run, std::optional<std::int64_t> offset);
Selection f_de_caret(const Position& p);
Path f_de_path_of(const Value& pathNode);
Position f_de_position(const Value& node);
Path withStep(Path p, Value step);
Path withKey(Path p, std::string_view key);
Path withIndex(Path p, std::int64_t i);
Path f_de_prefix(const Path& p, std::size_t count);
bool isIndexStep(const Value& s);
// An index step as int64, saturated for big integers.
std::int64_t indexOf(const Value& s);
bool f_de_same_path(const Path& a, const Path& b);
bool isPrefixPath(const Path& prefix, const Path& p);  // proper or equal

Value f_de_at(const Value& n, const Path& path);
Value f_de_replace(const Value& n, const Path& path, const Value& newNode);
// The document with the nodes inserted at the path's last index; nullopt when the holder is a
// node that is neither a sequence nor missing (the caller refuses, never overwriting it).
std::optional<Value> f_de_insert(const Value& document, const Path& path, const List& nodes);
Value f_de_remove(const Value& document, const Path& path);
// The document with the item at the path replaced by the given nodes in its holder.
Value spliceAt(const Value& document, const Path& path, const List& nodes);

// ---- payload readers ----

Position f_de_position_arg(const Value& payload, std::string_view key);
Value f_de_value_arg(const Value& payload, std::string_view key);
std::string f_de_text_arg(const Value& payload, std::string_view key);
std::string f_de_name_arg(const Value& payload, std::string_view key);
std::optional<std::int64_t> f_de_int_arg(const Value& payload, std::string_view key);
bool f_de_bool_arg(const Value& payload, std::string_view key);
Value f_de_map_arg(const Value& payload, std::string_view key);
Value f_de_ref(const Value& n, std::string_view prefix);
std::string f_de_strip(std::string_view text, std::string_view prefix);
bool f_de_given(const Value& payload, std::string_view key);

// ---- environment and fresh identifiers ----

using Assoc = std::vector<std::pair<std::string, std::vector<std::string>>>;
void f_de_assoc_add(Assoc& a, const std::string& key, const std::string& value);
void f_de_assoc_put(Assoc& a, const std::string& key, std::vector<std::string> values);
const std::vector<std::string>& f_de_assoc(const Assoc& a, std::string_view key);

// Lists already in the long spelling, each with the depth its own expansion would reach, so a
// document that a command rebuilt around unchanged blocks is expanded only where it changed.
class LongSpellings {
public:
    /// Items held by the lists kept before they are all let go (the request goes on expanding
    /// afresh from there): a long sequence of commands keeps memory bounded.
    static constexpr std::size_t kKeptItemLimit = std::size_t{1} << 22;

    explicit LongSpellings(std::size_t keptItemLimit = kKeptItemLimit) : _limit(keptItemLimit) {}

    // The node in its long spelling: the same structure as `rich_document::f_rs_expand` gives,
    // failing as it does; lists met before (as results) come back as they are, and so does
    // every list that expanding leaves as it was.
    Value expand(const Value& node);

    // How deep the last expansion's result reaches (0 for a bare value): expanding that result
    // again, or anything made from it by taking items out of its sequences, meets the depth
    // limit only when this does.
    std::int64_t lastHeight() const { return _lastHeight; }
    // True when a long spelling reaching that deep expands again without meeting the limit.
    static bool reexpandable(std::int64_t height);

private:
    std::size_t _limit;
    std::size_t _keptItems = 0;
    std::int64_t _lastHeight = 0;
    struct Known {
        Value kept;  // holds the list, so its address names no other while it is known
        std::int64_t height = 0;
    };
    // The lists made, by address: open addressing in one array, so that a request's many lists
    // cost one allocation to hold and one pass to let go of.
    class KnownTable {
    public:
        const Known* find(const void* key) const;
        void add(const void* key, Known known);
        void clear();

    private:
        struct Slot {
            const void* key = nullptr;
            Known known;
        };
        std::vector<Slot> _slots;
        std::size_t _count = 0;
    };
    std::pair<Value, std::int64_t> expandAt(const Value& node, std::int64_t depth);
    Value known(Value made, std::int64_t height);
    KnownTable _known;
};

struct FreshState {
    bool on = false;
    std::vector<std::string> texts;
    std::size_t next = 0;
    std::unordered_set<std::string> inUse;
    bool exhausted = false;
    // The tree whose identifiers `inUse` is still to be filled from; read at the first fresh
    // identifier a command asks for, so commands that make no block never walk the document.
    std::optional<Value> unread;
};

// Slots 0 to 5 of the environment, read from the context's tables.
struct EnvTables {
    std::vector<std::string> kernel;                                  // slot 0
    std::vector<std::pair<std::string, std::vector<std::string>>> blockContract;  // slot 1
    std::vector<std::string> allKeys;                                 // slot 2
    Assoc kindsByKey;                                                 // slot 3
    Assoc requiredByKind;                                             // slot 4
    std::vector<std::string> properties;                              // slot 5
};

/// Slots 0 to 5 read from a context map (annotation layers stripped or not).
EnvTables f_de_tables(const Value& context);

struct Env {
    // Slots 0 to 5, read from this request's context when a command first asks for them: only
    // set-block, set-format and offers do, so a key or a paste never reads the tables.
    const EnvTables& tables() const {
        if (!readTables) readTables = f_de_tables(context);
        return *readTables;
    }
    Value context;                                                    // the request's context map
    mutable std::optional<EnvTables> readTables;
    Value checkContext;                                               // slot 6
    Value prepared;                                                   // slot 7, absent when none
    FreshState fresh;                                                 // slot 8
    const RichDocumentCheck* check = nullptr;
    const Alongside* alongside = nullptr;
    // The long spellings made so far in this request, kept when it runs several commands.
    std::shared_ptr<LongSpellings> longSpellings;
};

/// Up to this many top-level blocks the gate's check, the longer part there, runs on the calling
/// thread and the contract's validation beside it; past it, where the validation grows the longer,
/// the other way round.
inline constexpr std::size_t kCheckHereUpTo = 2500;

Env f_de_env(const Value& context, const RichDocumentCheck& check);
Value f_de_prepare(const Value& context);
Value f_de_prepared(const Value& contractMember);
List f_de_rows(const Value& context, std::string_view table);
std::vector<std::string> f_de_symbols(const Value& n);
const std::vector<std::string>& f_de_runs_keys(const Env& env, std::string_view kind);

/// The identifiers in `tree`; only those in `among`, where given.
void f_de_identifiers(const Value& tree, std::unordered_set<std::string>& out,
                      const std::unordered_set<std::string_view>* among = nullptr);
std::string f_de_next_fresh(FreshState& fresh);
Value f_de_fresh_one(Env& env, const Value& n);
Value f_de_fresh_tree(Env& env, const Value& n);
Value f_de_made(Env& env, const Value& n);
Value f_de_made_seq(Env& env, const Value& n);

// ---- runs and walks ----

List f_de_runs(const Value& document, const Path& path, std::string_view key);
bool f_de_textual(const Value& run);
std::string f_de_run_text(const Value& run);
std::int64_t f_de_len(std::string_view text);
std::string f_de_cut(std::string_view text, std::int64_t from, std::int64_t to);
std::int64_t f_de_runs_length(const List& runs);
std::int64_t f_de_flat(const Value& document, const Position& p);
Position f_de_from_flat(const Value& document, const Path& path, std::string_view key, std::int64_t flat,
                        bool tieBefore);
Position f_de_end_of(const Value& document, const Path& path, std::string_view key);
List f_de_slice_runs(const List& runs, std::int64_t from, std::int64_t to);
// The runs cut at x: every run in one piece, a zero-length run at x in the later piece.
std::pair<List, List> cutRunsAt(const List& runs, std::int64_t x);
Value f_de_write_run_text(const Value& run, std::string_view text);
std::string f_de_runs_key_of(std::string_view kind);
std::string f_de_kind(const Value& n);
Value f_de_paragraph();

struct BlockEntry {
    Path path;
    Value node;
    std::string kind;
};
std::vector<BlockEntry> f_de_content_blocks(const Value& document);
void f_de_walk(const List& blocks, const Path& path, std::vector<BlockEntry>& out);
// The walk of `f_de_walk`, handing each block's path and node to `visit`; false when `visit`
// stopped it by answering false.
bool f_de_walk_until(const List& blocks, const Path& path, const std::function<bool(const Path&, const Value&)>& visit);
std::vector<BlockEntry> f_de_all_blocks(const Value& document);
int f_de_compare_paths(const Path& x, const Path& y);
std::vector<Path> f_de_sort_paths(std::vector<Path> paths);

// ---- results ----

struct Result {
    bool refused = false;
    Value document;
    Selection selection;
    Value note;   // the null node when the command reports nothing
    List refusals;  // each [rule text, path (finding steps), message text]
};
Result f_de_done(Value document, Selection selection, Value note);
Result f_de_refusal(std::string_view rule, std::string_view message);

// ---- commands ----

using Routine = Result (*)(Env& env, const Value& document, const Value& payload);
struct CommandEntry {
    std::string_view name;
    Routine routine;  // null until built: dispatch then stops with "document-edit: unreachable"
};
// The whole command table in dispatch order, one row per name of the closed set.
std::span<const CommandEntry> commandTable();
bool f_de_has_name(std::string_view name);
Result f_de_command(Env& env, const Value& document, std::string_view name, const Value& payload);

Result f_de_insert_text(Env& env, const Value& document, const Value& payload);
Result f_de_delete_text(Env& env, const Value& document, const Value& payload);
Result f_de_delete_across(const Value& document, const Position& from, const Position& to);
Result f_de_split_block(Env& env, const Value& document, const Value& payload);
Result f_de_merge_blocks(Env& env, const Value& document, const Value& payload);
Result f_de_insert_block(Env& env, const Value& document, const Value& payload);
Result f_de_remove_block(Env& env, const Value& document, const Value& payload);
Result f_de_move_block(Env& env, const Value& document, const Value& payload);
Result f_de_set_block(Env& env, const Value& document, const Value& payload);
Value f_de_default_for(Env& env, std::string_view key, std::string_view kind);

// Runs and formats.
struct Segment {
    Path path;
    std::string key;
    std::int64_t start;
    std::int64_t end;  // may be kEndMarker
};
Path f_de_target(const Position& p);
Value f_de_run_map(const Value& run);
Value f_de_simplify(const Value& run);
std::vector<Segment> f_de_segments(const Value& document, const Position& from, const Position& to);
Result f_de_insert_run_value(const Value& document, const Position& p, const Value& run);
Result f_de_clear_every(const Value& document, const Position& from, const Position& to);
Result f_de_insert_run(Env& env, const Value& document, const Value& payload);
Result f_de_remove_run(Env& env, const Value& document, const Value& payload);
Result f_de_set_style(Env& env, const Value& document, const Value& payload);
Result f_de_set_format(Env& env, const Value& document, const Value& payload);
Result f_de_clear_format(Env& env, const Value& document, const Value& payload);

// Paste, document and field commands, declarations, numbering and roles.
bool f_de_ref_target(const Value& n, std::string& out);
Value f_de_remap(const Value& n, const Value& renames, const Value& declared, bool declare,
                 std::vector<std::string>& missing);
Value f_de_declare(const Value& document, std::string_view mapKey, std::string_view name, const Value& value);
Result f_de_paste(Env& env, const Value& document, const Value& payload);
Result f_de_set_document(Env& env, const Value& document, const Value& payload);
Result f_de_set_field(Env& env, const Value& document, const Value& payload);
Result f_de_declare_resource(Env& env, const Value& document, const Value& payload);
Result f_de_declare_style(Env& env, const Value& document, const Value& payload);
Result f_de_declare_numbering(Env& env, const Value& document, const Value& payload);
Result f_de_set_numbering(Env& env, const Value& document, const Value& payload);
Result f_de_set_role(Env& env, const Value& document, const Value& payload);

// Notes, links and figures.
bool f_de_letter(char32_t c);
bool f_de_is_uri(std::string_view text);
Value f_de_runs_value(const Value& v);
Result f_de_insert_note(Env& env, const Value& document, const Value& payload);
Result f_de_set_link(Env& env, const Value& document, const Value& payload);
Result f_de_place_figure(Env& env, const Value& document, const Value& payload);

// Tables and list items. New cells one command may make: spans past it are refused, never laid out.
inline constexpr std::int64_t kMadeCellLimit = 10'000;
Result f_de_insert_table_row(Env& env, const Value& document, const Value& payload);
Result f_de_insert_table_column(Env& env, const Value& document, const Value& payload);
Result f_de_merge_cells(Env& env, const Value& document, const Value& payload);
Result f_de_split_cell(Env& env, const Value& document, const Value& payload);
Result f_de_insert_list_item(Env& env, const Value& document, const Value& payload);

// Headings and lists.
struct OutlineEntry {
    bool heading;
    std::int64_t level;  // 0 for a body entry
    Path path;
    Value node;
};
using Outline = std::vector<OutlineEntry>;
using NameShape = std::vector<std::optional<std::string>>;  // a run's text, or nothing for another run
void f_de_flatten(const List& blocks, const Path& path, std::int64_t depth, Outline& out);
Outline f_de_outline(const Value& document);
NameShape f_de_name_shape(const Value& block);
bool f_de_same_names(const NameShape& a, const NameShape& b);
std::int64_t f_de_entry_for(const Outline& outline, const Value& document, const Path& path);
std::pair<List, std::size_t> f_de_renest_at(Env& env, const Outline& outline, std::size_t i, std::int64_t open);
List f_de_renest(Env& env, const Outline& outline);
std::optional<List> f_de_with_heading_level(Env& env, const Value& document, const Path& path, std::int64_t level);
Result f_de_set_heading_level(Env& env, const Value& document, const Value& payload);
Result f_de_toggle_list(Env& env, const Value& document, const Value& payload);

// ---- offers ----

bool f_de_trial(Env& env, const Value& requestDocument, const Value& longDocument, std::string_view name, List payload);
bool f_de_parent_admits(const Value& document, const Path& path, std::string_view kind, const Value& context);
// The nearest of the path and its prefixes, longest first, whose block is of one of the kinds.
std::optional<Path> f_de_enclosing(const Value& document, const Path& path, std::initializer_list<std::string_view> kinds);
Value f_de_style_offers(const Value& document, std::string_view group);
// The claimed lect, annotation layers stripped, or the absent node.
Value f_de_claimed_lect(const Env& env, const Value& document);
Value f_de_property_offers(const Env& env, const Value& document, const Value& context, const Path& path);
Value f_de_offers(Env& env, const Value& requestDocument, const Value& document, const Value& selection, const Value& context);

// ---- requests, gate, answers ----

Result f_de_one(Env& env, const Value& document, const Value& command);
// The same for a document already in its long spelling (expanding it again changes nothing).
Result f_de_one_in(Env& env, const Value& document, const Value& command, bool alreadyLong);
// A command's name as written (a text or a symbol), else "".
std::string f_de_command_name(const Value& command);
std::string f_de_command_name(const List& items);  // of a command's items
// Applies the remove-block commands from `from` on that take blocks out of one list, when
// there are at least two, to a document in the long spelling; answers how many it applied.
std::size_t f_de_remove_run(Value& document, const List& commands, std::size_t from);
Result f_de_apply_all(Env& env, const Value& requestDocument, const Value& document, const List& commands);
List f_de_gate(const Env& env, const Value& requestDocument, const Value& resultDocument);
Result f_de_gated(const Env& env, const Value& requestDocument, Result result);
Value f_de_answer(const Env& env, const Result& result, const Value& requestDocument);
Value f_de_selection_node(const Selection& s);
Value f_de_position_node(const Position& p);
Value f_de_path_node(const Path& p);
Value f_de_found_path(const Value& refusalPath);

}  // namespace programs::edit
