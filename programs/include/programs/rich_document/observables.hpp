#pragma once

// The observable model of a rich document: block and run records built in one walk, numbers of
// sections, figures, tables, list items, notes and citations, and the readers answered on demand
// (contents entries, table geometry, effective and converted values, run texts), with the exact
// number model and the value comparisons that expectations use.
//
// The state is a C++ record: run records live in one arena and every list holds their indices,
// so a change to a record shows in every list. What the readers hand out keeps node shapes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gmpxx.h>

#include "programs/runtime/value.hpp"

namespace programs::rich_document {

/// Largest decimal exponent (either sign) of a value that must be built in full: a length in EMU,
/// a decimal text, a power of ten. Comparisons never build one and hold at any exponent.
inline constexpr std::int64_t kDecimalExponentLimit = 4096;
/// Longest counter text a style writes; past it the value is written in plain decimal.
inline constexpr std::size_t kCounterTextLimit = 4096;
/// Most positions a table's occupancy grid may hold; a cell past it takes no room.
inline constexpr std::int64_t kGridPositionLimit = 1000000;

// ---------------------------------------------------------------------------------------------
// Exact numbers.

/// mantissa × 10^exponent, as written (not reduced).
struct Decimal {
    mpz_class mantissa;
    mpz_class exponent;
};
/// numerator / denominator, the denominator positive (not reduced).
struct Rational {
    mpz_class numerator;
    mpz_class denominator;
};
/// An exact length in EMU, or none.
using EmuLength = std::optional<Rational>;

/// 10^n (1 for n of 0 or below); none past `kDecimalExponentLimit`.
std::optional<mpz_class> f_ck_pow10(const mpz_class& n);
/// The exact value of an int or decimal node (annotations stripped), as mantissa and exponent.
std::optional<Decimal> f_ck_number(const Value& value);
/// The rational of a number, built only while its exponent is within the limit.
std::optional<Rational> f_ck_rational(const Decimal& number);
/// Exact equality of two decimal values, never building a power of ten.
bool f_ck_decimal_equal(const Decimal& a, const Decimal& b);
/// The canonical decimal text of a number; none when its exponent is past the limit.
std::optional<std::string> f_ck_decimal_text(const Value& number);
/// Whether a text is the canonical decimal text of the number, at any exponent.
bool f_ck_is_decimal_text(const Decimal& number, std::string_view text);
/// Whether the text ends with the suffix, by code points.
bool f_ck_ends(std::string_view text, std::string_view suffix);
/// Tag 70101 around a seq of exactly two items (the outer node only).
bool f_ck_annotated(const Value& value);
/// The annotation nodes of an annotated value whose annotations item is a seq.
const List& f_ck_annotations(const Value& value);
/// A tagged node with the tag "obj".
bool f_ck_is_object(const Value& value);
/// The value in EMU (mantissa × factor, exponent) when it is a number with an absolute unit.
std::optional<Decimal> f_ck_as_emu(const Value& value);
/// Strict equality of two observable values.
bool f_ck_equal(const Value& a, const Value& b);
/// Whether the observed value satisfies the expected one.
bool f_ck_same(const Value& expected, const Value& observed);
/// Partial match of an expected map against an observed object.
bool f_ck_partial(const Value& expected, const Value& observed);

// ---------------------------------------------------------------------------------------------
// State.

using RunId = std::size_t;
using RunList = std::vector<RunId>;

/// Where a link, reference, note or cite leads: empty, [kind, target] or ["document", name, fragment].
using RunDestination = std::vector<std::string>;

struct ObservableRun {
    std::string kind;
    Value text;  // a text node or the absent node
    std::string identifier;
    RunList content, base, reading;
    RunDestination destination;
    Value runMap;  // the run map or the absent node
    bool inLines = false;
    bool hasActualText = false;
    bool hasExpansion = false;
    Value language;  // a text node or the absent node
    std::string locator;
    Value number;  // a text node or the absent node
    std::int64_t blockIndex = -1;
    std::string pathText;
    std::vector<RunList> name;  // empty, or an image's one name list
};

struct RunHolder {
    std::string key;
    RunList runs;
};

struct ObservableBlock {
    std::string kind;
    std::string identifier;
    std::int64_t parent = -1;
    Value path;
    std::string pathText;
    Value block;
    std::int64_t level = -1;
    Value number;  // absent or a text node
    std::string role, master, scope;
    Value decorative;  // absent, or a bool node for a figure
    std::string over, contentsOf;
    std::optional<mpz_class> contentsDepth;
    std::vector<RunHolder> holders;
    std::vector<RunList> lines;
    bool hasLines = false;
    List childValues;
    std::vector<std::int64_t> children;
    std::int64_t sectionDepth = 0;
    std::string scheme;
    std::int64_t itemCount = 0;
    bool unsupportedText = false;
    std::optional<EmuLength> childExtent;
    std::optional<EmuLength> size;
    std::string listScheme;
    std::vector<std::pair<std::string, Value>> convertedProperties;
    std::vector<std::int32_t> convertedSlots;  // by property row: its place in convertedProperties, or -1
};

struct IdentifierEntry {
    std::string identifier;
    std::string kind;
    Value number;
    std::int64_t level = -1;
    std::string pathText;
    std::int64_t node = -1;
    std::int64_t ownerNode = -1;
    Value runMap;
};

struct SchemeCounters {
    std::string scheme;
    std::vector<std::int64_t> counters;
};
struct FlatCounter {
    std::string family;
    std::int64_t count = 0;
};
struct ClosedList {
    std::string identifier;
    std::int64_t itemCount = 0;
};
struct NoteCall {
    RunId run;
    std::string name;
};
struct WorkNumber {
    std::string work;
    std::int64_t number;
};
struct ListedWork {
    std::string work;
    std::string numberText;
};
struct CitationSettings {
    std::string style;
    std::string numbering;
};
struct NoteBodyRange {
    std::string name;
    Value number;  // a text node or a null node
    std::int64_t firstNode;
    std::int64_t endNode;
};
/// ("block", block) / ("string", path text, block) / ("run", path text, block, run map).
struct DocumentEvent {
    std::string form;
    std::string pathText;
    std::int64_t block;
    Value runMap;
};
struct PropertyRow {
    std::string key;
    bool inherited;
    Value defaultValue;
    std::int64_t named = -1;  // the row a lookup by this key finds (the last so named)
};

struct ObservablesState {
    std::vector<ObservableBlock> blocks;
    std::vector<IdentifierEntry> identifiers;
    std::vector<SchemeCounters> nestedCounters;
    std::vector<FlatCounter> flatCounters;
    std::vector<ClosedList> closedLists;
    std::vector<std::int64_t> figures, tables, sections;
    std::vector<NoteCall> notes;
    RunList citations;
    Value document;
    Value hostContext;
    Value resolution;
    std::uint64_t unsupported = 0;
    std::vector<PropertyRow> propertyRows;
    std::uint64_t unsupportedAtBuild = 0;
    std::string flow;
    std::vector<ListedWork> listedWorks;
    bool authorSortUnsupported = false;
    std::vector<DocumentEvent> events;
    std::optional<std::vector<std::string>> lengthUnits;
    std::vector<NoteBodyRange> noteBodies;
    std::vector<WorkNumber> workNumbers;
    CitationSettings citationSettings;
    std::int64_t mainBlockCount = -1;
    std::optional<std::array<std::int64_t, 4>> mainCounts;
    /// The answer's text node of each path it names, made once: the content tree's places and
    /// the format table's keys are one node each.
    mutable std::unordered_map<std::string, Value> pathNodes;

    /// The arena of run records; lists hold indices into it.
    std::vector<ObservableRun> runs;
    /// Hot lookups: the last identifier entry and the last closed list of each identifier.
    std::unordered_map<std::string, std::size_t> identifierIndex;
    std::unordered_map<std::string, std::size_t> closedListIndex;
    /// The last row of each property key in `propertyRows`, found by a view of the key.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> propertyIndex;
    /// `f_ck_default` by row, for defaults that raised nothing (the document's defaults and the
    /// contract's do not change during a run).
    std::vector<Value> defaultsByRow;
    /// Contract defaults already turned into values, by row (absent until first read; a default
    /// that raises `unsupported` is never kept, so it raises again on every read).
    std::vector<Value> tableDefaults;
    /// The document's `:defaults` map (annotations stripped), read once; absent when none.
    std::optional<Value> defaults;
    /// Conversions that read no em length, no extent and raised nothing, by the identity of the
    /// value converted (the value is kept, so its identity stays its own).
    std::unordered_map<const void*, std::pair<Value, Value>> convertMemo;
};

/// An `OpenFrame` ("open") or a `CloseFrame` ("close", node) of the work stack.
struct WorkFrame {
    bool close = false;
    std::int64_t node = -1;
    Value block;
    Value path;
    Value options;
    std::int64_t parent = -1;
    std::int64_t includeLevel = -1;
};
using WorkStack = std::vector<WorkFrame>;

// ---------------------------------------------------------------------------------------------
// Build and block records.

/// The observable model of the document under the selected variants.
ObservablesState f_ck_build(const Value& document, const Value& hostContext, const Value& selected);
bool f_ck_push(WorkStack& stack, const Value& resolved, const Value& basePath, std::string_view key,
               std::int64_t parent);
bool f_ck_walk(ObservablesState& state, WorkStack& stack);
bool f_ck_open(ObservablesState& state, WorkStack& stack, const WorkFrame& frame);
bool f_ck_close(ObservablesState& state, std::int64_t block);
/// The last entry with the identifier; null for "" or none.
const IdentifierEntry* f_ck_lookup(const ObservablesState& state, std::string_view identifier);
Value f_ck_tag(const ObservablesState& state, std::string_view kind);
std::string f_ck_path_text(const Value& path);
void f_ck_add_identifier(ObservablesState& state, IdentifierEntry entry);

// Node makers.
Value f_ck_pair(std::string_view key, Value value);
Value f_ck_obj(List entries);
Value f_ck_symbol(std::string_view name);
Value f_ck_int_value(const mpz_class& n);
Value f_ck_int_value(std::int64_t n);
Value f_ck_text_or_null(std::string_view text);

// Numbering and counter styles.
std::string f_ck_next_number(ObservablesState& state, const std::string& reference, std::int64_t depth);
std::string f_ck_next_flat(ObservablesState& state, const std::string& reference, std::string_view family);
std::string f_ck_format_counter(ObservablesState& state, std::string_view reference, const mpz_class& value);
/// The scheme's map node, or none.
std::optional<Value> f_ck_scheme(const ObservablesState& state, std::string_view reference);
std::string f_ck_default_scheme(const ObservablesState& state, std::string_view kind);
std::string f_ck_counter(ObservablesState& state, const mpz_class& value, std::string_view style,
                         const std::vector<std::string>& marks, const mpz_class& pad);
std::vector<char32_t> f_ck_digit_set(std::string_view style);
std::vector<char32_t> f_ck_alphabet(std::string_view style);
std::vector<char32_t> f_ck_range(char32_t first, std::size_t count);
std::string f_ck_alphabetic(const mpz_class& value, const std::vector<char32_t>& alphabet);
struct AdditiveRow {
    unsigned weight;
    std::string symbol;
};
std::string f_ck_additive(const mpz_class& value, const std::vector<AdditiveRow>& table);
const std::vector<AdditiveRow>& f_ck_roman_table(bool upper);
const std::vector<AdditiveRow>& f_ck_hebrew_table();

// Notes, citations and note bodies.
bool f_ck_number_notes(ObservablesState& state);
Value f_ck_first_number(const ObservablesState& state, std::string_view name, std::size_t count);
bool f_ck_citations(ObservablesState& state);
std::string f_ck_cite_text(ObservablesState& state, std::string_view style, std::string_view name,
                           std::int64_t number, std::string_view locator, std::string_view numbering);
std::optional<std::string> f_ck_author(const Value& work);
bool f_ck_note_bodies(ObservablesState& state, const Value& resolution);

// Contents entries and table geometry.
Value f_ck_entries(ObservablesState& state, std::int64_t contentsBlock);
Value f_ck_entry(Value to, Value number, std::string_view name, std::int64_t level);
std::string f_ck_derived_id(std::string_view pathText);
bool f_ck_within(const ObservablesState& state, std::string_view of, std::string_view pathText);
struct TableGeometry {
    std::int64_t rows;
    std::int64_t columns;
    bool operator==(const TableGeometry&) const = default;
};
TableGeometry f_ck_geometry(ObservablesState& state, std::int64_t table);
std::optional<mpz_class> f_ck_opt_int(const Value& value);

// Run text.
std::string f_ck_run_text(const ObservablesState& state, RunId run);
std::string f_ck_runs_text(const ObservablesState& state, const RunList& runs);
std::optional<RunList> f_ck_runs_under(const ObservableBlock& block, std::string_view key);

// Property values, styles and lengths.
const std::vector<PropertyRow>& f_ck_props(ObservablesState& state);
const PropertyRow* f_ck_prop(ObservablesState& state, std::string_view name);
// The row index of a property name (the last row so named), or -1.
std::int64_t f_ck_prop_index(ObservablesState& state, std::string_view name);
// Keeps a block's converted value; a name is kept once, the first value standing.
void f_ck_keep_converted(ObservablesState& state, std::int64_t block, std::string name, Value value);
// The same, for a name whose f_ck_prop_index is known.
void f_ck_keep_converted_at(ObservablesState& state, std::int64_t block, std::int64_t row, std::string name, Value value);
// f_ck_default of the row's key, by the row's `named` index.
Value f_ck_default_of(ObservablesState& state, const PropertyRow& row);
// The kept converted value of the property whose row index f_ck_prop_index gave, if any.
const Value* f_ck_converted_at(const ObservableBlock& block, std::int64_t row);
Value f_ck_value(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap, std::string_view name);
Value f_ck_default(ObservablesState& state, std::string_view name);
Value f_ck_table_default(ObservablesState& state, std::string_view name);
Value f_ck_zero();
std::vector<Value> f_ck_style_chain(const ObservablesState& state, std::string_view reference);
Value f_ck_declared(const ObservablesState& state, std::string_view key, std::string_view name);
bool f_ck_unsupported(ObservablesState& state);

std::string f_ck_unit(const Value& value);
std::int64_t f_ck_unit_emu(std::string_view unit);
bool f_ck_is_length_unit(ObservablesState& state, std::string_view unit);
/// The exact length of a length node; a number past the exponent limit raises `unsupported`.
EmuLength f_ck_length_emu(ObservablesState& state, const Value& value, const EmuLength& em, const EmuLength& extent,
                          bool keepEmu);
mpz_class f_ck_round_even(const Rational& length);
Value f_ck_emu_value(const mpz_class& n);
Value f_ck_convert(ObservablesState& state, const Value& value, const EmuLength& em, const EmuLength& extent);
Value f_ck_holder_conv(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap, const EmuLength& em,
                       std::string_view name);
Value f_ck_conv(ObservablesState& state, std::int64_t block, std::string_view name);
EmuLength f_ck_holder_size(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap);
EmuLength f_ck_node_size(ObservablesState& state, std::int64_t block);
EmuLength f_ck_extent_in(ObservablesState& state, std::int64_t block);
EmuLength f_ck_child_extent(ObservablesState& state, std::int64_t block);
EmuLength f_ck_root_extent(ObservablesState& state);
EmuLength f_ck_content_width(ObservablesState& state, const Value& pageMaster);

// Runs, merging and white space.
std::optional<RunId> f_ck_run(ObservablesState& state, const Value& run, std::int64_t blockIndex, bool inLines,
                              const Value& path);
RunList f_ck_runs(ObservablesState& state, const Value& runs, std::int64_t blockIndex, bool inLines,
                  const Value& path);
RunList f_ck_runs_merged(ObservablesState& state, const Value& runs, std::int64_t blockIndex, bool inLines,
                         const Value& path);
bool f_ck_normalise_runs(ObservablesState& state, const RunList& runs);
RunList& f_ck_leaves(const ObservablesState& state, const RunList& runs, RunList& leaves);
bool f_ck_textual(const ObservableRun& run);
bool f_ck_mergeable(ObservablesState& state, RunId earlier, RunId later, std::int64_t blockIndex);
bool f_ck_same_format(ObservablesState& state, std::int64_t blockIndex, RunId a, RunId b);
bool f_ck_same_optional(const Value& x, const Value& y);
/// The prose text of a `:text` value; flags the block when the value has none.
std::optional<std::string> f_ck_prose(ObservablesState& state, const Value& value, std::int64_t blockIndex);
RunDestination f_ck_destination(const ObservablesState& state, const Value& runMap);
std::string f_ck_field_value(const ObservablesState& state, const Value& runMap, std::int64_t blockIndex);
Value f_ck_optional_text(const Value& value);
std::string f_ck_normalise(std::string_view text);
std::string f_ck_collapse(std::string_view text);
std::string f_ck_drop_first_space(std::string_view text);
std::string f_ck_drop_last_space(std::string_view text);

}  // namespace programs::rich_document
