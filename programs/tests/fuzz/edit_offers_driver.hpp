/*
 * Turns one fuzz input into two independent requests on the same document and judges each answer.
 * After the length prefix and document bytes, a single Draw supplies the selection and then the
 * candidate commands, so every draw shifts the meaning of the bytes after it. The offers answer is
 * judged by its shape, and an applied document by whether it encodes to the same bytes again.
 * Broken reports a violated rule, while input that does not decode gives NotDecoded.
 */
#pragma once

// One offers fuzz round: a document decoded from the input, a selection and a candidate command
// list drawn from the rest, through "offers" and "apply-all". The offers map always holds its nine
// members in order, or the program stops with an argument error. The input starts with the
// document's byte length (two bytes, little-endian).

#include <array>
#include <string_view>

#include "edit_apply_driver.hpp"

namespace programs::edit::fuzz {

// Order matters here, as offersShape compares by position.
inline constexpr std::array<std::string_view, 9> kOffersMembers{"at",     "block",  "kind",       "blocks",  "level",
                                                                "levels", "styles", "properties", "commands"};

// Cases 7 and 8 both reach the default, so a position is twice as likely as any other kind. Once
// the input is used up Draw gives zeros, and the result is the text "note".
inline Value drawPayloadValue(Draw& d, const std::vector<BlockEntry>& blocks) {
    switch (d.below(9)) {
    case 0: return node::text(d.byte() % 2 ? "https://example.org" : "note");
    case 1: return node::tagged("70100", node::text(d.byte() % 2 ? "paragraph" : "previous"));
    case 2: return blocks.empty() ? node::null() : blocks[d.below(blocks.size())].node;
    case 3: return node::map({node::pair(node::text(d.byte() % 2 ? "weight" : "columns"), intNode(static_cast<std::int8_t>(d.byte())))});
    case 4: return intNode(static_cast<std::int8_t>(d.byte()));
    case 5: return node::seq({node::text("x"), node::tagged("70103", node::text("styles.s"))});
    case 6: return node::boolean(d.byte() % 2 != 0);
    default: return drawPosition(d, blocks);
    }
}

// Keys are drawn independently of the command name and of each other, so a payload may lack
// members, hold unrelated ones or repeat a key.
inline Value drawAnyCommand(Draw& d, const Value& document) {
    const std::vector<BlockEntry> blocks = f_de_all_blocks(document);
    const Value name = node::text(f_de_names()[d.below(f_de_names().size())]);
    static const char* members[] = {"at",     "from",  "to",    "text",    "block",      "direction", "level",
                                    "index",  "columns", "rows", "name",   "destination", "style",     "properties",
                                    "blocks", "run",   "scheme", "role",   "key",         "value",     "header"};
    List pairs;
    // Between one and six pairs: a byte of 11 gives 11 % 6 + 1 = 6.
    for (std::size_t n = d.below(6) + 1; n > 0; --n) {
        pairs.push_back(node::pair(node::text(members[d.below(std::size(members))]), drawPayloadValue(d, blocks)));
    }
    return node::seq({name, node::map(std::move(pairs))});
}

inline bool offersShape(const Value& answer) {
    if (!isNodeKind(answer, "map")) return false;
    const List& pairs = pairsOf(answer);
    // The size must match before the loop, which indexes kOffersMembers by the answer's own pair
    // count.
    if (pairs.size() != kOffersMembers.size()) return false;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!isTextKey(pairs[i].items()[0], kOffersMembers[i])) return false;
    }
    return true;
}

// `answered`, when given, counts the rounds whose offers request answered.
inline Round editOffersRound(const std::uint8_t* data, std::size_t size, int* answered = nullptr) {
    if (size < 2) return Round::NotDecoded;
    // The early return above keeps size - 2 from wrapping. Prefix bytes 5 and 1 ask for 5 + 256 =
    // 261 bytes; with a size of 100 that is cut to 98, leaving Draw empty.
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
    static const RichDocumentCheck check = [](const Value&, const Value&) { return Value::list(); };
    const std::vector<BlockEntry> blocks = f_de_all_blocks(document);
    List selection;
    for (std::size_t n = d.below(3); n > 0; --n) selection.push_back(drawPosition(d, blocks));
    const Value context = node::map({node::pair(node::text("fresh"), node::seq({node::text("f1"), node::text("f2"), node::text("f3")}))});
    try {
        const Value answer =
            f_document_edit(Value::list({Value::text("offers"), document, node::seq(std::move(selection)), context}), check);
        if (!offersShape(answer)) return Round::Broken;
        // Counted only after the shape check has passed.
        if (answered) ++*answered;
    } catch (const ArgumentError&) {
    }
    // A separate try, so an argument error from offers still lets apply-all run. An answer without
    // a document passes deterministic.
    try {
        List commands;
        for (std::size_t n = d.below(4) + 1; n > 0; --n) commands.push_back(drawAnyCommand(d, document));
        const Value all = f_document_edit(Value::list({Value::text("apply-all"), document, node::seq(std::move(commands)), context}), check);
        if (!deterministic(all)) return Round::Broken;
    } catch (const ArgumentError&) {
    }
    return Round::Ran;
}

}  // namespace programs::edit::fuzz
