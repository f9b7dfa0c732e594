#pragma once

// f_recode without copying what the copy would leave as it is.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::decoder {

// A tree equal to f_recode(node), or the same refusal, that shares with `node` every part the
// copy would rebuild unchanged: only maps out of key order, and what holds them, are new.
Value f_recode_shared(const Value& node);
// A paragraph of plain runs, bare or under a layer holding one identifier, that f_recode_shared
// proved by its shape and hands back as it is: its node, its number of runs, whether it stands
// under the layer (the node is then the layer's), and the identifier's length in code points.
struct ProvenParagraph {
    const void* node;
    std::size_t runs;
    std::size_t identifierPoints;
    bool identified;
};
// f_recode_shared, noting in `proven` the paragraphs it proved by their shape, in the order met;
// none when the copy is made afresh.
Value f_recode_shared(const Value& node, std::vector<ProvenParagraph>& proven);

// A sequence's item as a walk read it just before the recode: a paragraph of plain runs with its
// :block key first, bare (form 1) or under a layer holding one non-empty identifier (form 3),
// with its number of runs, whether every run text and the identifier hold no lone surrogate,
// and the identifier's length in code points; any other form the recode reads itself.
struct ReadParagraph {
    std::uint32_t runs = 0;
    std::uint32_t identifierPoints = 0;
    std::uint8_t form = 0;
    bool codecTexts = false;
};
// While one is open on a thread, the recodes there take each item of a sequence it has read as
// read, instead of reading the item's nodes again; the items must not change while it is open.
class ReadParagraphs {
public:
    ReadParagraphs(const ReadParagraphs&) = delete;
    ReadParagraphs& operator=(const ReadParagraphs&) = delete;
    // The innermost open on this thread, or null.
    static const ReadParagraphs* current();
    // What was read of these very items, one per item, or null.
    virtual const ReadParagraph* readOf(const List& items) const = 0;

protected:
    ReadParagraphs();
    virtual ~ReadParagraphs();

private:
    const ReadParagraphs* _outer;
};
// True exactly when f_recode(node) answers a tree equal to node (false where it refuses).
bool f_recode_keeps(const Value& node);

namespace detail {
// The same two answers by the walk that keeps a record per container: the reference for tests.
Value recodeSharedByRecords(const Value& node);
bool recodeKeepsByRecords(const Value& node);
}  // namespace detail

}  // namespace programs::decoder
