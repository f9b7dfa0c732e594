#pragma once

// The short (canonical) and long spelling of rich documents, and the spelling program.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "programs/codec/recode.hpp"
#include "programs/runtime/value.hpp"

namespace programs::rich_document {

/// Depth at which the recursive rewrites and the parameter substitution stop with
/// "rich-document depth limit".
inline constexpr std::size_t kRichDocumentDepthLimit = 256;

/// True for the holder kinds "table-cell", "table-header", "list-item" and "definition".
bool f_rst_holds_kind(std::string_view kind);
/// "table-cell" for "table-row", "list-item" for "list", else "".
std::string_view f_rst_plain_kind(std::string_view kind);
/// The block map {block :<kind>, content <content>}.
Value f_rst_block_map(std::string_view kind, const Value& content);
/// The node in the long spelling, reading kinds through annotations; callers pass depth 0.
Value f_rst_expand(const Value& node, std::int64_t depth);

/// The spelling program's entry: ["expand" | "canonical", document] -> the rewritten document.
Value f_rich_document_spelling(const Value& request);
/// The entry as a host calls it: imports the request, runs the entry, exports the answer.
Value runSpelling(const Value& request);

/// The node in the short spelling.
Value f_rs_canonical(const Value& node, std::int64_t depth);
/// The node in the long spelling, reading kinds from bare :block symbols only.
Value f_rs_expand(const Value& node, std::int64_t depth);
/// The same two rewrites by plain copying walks, kept to compare the ones above with.
Value f_rs_canonical_reference(const Value& node, std::int64_t depth);
Value f_rs_expand_reference(const Value& node, std::int64_t depth);
/// The text of the bare symbol under a map's first "block" entry, else "".
std::string_view f_rs_kind(const Value& node);
/// The text of a bare symbol node, else "".
std::string_view f_rs_symbol(const Value& node);
/// True when some entry of the map node is keyed by the text node "content".
bool f_rs_has(const Value& mapNode);
/// The :content sequence of a two-entry block of that kind, else ["null"].
Value f_rs_plain(const Value& node, std::string_view kind);
/// The single text node of a one-item sequence holding a text, else the node itself.
Value f_rs_entry(const Value& node);

/// While one is open on a thread, the rewrites above keep what they read of a long sequence's
/// plain paragraphs, and a whole check of the document they give back reads the same sequence's
/// from there instead of reading them again (the edit gate's canonical spelling, then its check).
/// Each kept sequence is held, so no other can take its place; nothing outlives the scope.
/// The recodes on the same thread take the paragraphs read there as read (decoder::ReadParagraphs).
class PlainParagraphsKept : public decoder::ReadParagraphs {
public:
    PlainParagraphsKept();
    ~PlainParagraphsKept() override;
    PlainParagraphsKept(const PlainParagraphsKept&) = delete;
    PlainParagraphsKept& operator=(const PlainParagraphsKept&) = delete;

    // Internal, for the rewrites and the check: the innermost scope open on this thread, or null;
    // the forms kept for a sequence's very items, or null; and keeping them. A form is a plain
    // paragraph's (1 or 2), that form and 2 for one under a layer holding its identifier alone,
    // or 0.
    static PlainParagraphsKept* current();

    // Internal: the forms of a sequence's items, and the identifier text of each item of form 3
    // or 4 (null for the others; none at all when no item is of those forms); and what the
    // recode needs of each item, where the read was asked for it (none otherwise).
    struct Forms {
        std::vector<std::uint8_t> of;
        std::vector<Value> identifiers;
        std::vector<decoder::ReadParagraph> paragraphs;
        const Value* identifier(std::size_t i) const { return identifiers.empty() ? nullptr : &identifiers[i]; }
    };
    // The forms of those items, read from them; with what the recode needs where asked.
    static Forms read(const List& items, bool forRecode = false);
    // The same forms, where a sequence kept here or in an enclosing scope holds the very same
    // items at its ends taken from there, and only the items between those ends read.
    Forms readAlong(const List& items) const;

    /// Opens a scope already open on another thread on this one too, while it lives: a part of
    /// the same call run here reads and keeps there. The two threads must not use it at once.
    class Lent {
    public:
        explicit Lent(PlainParagraphsKept& scope);
        ~Lent();
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;

    private:
        PlainParagraphsKept* _outer;
    };
    const Forms* formsOf(const List& items) const;
    const Forms* keep(const Value& seq, Forms forms);
    const decoder::ReadParagraph* readOf(const List& items) const override;

private:
    std::deque<std::pair<Value, Forms>> _kept;
    std::unordered_map<const List*, const Forms*> _byItems;
    PlainParagraphsKept* _outer;
};

}  // namespace programs::rich_document
