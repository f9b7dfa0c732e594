#pragma once

// Exclusion planning for any-of rules: the alternatives' summaries arranged once per rule so a
// value's walk is found without testing each alternative, and the walks one run has found.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::contract::engine {

// How an any-of rule's alternatives are ruled out for a value (see `Run::walked`): the limit
// keys its alternatives' summaries hold, and the summaries arranged to answer for a value with
// a signature without testing each alternative: each one's type word and, per limit key, which
// alternatives limit it and which member spellings each of them admits. Left unused (`usable`
// false) where a limit holds an item the arrangement does not read as the equality test does.
// It depends on the contract alone.
struct ExclusionPlan {
    // A spelling of `admits` read back: its kind byte ('t' a text, 'g' a tagged text), the tag of
    // a tagged text, and the alternatives admitting it. Kept under the spelling's text.
    struct Spelled {
        char kind;
        std::string tag;
        const std::vector<char>* admits;
        std::vector<std::uint32_t> walk;  // of a map with this member, where `keys` is one key
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    using SpelledByText = std::unordered_map<std::string, std::vector<Spelled>, TextHash, std::equal_to<>>;

    bool planned = false;
    std::vector<std::string> keys;
    bool usable = false;
    std::vector<std::string> types;
    std::vector<std::vector<char>> limited;                                  // [key][alternative]
    std::vector<std::unordered_map<std::string, std::vector<char>>> admits;  // [key][spelling][alternative]
    std::vector<SpelledByText> byText;                                       // [key], when usable
    // With one key: the walks of a map without a member under it, and with a member no limit
    // admits.
    std::vector<std::uint32_t> absentWalk, unadmittedWalk;
    // The alternatives walked for a value of each kind (by NodeKind, Other left out) where the
    // kind alone decides: a value other than a map, or any value where no limit has a key.
    bool byKindReady = false;
    std::array<std::vector<std::uint32_t>, 9> byKind;
};

// The alternatives an any-of rule walks for values that read alike, as one run has found them.
struct AnyOfExclusions {
    std::unordered_map<std::string, std::vector<std::uint32_t>> bySignature;
    // Signatures met again by the very nodes under the limit keys (sealed leaves a decoding
    // shares), so their texts need not be read again.
    struct Seen {
        std::vector<const void*> members;
        const std::vector<std::uint32_t>* walk;
    };
    std::vector<Seen> byIdentity;
    // The walks of values whose signature is their kind alone (values other than maps, or any
    // value where no limit has a key), found without writing the signature.
    std::vector<std::pair<std::string, const std::vector<std::uint32_t>*>> byKind;
    // The walks of maps by the rows of alternatives admitting their members, one per limit key.
    struct RowsHash {
        std::size_t operator()(const std::vector<const std::vector<char>*>& rows) const {
            std::size_t h = rows.size();
            for (const auto* row : rows) h = h * 1000003u ^ std::hash<const void*>()(row);
            return h;
        }
    };
    std::unordered_map<std::vector<const std::vector<char>*>, std::vector<std::uint32_t>, RowsHash> byRows;
};

// Rows of admitting alternatives kept per any-of rule.
inline constexpr std::size_t kRowSignatures = 4096;

// Kinds kept per any-of rule.
inline constexpr std::size_t kKindSignatures = 16;

// Members by identity kept per any-of rule.
inline constexpr std::size_t kIdentitySignatures = 16;

/// Appends a text with its length in front, as signatures and spellings hold it.
void appendSized(std::string& out, std::string_view text);
/// The spelling parts of a member that is exactly a text node ('t') or a tagged text node
/// ('g'), as `appendMember` writes them; false for any other member.
bool memberParts(const Value& member, char& kind, std::string_view& tag, std::string_view& text);
/// Appends a member's spelling ('0' for none); false for a member that gives no signature.
bool appendMember(std::string& out, const Value* member);
/// The alternatives of the kind (or of any kind) that no limit excludes, given per limit key the
/// alternatives admitting the value's member (null where it has none, empty where none admits it).
void admittedWalk(const ExclusionPlan& known, std::string_view kind,
                  const std::vector<const std::vector<char>*>& admitting, std::vector<std::uint32_t>& out);

}  // namespace programs::contract::engine
