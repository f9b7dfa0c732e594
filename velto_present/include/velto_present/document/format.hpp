#pragma once

// What a document says about its looks, as plain values the drawing turns into fonts and
// colours: the resolved look (scheme, base style, theme) and the format table's rows.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "programs/runtime/value.hpp"
#include "velto_present/document/colour.hpp"
#include "velto_present/document/theme.hpp"

namespace present {

using programs::Value;

enum class LineStyle { solid, doubled, dotted, dashed, wavy };

/// A text style; an unset field is inherited from the enclosing style when drawn.
struct TextStyle {
    std::optional<double> fontSize;
    /// A multiple of the font size.
    std::optional<double> lineHeight;
    std::optional<int> weight;
    std::optional<bool> italic;
    std::optional<std::string> family;
    std::vector<std::string> fallbacks;
    std::optional<Colour> colour;
    std::optional<Colour> background;
    std::optional<double> letterSpacing;
    std::optional<double> wordSpacing;
    bool underline = false;
    bool overline = false;
    bool strikethrough = false;
    std::optional<LineStyle> decorationStyle;
    std::optional<Colour> decorationColour;

    bool operator==(const TextStyle&) const = default;
};

/// The integer of a length (an int node annotated with the symbol `emu`); none for anything else.
std::optional<std::int64_t> emuOf(const Value& node);

/// The application's scheme, the ambient base style and the document theme joined.
class ResolvedLook {
public:
    ResolvedLook(ColourScheme scheme, TextStyle base);

    const DocumentCellTheme& theme() const { return *_theme; }
    const ColourScheme& scheme() const { return _scheme; }
    const TextStyle& base() const { return _base; }
    /// The base style's font size, 14 when it has none.
    double em() const { return _base.fontSize.value_or(14.0); }

    Colour accent;
    Colour rule;
    Colour headerFill;
    Colour danger;
    Colour codeWash;
    Colour inkColour;
    Colour caret;
    Colour selection;

    std::optional<Colour> ink(std::string_view name) const;
    std::optional<Colour> fill(std::string_view name) const;
    /// The family first, then its fallbacks; empty for an unknown name.
    std::vector<std::string> family(std::string_view name) const;
    /// 1.6, 1.35, 1.15 and 1.0 for levels 1 (and below), 2, 3, and 4 or more.
    double headingScale(std::int64_t level) const;

private:
    const DocumentCellTheme* _theme;
    ColourScheme _scheme;
    TextStyle _base;
};

/// A colour literal "#rgb", "#rrggbb" or "#rrggbbaa" (trimmed); none otherwise.
std::optional<Colour> colourLiteral(std::string_view text);
/// w ÷ 100 rounded half away from zero, times 100 when from 1 to 9; else the inherited weight or 400.
int weightOf(std::int64_t w, std::optional<int> inherited);

/// A format table's rows, each its key and its row; they live as long as the table (or the copy).
using FormatRows = std::vector<std::pair<std::string_view, const Value*>>;
/// The table's rows in order, read in place where the table is a plain map of text-keyed pairs,
/// else as the node reader gives its entries, copied into `copied`.
FormatRows formatRowsOf(const Value& table, std::vector<std::pair<std::string, Value>>& copied);

/// A document's format table read against a look.
class Format {
public:
    Format(Value table, const ResolvedLook& look);
    /// The same format, read from `last`, the format of another table: only the rows this table
    /// does not share with that one by value, and those it no longer holds, are counted again.
    /// `last` holds no rows after.
    Format(Value table, const ResolvedLook& look, Format&& last);
    // The row values are those of the copied entries, which a move leaves in place and a copy would not.
    Format(const Format&) = delete;
    Format& operator=(const Format&) = delete;
    Format(Format&&) noexcept = default;
    Format& operator=(Format&&) noexcept = default;

    const ResolvedLook& look() const { return *_look; }
    /// The body size in EMU: the commonest positive `size`, the smaller on a tie; 152400 without one.
    std::int64_t bodySize() const { return _bodySize; }
    /// The printed form of the commonest value of weight, slant, family, colour and fill.
    const std::optional<std::string>& mode(std::string_view key) const;

    std::optional<Value> row(const std::optional<std::string>& at) const;
    /// A length in pixels: its ratio to the body size times the em; 0 for no length.
    double length(const std::optional<Value>& node) const;
    double lengthAt(const std::optional<std::string>& at, std::string_view key) const;
    std::optional<Colour> fillAt(const std::optional<std::string>& at) const;
    std::optional<Colour> colourOf(const std::optional<Value>& node, bool ink) const;
    /// The inherited style with the row of `at` applied.
    TextStyle style(const std::optional<std::string>& at, const TextStyle& inherited) const;

    /// Lets go of the rows whose path `keep` declines, and of the table: a drawing that will read
    /// only the others keeps them. The body size and the commonest values stay those of the table.
    void keepRows(const std::function<bool(const std::string&)>& keep);
    /// Takes the rows let go of back from the same table, resolved again.
    void restoreRows(const Value& table);

    /// The pairs of `table`, where this format read that very table in place (a plain map of
    /// text-keyed pairs); null otherwise.
    const std::vector<Value>* pairsReadInPlace(const Value& table) const {
        return _pairs && table.identity() && table.identity() == _table.identity() ? _pairs : nullptr;
    }

private:
    std::optional<Value> said(const Value& row, std::string_view key) const;
    /// Counts the row's size and commonest-value forms in (`by` above 0) or out (below), `by` times.
    void tally(const Value& row, std::int64_t by);
    void tallyAll(const std::vector<const Value*>& rows, std::int64_t by);
    /// The body size and the commonest values from the counts; false when two values are equally
    /// common, so that the order they were first met in decides.
    bool choose(bool ties);
    void readAll(const std::vector<const Value*>& rows);

    /// Indexes the rows of `_table` (or of `_copied`) by address, the first row of an address winning.
    void index();
    /// Reads the rows of `table`, in place where it is a plain map.
    void take(const Value& table);
    /// The same, reusing the index of `last` where `table` holds the very keys of its table at
    /// the same places but for a few; false, and nothing read, where it cannot.
    bool takeAfter(const Value& table, const Format& last);
    /// Lets go of the rows and the table (a format read from this one holds them now).
    void dropRows();
    std::string_view keyOf(std::uint32_t row) const;
    const Value& valueOf(std::uint32_t row) const;
    const Value* find(std::string_view at) const;

    Value _table;
    /// The rows, where the table is not a plain map read in place (or once `keepRows` let it go).
    std::vector<std::pair<std::string, Value>> _copied;
    /// The table's pairs read in place; null where the rows are `_copied`.
    const std::vector<Value>* _pairs = nullptr;
    /// The rows' values in order, in `_pairs` or `_copied`.
    std::vector<const Value*> _values;
    /// Open addressing over the rows: each slot a row's place plus one, 0 for an empty slot,
    /// `kGone` for a row's slot given up (passed over by look-ups).
    std::vector<std::uint32_t> _slots;
    static constexpr std::uint32_t kGone = 0xffffffffu;
    std::size_t _gone = 0;
    /// Whether two rows share an address (the index then keeps the first).
    bool _duplicates = false;
    const ResolvedLook* _look;
    std::int64_t _bodySize = 152400;
    std::optional<std::string> _modes[5];
    /// Rows by size, and by the printed value of each commonest-value key in first-met order.
    std::map<std::int64_t, std::size_t> _sizes;
    std::vector<std::pair<std::string, std::size_t>> _counts[5];
};

}  // namespace present
