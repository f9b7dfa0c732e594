#pragma once

// One edit fuzz round: a document decoded from the input and commands drawn from the rest of the
// input (any name, positions at the document's blocks or anywhere, payload members of any kind),
// through "apply" and "apply-all", under a given gate's check and context (none by default). Only
// the program's argument errors may stop it; an applied document encodes deterministically, and
// the gate admits it again as it stands (an apply-all of no commands is not refused). The input
// starts with the document's byte length (two bytes, little-endian).

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <span>

#include "edit/edit_internal.hpp"
#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace programs::edit::fuzz {

class Draw {
public:
    Draw(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    std::uint8_t byte() { return _at < _size ? _data[_at++] : 0; }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : byte() % n; }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _at = 0;
};

inline Value drawPosition(Draw& d, const std::vector<BlockEntry>& blocks) {
    Value path;
    if (!blocks.empty() && d.byte() % 4 != 0) {
        path = f_de_path_node(blocks[d.below(blocks.size())].path);
    } else {
        List steps;
        for (std::size_t n = d.below(4); n > 0; --n) {
            steps.push_back(d.byte() % 2 ? node::text("content") : intNode(static_cast<std::int8_t>(d.byte())));
        }
        path = node::seq(std::move(steps));
    }
    static const char* keys[] = {"content", "name", "children", "x"};
    return node::seq({path, node::text(keys[d.below(4)]), intNode(static_cast<std::int8_t>(d.byte()) % 8),
                      intNode(static_cast<std::int8_t>(d.byte()))});
}

inline Value drawCommand(Draw& d, const Value& document) {
    const std::vector<BlockEntry> blocks = f_de_all_blocks(document);
    const std::size_t pick = d.below(34);
    const Value name = pick < 31 ? node::text(f_de_names()[pick]) : node::text(pick == 31 ? "Insert-Text" : "");
    static const char* members[] = {"at", "from", "to", "text", "block", "direction", "keys"};
    List pairs;
    for (std::size_t n = d.below(5) + 1; n > 0; --n) {
        const char* key = members[d.below(7)];
        Value value;
        switch (d.below(6)) {
        case 0: value = node::text("ab"); break;
        case 1: value = node::tagged("70100", node::text(d.byte() % 2 ? "paragraph" : "next")); break;
        case 2: value = blocks.empty() ? node::null() : blocks[d.below(blocks.size())].node; break;
        case 3: value = node::map({}); break;
        default: value = drawPosition(d, blocks);
        }
        pairs.push_back(node::pair(node::text(key), value));
    }
    return node::seq({name, node::map(std::move(pairs))});
}

inline bool deterministic(const Value& answer) {
    const Value document = f_de_get(answer, "document");
    if (isAbsent(document)) return true;
    const Value once = encoder::f_encode(document);
    const Value again = encoder::f_encode(decoder::f_decode(once));
    return once.asBytes() == again.asBytes();
}

// An answered document is one the gate admits: applying no commands to it is not refused.
inline bool admittedAgain(const Value& answer, const Value& context, const RichDocumentCheck& check) {
    const Value document = f_de_get(answer, "document");
    if (isAbsent(document)) return true;
    const Value again = f_document_edit(Value::list({Value::text("apply-all"), document, node::seq({}), context}), check);
    return isAbsent(f_de_get(again, "refused"));
}

inline const RichDocumentCheck& passingCheck() {
    static const RichDocumentCheck check = [](const Value&, const Value&) { return Value::list(); };
    return check;
}

enum class Round { NotDecoded, Ran, Broken };

// `gate`: the prepared context the gate reads (a map node; empty for none) and its check.
inline Round editApplyRound(const std::uint8_t* data, std::size_t size, const Value& gate = node::map({}),
                            const RichDocumentCheck& check = passingCheck()) {
    if (size < 2) return Round::NotDecoded;
    const std::size_t length = std::min<std::size_t>(data[0] | (std::size_t{data[1]} << 8), size - 2);
    Value document;
    try {
        document = decoder::f_decode(Value::bytes(std::span<const std::uint8_t>(data + 2, length)));
    } catch (const ProgramError&) {
        return Round::NotDecoded;
    } catch (const ArgumentError&) {
        return Round::NotDecoded;
    }
    Draw d(data + 2 + length, size - 2 - length);
    const Value context = d.byte() % 2 ? f_de_set(gate, "fresh", node::seq({node::text("f1"), node::text("f2")})) : gate;
    try {
        const Value one = f_document_edit(Value::list({Value::text("apply"), document, drawCommand(d, document), context}), check);
        if (!deterministic(one) || !admittedAgain(one, context, check)) return Round::Broken;
        const Value all = f_document_edit(
            Value::list({Value::text("apply-all"), document, node::seq({drawCommand(d, document), drawCommand(d, document)}), context}),
            check);
        if (!deterministic(all) || !admittedAgain(all, context, check)) return Round::Broken;
    } catch (const ArgumentError&) {
    } catch (const ProgramError&) {
    }
    return Round::Ran;
}

}  // namespace programs::edit::fuzz
