// The index, the worktree, local files and pseudo-refs.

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

namespace {

// An accepted path's bytes as a string key, or false.
bool pathKey(const Value& row, std::string& key) {
    Spelled p = spelled(raw(row, "path"));
    if (!p.right) return false;
    // Callers reuse one string over many rows. After a false return it still holds an earlier
    // row's path, so the row must be skipped.
    key.assign(p.bytes.begin(), p.bytes.end());
    return true;
}

// A stage that is not an int node reads as 0, so such an entry counts as staged at 0.
std::int64_t stageOf(const Value& row) {
    Value s = stripped(raw(row, "stage"));
    if (!is(s, "int")) return 0;
    const Value* t = item(s, 1);
    if (!t || !t->isText()) return 0;
    std::string_view d = t->asText();
    // Beyond a few digits the stage lies outside 0..3 whatever it is.
    if (d.size() > 3) return -1;
    // At most three characters are left, so the number is small, but it can still lie outside 0 to
    // 3 (say 12) and callers must test the range.
    return r_decimal(*t).asSmall();
}

}  // namespace

// Works in two passes: the first marks which stages each path is seen at, the second reports the
// paths that mix stage 0 with a conflict stage. A path gives at most one finding however many rows
// it has.
List stageConflictsList(const Value& block) {
    List out;
    Value index = strippedMap(raw(block, "index"));
    // Keeps the paths as first seen, since the unordered map has no stable order to report them
    // in.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::array<bool, 4>> marks;
    std::string key;
    for (const Value& row : rows(raw(index, "entries"))) {
        if (!pathKey(row, key)) continue;
        // For a path seen before, try_emplace leaves its marks alone and fresh is false, so order
        // holds a path once.
        auto [it, fresh] = marks.try_emplace(key, std::array<bool, 4>{false, false, false, false});
        if (fresh) order.push_back(key);
        const std::int64_t stage = stageOf(row);
        // The range test guards the four-slot array against the -1 or larger numbers that stageOf
        // can return.
        if (stage >= 0 && stage <= 3) it->second[static_cast<std::size_t>(stage)] = true;
    }
    for (const std::string& path : order) {
        const auto& m = marks[path];
        // Rows at 0 and 2 for one path set m[0] and m[2] and give a finding. Rows at 1, 2 and 3
        // without 0 are a plain conflict and pass.
        if (m[0] && (m[1] || m[2] || m[3])) {
            found(out, "stage-conflict", at().k("index").k("entries").done(), "stages a path at 0 and also as a conflict");
        }
    }
    return out;
}

// Reads the index first, into two tables, then holds each worktree row's claimed state against
// them. staged has accepted paths at any stage; stage0 has the mode and object of those at stage
// 0.
List worktreeList(const Value& block, const std::string& algorithm) {
    List out;
    Value index = strippedMap(raw(block, "index"));
    std::unordered_set<std::string> staged;
    std::unordered_map<std::string, std::pair<std::string, std::string>> stage0;  // mode, object
    std::string key;
    for (const Value& row : rows(raw(index, "entries"))) {
        if (!pathKey(row, key)) continue;
        staged.insert(key);
        if (stageOf(row) != 0) continue;
        const Value* mode = textValue(raw(row, "mode"));
        Digest object = digestOf(raw(row, "object"));
        // A later stage 0 row for the same path replaces the earlier one. An unreadable mode or
        // object is kept as an empty string.
        stage0[key] = {mode ? std::string(mode->asText()) : std::string(), object.ok ? object.hex : std::string()};
    }
    std::size_t j = 0;
    for (const Value& row : rows(raw(block, "worktree"))) {
        // Taken before the first continue, so skipped rows still count and the reported index
        // stays that of the row.
        const std::size_t at_j = j++;
        if (!pathKey(row, key)) continue;
        std::string state = symOf(raw(row, "state"));
        if (state == "untracked") {
            if (staged.count(key)) {
                found(out, "worktree-agrees", at().k("worktree").i(at_j).done(),
                      "says a path is untracked, and the index stages it");
            }
        } else if (state == "deleted") {
            if (!staged.count(key)) {
                found(out, "worktree-agrees", at().k("worktree").i(at_j).done(),
                      "says a path is deleted, and the index does not stage it");
            }
        } else if (state == "modified") {
            auto it = stage0.find(key);
            // Without a stage 0 entry there is no single staged blob to compare with, so the claim
            // is left alone.
            if (it == stage0.end()) continue;
            Spelled content = spelled(raw(row, "content"));
            if (!content.right) continue;
            // Hashes the row's content as a blob and compares names. A different name means the
            // bytes did change, so the claim holds.
            if (objectName(algorithm, "blob", content.bytes) != it->second.second) continue;
            const Value* mode = textValue(raw(row, "mode"));
            // With equal bytes, a differing mode, say 100755 against a staged 100644, still
            // justifies "modified". A row with no readable mode counts as unchanged.
            if (!mode || mode->asText() == it->second.first) {
                found(out, "worktree-agrees", at().k("worktree").i(at_j).done(),
                      "says a path is modified, and its bytes and mode are the staged blob's");
            }
        }
    }
    return out;
}

// Matches names by prefix, suffix or whole name: "logs/HEAD" is caught by its prefix and "a.idx"
// by its suffix, while "hooks/pre-commit" passes.
List localFilesList(const Value& block) {
    List out;
    for (Member& m : members(raw(block, "local-files"))) {
        std::vector<std::int64_t> s = pointsOf(m.key);
        std::string_view name = m.key.asText();
        const bool restated = starts(s, "refs/") || starts(s, "logs/") || starts(s, "objects/") || ends(s, ".pack") ||
                              ends(s, ".idx") || name == "HEAD" || name == "config" || name == "index" ||
                              name == "packed-refs" || name == "shallow" || name == "commit-graph";
        if (restated) {
            found(out, "local-file-restated", at().k("local-files").k(m.key).done(),
                  "states a fact this document already states, or a cache of one");
        }
    }
    return out;
}

// The presence of the member is enough for the finding; its value is not looked at.
List fetchHeadList(const Value& block) {
    List out;
    Value pseudo = stripped(raw(block, "pseudo-refs"));
    if (findMember(pseudo, "FETCH_HEAD")) {
        found(out, "fetch-head", at().k("pseudo-refs").k("FETCH_HEAD").done(),
              "is the output of a command, not one object name");
    }
    return out;
}

}  // namespace programs::git_repository::detail
