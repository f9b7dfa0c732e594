#pragma once

// The paste library: the payload of a paste, the picture payload with its resource declaration,
// and the conversions that turn pasted blocks into plainer forms and into text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "programs/runtime/value.hpp"
#include "velto_present/node/node.hpp"

namespace present {

/// Deepest nesting of blocks, and of runs inside runs, that the plainer forms convert; what lies
/// deeper is kept as it is (`plainBlock`) or gives nothing (`paragraphsOf`, `plainRuns`, `textOf`).
inline constexpr std::size_t kPasteDepthLimit = 256;
/// Deepest node nesting `_unnamed` converts; deeper nodes keep their identifiers.
inline constexpr std::size_t kPasteNodeDepthLimit = 1024;

/// Resource declarations by bare resource name, in the order they came.
using PasteDeclarations = std::vector<std::pair<std::string, Value>>;

/// What a paste hands the editor: blocks, the resources they cite, and the clipboard's text.
struct DocumentPaste {
    std::vector<Value> blocks;
    PasteDeclarations declarations;
    /// The clipboard's plain text; lone surrogates are replaced by U+FFFD when made with `of`.
    std::optional<std::u16string> text;

    /// A payload whose text keeps no lone surrogate.
    static DocumentPaste of(std::vector<Value> blocks, PasteDeclarations declarations,
                            std::optional<std::u16string_view> text);
    /// The payload of one pasted picture: one figure citing "resources.picture" and the
    /// declaration "picture". Height and width are in pixels.
    static DocumentPaste picture(std::span<const std::uint8_t> bytes, const Value& location, std::int64_t height,
                                 std::string_view mediaType, std::int64_t width);
    /// The external reference to a stored asset: the reference to the name, annotated `external`.
    static Value declaration(std::string_view name);

    bool isEmpty() const { return blocks.empty() && (!text || text->empty()); }
};

/// Where a paste looks first: a payload, or none when the source has nothing usable.
using PasteSource = std::function<QCoro::Task<std::optional<DocumentPaste>>()>;

/// The length node of a pixel count at 96 pixels per inch, in points, exactly.
Value pixelLength(std::int64_t pixels);
/// The hash node of the bytes' SHA-256 digest.
Value digestOf(std::span<const std::uint8_t> bytes);
/// The 32 digest bytes, from the hashes program.
programs::Bytes sha256(std::span<const std::uint8_t> bytes);
/// The reference node to a name.
Value _reference(std::string_view name);
/// The node annotated with the symbol `external`.
Value _external(const Value& node);

// ---------------------------------------------------------------------------------------------
// Plainer forms. None changes its input; none fails on a tree in node form.

/// A copy without identifier annotations.
Value _unnamed(const Value& node);
/// The block without its formatting (`format`, `style`, `role`), its runs plain.
Value plainBlock(const Value& block);
/// The block as plain paragraphs; with `pictures`, a figure is kept whole.
std::vector<Value> paragraphsOf(const Value& block, bool pictures = true);
/// Plain runs: formatted text as text, links kept with plain content; never empty.
std::vector<Value> plainRuns(const std::vector<Value>& runs);
/// The text of the blocks, one line per non-blank paragraph, joined by "\n".
std::u16string textOf(const std::vector<Value>& blocks);
/// A run's text, breaks and tabs as a blank.
std::u16string _runWords(const Value& run);

/// The texts of every reference node in the tree, each once, in the order they are met.
std::vector<std::string> referencesIn(const Value& tree);
/// A copy in which every reference text the function renames gets its new text.
Value _renamed(const Value& tree, const std::function<std::optional<std::string>(const std::string&)>& rename);

// ---------------------------------------------------------------------------------------------
// Paste planning.

/// Where the caret goes after a plan: a field (block path and key) and a flat offset in it.
struct PasteCaret {
    Path path;
    std::string key;
    std::size_t offset = 0;
    bool operator==(const PasteCaret&) const = default;
};

/// The commands that put pasted blocks into a document, and the caret in the changed document.
struct PastePlan {
    std::vector<Value> commands;
    std::function<std::optional<PasteCaret>(const Value&)> caret;
};

/// The parent path of pasted blocks and the index of the first of them.
struct PastePoint {
    Path parent;
    std::int64_t index = 0;
    bool operator==(const PastePoint&) const = default;
};

}  // namespace present
