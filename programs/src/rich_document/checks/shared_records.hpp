#pragma once

// The block records of the document one whole check judges, and each block's run records, built
// once for that check and read by every group that walks them. Nothing outlives the check: the
// scope drops them when the call that opened it returns. The groups only read the records.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/value.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::detail {

class SharedRecords {
public:
    // Shares the records of `document` (annotation layers removed) until the scope ends.
    explicit SharedRecords(const Value& document);
    ~SharedRecords();
    SharedRecords(const SharedRecords&) = delete;
    SharedRecords& operator=(const SharedRecords&) = delete;

    // The records of the innermost open scope, or null.
    static SharedRecords* current();

    // Null unless `document` is the very node this scope shares.
    const Value* blocksOf(const Value& document);
    // Null unless `record` is one of this scope's block records.
    const Value* runsOf(const Value& record);
    // Null unless `items` are the very :content items of this scope's document.
    const std::vector<PlainParagraph>* plainParagraphsOf(const List& items);
    // The forms those items were read with (PlainParagraphsKept::Forms), once plainParagraphsOf
    // has read them; null before.
    const PlainParagraphsKept::Forms* formsRead() const { return _forms; }
    // The shapes of those items (ItemShapes); null for any other list.
    struct Shapes {
        std::vector<std::uint32_t> of;  // each item's, 0 for none
        std::size_t count;              // one more than the largest
        std::vector<bool> identified;   // by shape: items under a layer holding their identifier
        // By item, the text of its identifier or null: those read with the forms for identified
        // plain paragraphs, else these (none at all when no other item has one).
        const PlainParagraphsKept::Forms* forms;
        std::vector<const Value*> others;
        std::size_t identifiedItems = 0;  // items with an identifier among those
        const Value* identifier(std::size_t i) const {
            if (forms->of[i] >= 3) return forms->identifier(i);
            return others.empty() ? nullptr : others[i];
        }
    };
    const Shapes* shapesOf(const List& items);

private:
    Value _document;                    // held, so no other node can take its identity
    std::optional<Value> _blocks;       // built at the first read, where a group would build it
    std::unordered_map<const void*, std::size_t> _positions;  // block record identity -> position
    std::vector<std::optional<Value>> _runs;                  // built at each block's first read
    const List* _content = nullptr;                           // the document's :content items
    std::optional<std::vector<PlainParagraph>> _plain;        // read at the first ask
    const PlainParagraphsKept::Forms* _forms = nullptr;       // the forms _plain was read from
    std::optional<PlainParagraphsKept::Forms> _ownForms;      // read here where none were kept
    std::optional<Shapes> _shapes;                             // read at the first ask
    SharedRecords* _outer;
};

// The plain paragraphs among a list's items (plainParagraph), read once for the :content items
// of the document a whole check judges and shared by its groups; for any other list, and outside
// a whole check, none (the walks then read every item themselves).
class PlainParagraphs {
public:
    PlainParagraphs() = default;
    explicit PlainParagraphs(const List& items);
    PlainParagraph at(std::size_t i) const { return _shared ? (*_shared)[i] : PlainParagraph::kNone; }
    // Whether item `i` is a plain paragraph under a layer that holds its identifier alone
    // (identifiedInner); false for every item of any other list.
    bool identifiedPlain(std::size_t i) const { return _forms && _forms->of[i] >= 3; }

private:
    const std::vector<PlainParagraph>* _shared = nullptr;
    const PlainParagraphsKept::Forms* _forms = nullptr;
};

// The shapes of a list's items, read once for the :content items of the document a whole check
// judges: items of one shape (sameItemShape) share a number from 1 on, and a quick walk that
// passes one of them passes the others. For any other list, outside a whole check, or with
// sharedShapes off, every item is 0, of no shape shared. The items of an identified shape each
// stand under a layer that holds their own identifier alone (identifiedInner): a walk shares what
// it found of the value under the layer and reads each item's identifier itself.
class ItemShapes {
public:
    ItemShapes() = default;
    explicit ItemShapes(const List& items);
    std::uint32_t at(std::size_t i) const { return _shared ? _shared->of[i] : 0; }
    bool identified(std::uint32_t shape) const { return _shared && _shared->identified[shape]; }
    // The identifier of an item of an identified shape, a text; null for any other item.
    const Value* identifier(std::size_t i) const { return _shared ? _shared->identifier(i) : nullptr; }
    // One more than the largest shape number.
    std::size_t count() const { return _shared ? _shared->count : 1; }
    // How many items have an identifier().
    std::size_t identifiedItems() const { return _shared ? _shared->identifiedItems : 0; }

private:
    const SharedRecords::Shapes* _shared = nullptr;
};

// The block records of a document: the shared ones when a whole check of that very node is open.
Value blocksOf(const Value& document);
// A block record's run records: the shared ones when the record is one of the shared records.
Value runsOf(const Value& record);

}  // namespace programs::rich_document::detail
