// Refs: their names and symbolic chains.

#include "git_repository/parts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::git_repository::detail {

using prelude::f_pg_unwrap;

// Turns a text into its code points, so the tests below count positions in characters, not UTF-8
// bytes.
std::vector<std::int64_t> pointsOf(const Value& text) {
    std::vector<std::int64_t> out;
    const Value points = r_text_points(text);
    for (const Value& p : points.items()) out.push_back(p.asSmall());
    return out;
}

namespace {

// Compares pattern bytes with code points one to one, which works because the patterns used here
// are plain ASCII.
bool matchAt(const std::vector<std::int64_t>& s, std::string_view pattern, std::int64_t pos) {
    const auto len = static_cast<std::int64_t>(pattern.size());
    // ends() passes a negative pos when the pattern is longer than the text: ".lock" against "a"
    // gives 1 - 5 = -4. The test must come before the loop indexes s.
    if (pos < 0 || pos + len > static_cast<std::int64_t>(s.size())) return false;
    for (std::int64_t k = 0; k < len; ++k) {
        if (s[static_cast<std::size_t>(pos + k)] != static_cast<unsigned char>(pattern[static_cast<std::size_t>(k)])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool starts(const std::vector<std::int64_t>& s, std::string_view p) { return matchAt(s, p, 0); }
bool ends(const std::vector<std::int64_t>& s, std::string_view p) {
    return matchAt(s, p, static_cast<std::int64_t>(s.size()) - static_cast<std::int64_t>(p.size()));
}
bool contains(const std::vector<std::int64_t>& s, std::string_view p) {
    // The bound keeps the whole pattern inside the text, so a pattern longer than the text is
    // simply not found.
    for (std::int64_t pos = 0; pos + static_cast<std::int64_t>(p.size()) <= static_cast<std::int64_t>(s.size()); ++pos) {
        if (matchAt(s, p, pos)) return true;
    }
    return false;
}

// Returns true for a name to refuse. The prefix test comes first, so an empty name is refused at
// once.
bool refRefused(const Value& name) {
    std::vector<std::int64_t> s = pointsOf(name);
    if (!starts(s, "refs/")) return true;
    if (contains(s, "..") || contains(s, "//") || contains(s, "@{")) return true;
    if (ends(s, "/") || ends(s, ".") || ends(s, ".lock")) return true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::int64_t c = s[i];
        // A dot may not open a path component: "refs/heads/.x" is refused, "refs/heads/v1.2"
        // passes this test. The i == 0 test also keeps s[i - 1] in bounds.
        if (c == '.' && (i == 0 || s[i - 1] == '/')) return true;
        if (c < 32 || c == 127) return true;
        if (c == ' ' || c == '~' || c == '^' || c == ':' || c == '?' || c == '*' || c == '[' || c == '\\') return true;
    }
    return false;
}

// Follows the chain of targets from each ref in turn and reports the starting ref if the chain
// comes back to a name already met. A ref that only leads into a loop is reported too: with a -> b
// -> c -> b, the walks from a, b and c each give a finding.
List symbolicCyclesList(const Value& block) {
    List out;
    std::vector<Member> refs = members(raw(block, "refs"));
    for (const Member& ref : refs) {
        std::vector<std::string> seen = {std::string(ref.key.asText())};
        Value current = ref.value;
        while (true) {
            Symbolic s = symbolic(current);
            if (!s.ok) break;
            std::string target(s.target.asText());
            bool cycle = false;
            for (const std::string& name : seen) cycle = cycle || name == target;
            if (cycle) {
                found(out, "symbolic-cycle", at().k("refs").k(ref.key).done(), "is a symbolic chain that does not terminate");
                break;
            }
            // The walk ends because each further pass needs a target that is new to seen and is
            // also a member of refs, and refs is finite.
            seen.push_back(target);
            const Member* next = nullptr;
            for (const Member& m : refs) {
                if (m.key.asText() == target) {
                    next = &m;
                    break;
                }
            }
            // A target that refs does not hold ends the chain without a finding here.
            if (!next) break;
            current = next->value;
        }
    }
    return out;
}

List refNamesList(const Value& block) {
    List out;
    for (Member& m : members(raw(block, "refs"))) {
        if (refRefused(m.key)) {
            found(out, "ref-name", at().k("refs").k(m.key).done(), "is not a full ref name that git's rules accept");
        }
    }
    return out;
}

}  // namespace programs::git_repository::detail
