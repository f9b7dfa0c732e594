/*
 * Measures how firmly a rule block's own vectors pin down its rules, by taking away one rule
 * detail at a time and seeing whether a vector notices. f_rs_mutants lists the weakenings as index
 * records, f_rs_weaken carries one out on a freshly loaded Ruleset, and f_rs_survivors keeps those
 * for which f_rs_vectors reports nothing. f_rs_evidence then matches the survivors with the
 * block's "unfalsifiable" rows by exact text, so rewording a description here breaks the match
 * with rows already written.
 */
#include "programs/ruleset/evidence.hpp"

#include <algorithm>

#include "programs/prelude/prelude.hpp"
#include "programs/ruleset/vectors.hpp"

namespace programs::ruleset {

namespace {

template <class T>
void without(std::vector<T>& items, std::size_t index) {
    if (index < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace

std::vector<Weakening> f_rs_mutants(const Ruleset& rs) {
    std::vector<Weakening> out;
    // Index 0 is the empty placeholder that f_rs_load puts in front of the pieces, so counting
    // starts at 1.
    for (std::size_t p = 1; p < rs.pieces.size(); ++p) {
        const Piece& piece = rs.pieces[p];
        for (std::size_t n = 0; n < piece.moves.size(); ++n) {
            const MoveRule& rule = piece.moves[n];
            const std::string rn = std::to_string(n);
            // The numbers after the text are the change code, target, rule index and entry that
            // f_rs_weaken reads back; those a change does not use stay 0.
            out.push_back({piece.name + " loses move rule " + rn, 0, p, n, 0});
            for (std::size_t k = 0; k < rule.vectors.size(); ++k) {
                out.push_back({piece.name + " loses vector (" + std::to_string(rule.vectors[k].first) + "," +
                                   std::to_string(rule.vectors[k].second) + ") of rule " + rn,
                               1, p, n, k});
            }
            if (rule.path_empty) out.push_back({piece.name + " rule " + rn + " stops requiring a clear path", 2, p, n, 0});
            if (!rule.from_rank.empty()) {
                out.push_back({piece.name + " rule " + rn + " stops requiring :" + rule.from_rank, 3, p, n, 0});
            }
            if (rule.sets_passing) {
                out.push_back({piece.name + " rule " + rn + " stops leaving a passing square", 4, p, n, 0});
            }
            if (rule.mode == "ride") out.push_back({piece.name + " rule " + rn + " becomes a leap", 5, p, n, 0});
        }
        if (piece.promotes_to.size() > 1) out.push_back({piece.name + " promotes to one kind only", 6, p, 0, 0});
    }
    for (std::size_t c = 0; c < rs.castlings.size(); ++c) {
        const Castling& castling = rs.castlings[c];
        // An undeclared file (-1) names no square: it is skipped and gets no weakening.
        for (std::size_t k = 0; k < castling.must_be_unattacked.size(); ++k) {
            const Int f = castling.must_be_unattacked[k];
            if (f < 0) continue;
            // k is the position in the full list, skipped entries included, because f_rs_weaken
            // erases by that position: for files {-1, 5, 6} the weakenings carry entries 1 and 2.
            out.push_back({castling.right + " stops requiring " + rs.file_names[static_cast<std::size_t>(f)] +
                               " to be unattacked",
                           7, c, 0, k});
        }
        for (std::size_t k = 0; k < castling.must_be_empty.size(); ++k) {
            const Int f = castling.must_be_empty[k];
            if (f < 0) continue;
            out.push_back(
                {castling.right + " stops requiring " + rs.file_names[static_cast<std::size_t>(f)] + " to be empty", 8,
                 c, 0, k});
        }
        out.push_back({castling.right + " is not available at all", 9, c, 0, 0});
    }
    return out;
}

// Codes 7 to 9 index castlings and 0 to 6 index pieces. The indexes fit only a Ruleset loaded from
// the same block and not yet weakened, since an erase shifts the entries behind it.
void f_rs_weaken(Ruleset& rs, const Weakening& w) {
    if (w.change >= 7) {
        Castling& c = rs.castlings[w.target];
        if (w.change == 7) without(c.must_be_unattacked, w.entry);
        if (w.change == 8) without(c.must_be_empty, w.entry);
        if (w.change == 9) c.disabled = true;
        return;
    }
    Piece& piece = rs.pieces[w.target];
    if (w.change == 6) {
        // The first kind stays. f_rs_mutants offers this change only for two or more kinds, so the
        // resize shrinks the list and never adds an empty name.
        piece.promotes_to.resize(1);
        return;
    }
    if (w.change == 0) {
        without(piece.moves, w.rule_index);
        return;
    }
    MoveRule& rule = piece.moves[w.rule_index];
    if (w.change == 1) without(rule.vectors, w.entry);
    if (w.change == 2) rule.path_empty = false;
    if (w.change == 3) rule.from_rank.clear();
    if (w.change == 4) rule.sets_passing = false;
    if (w.change == 5) rule.mode = "leap";
}

std::vector<std::string> f_rs_survivors(const Ruleset& rs, const Value& block, std::uint64_t limit) {
    std::vector<std::string> out;
    for (const Weakening& w : f_rs_mutants(rs)) {
        // Each weakening gets its own load, so that no change carries over into the next trial.
        // The block must be one that loads, which f_rs_evidence establishes before it calls.
        Ruleset fresh = *f_rs_load(block);
        f_rs_weaken(fresh, w);
        if (f_rs_vectors(fresh, block, true, true, limit).items().empty()) out.push_back(w.description);
    }
    return out;
}

std::vector<std::pair<std::string, std::size_t>> f_rs_accounted(const Value& block) {
    std::vector<std::pair<std::string, std::size_t>> out;
    const List rows = f_rs_rows(f_rs_raw(block, "unfalsifiable"));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string m = f_rs_str(f_rs_raw(rows[i], "mutation"));
        // A repeated mutation text keeps only its last row: the earlier pair goes and the new one
        // is appended with its own index. f_rs_rows never drops single rows, so i is the row's
        // position in the block.
        std::erase_if(out, [&](const auto& e) { return e.first == m; });
        out.emplace_back(m, i);
    }
    return out;
}

Value f_rs_evidence(const Value& block, std::uint64_t limit) {
    const std::optional<Ruleset> rs = f_rs_load(block);
    if (!rs) return Value::list();
    const Value unreadable = f_rs_unreadable(*rs, block);
    const Value failing = f_rs_vectors(*rs, block, false, false, limit);
    List findings = unreadable.items();
    for (const Value& f : failing.items()) findings.push_back(f);
    const std::vector<std::string> survivors = f_rs_survivors(*rs, block, limit);
    const auto accounted = f_rs_accounted(block);
    for (const std::string& s : survivors) {
        if (std::none_of(accounted.begin(), accounted.end(), [&](const auto& e) { return e.first == s; })) {
            findings.push_back(prelude::f_pg_found(Value::text("mutation-unaccounted"),
                                                   Value::list({prelude::f_pg_k("unfalsifiable")}),
                                                   Value::text("does not account for a weakening no vector catches")));
        }
    }
    std::vector<std::string> texts;
    for (const auto& e : accounted) texts.push_back(e.first);
    for (const std::string& t : f_rs_sort_texts(texts)) {
        // A row is stale when no survivor bears its text, whether a vector now catches that
        // weakening or no weakening has that description.
        if (std::find(survivors.begin(), survivors.end(), t) != survivors.end()) continue;
        const auto row = std::find_if(accounted.begin(), accounted.end(), [&](const auto& e) { return e.first == t; });
        findings.push_back(prelude::f_pg_found(
            Value::text("unfalsifiable-stale"),
            Value::list({prelude::f_pg_k("unfalsifiable"),
                         Value::list({Value::text("index"), Value::integer(static_cast<Int>(row->second))})}),
            Value::text("names a weakening a vector catches now")));
    }
    return Value::list(std::move(findings));
}

}  // namespace programs::ruleset
