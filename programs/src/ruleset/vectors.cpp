/*
 * Tests a ruleset against the evidence recorded in a block: expected moves, node counts, games and
 * outcomes. f_rs_vectors collects the named positions, then hands each section to its own runner
 * through one shared Run, which holds the findings and the stop rule. A runner recomputes each
 * row's answer from the rules and reports a mismatch as a finding that points at the section and
 * row. Rows whose position cannot be found or read are skipped there; f_rs_unreadable reports the
 * positions that do not read.
 */
#include "programs/ruleset/vectors.hpp"

#include "programs/prelude/prelude.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::ruleset {

namespace {

Value indexStep(std::size_t n) { return Value::list({Value::text("index"), Value::integer(static_cast<Int>(n))}); }

Value failure(std::string_view kind, std::size_t n, std::string_view message) {
    return prelude::f_pg_found(Value::text("vector-fails"), Value::list({prelude::f_pg_k(kind), indexStep(n)}),
                               Value::text(message));
}

// Sorting makes the comparison in runMoves independent of the order in which moves are generated
// or recorded.
std::string joinSorted(std::vector<std::string> names) {
    std::string out;
    for (const std::string& n : f_rs_sort_texts(std::move(names))) {
        if (!out.empty()) out += ' ';
        out += n;
    }
    return out;
}

// The first four fields of a text joined with single blanks.
std::string fourFields(std::string_view text) {
    // f_rs_write_fen writes just four fields, so a recorded text must lose any others, such as
    // move counters, before the two are compared. Nothing is reordered here: recorded castling
    // letters must stand in the writer's order.
    std::string out;
    const std::vector<std::string> fields = f_rs_fields(text);
    for (std::size_t i = 0; i < fields.size() && i < 4; ++i) {
        if (i > 0) out += ' ';
        out += fields[i];
    }
    return out;
}

std::optional<Position> rowPosition(const Ruleset& rs, const Value& row, const NamedPositions& named) {
    const std::optional<std::string> fen = f_rs_named(named, f_rs_str(f_rs_raw(row, "position")));
    if (!fen) return std::nullopt;
    return f_rs_read_fen(rs, *fen);
}

struct Run {
    const Ruleset& rs;
    const NamedPositions& named;
    bool first_only;
    std::uint64_t limit;
    List& findings;
    // True when the run stops here.
    bool fail(std::string_view kind, std::size_t n, std::string_view message) {
        // The finding is recorded either way; the result only says whether to stop. Runners put
        // the call after && so that it happens just for a mismatch.
        findings.push_back(failure(kind, n, message));
        return first_only;
    }
};

bool runMoves(Run& run, const List& rows) {
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const std::optional<Position> pos = rowPosition(run.rs, rows[n], run.named);
        if (!pos) continue;
        std::vector<std::string> names;
        for (const Move& m : f_rs_legal(run.rs, *pos)) names.push_back(f_rs_move_name(run.rs, m));
        if (joinSorted(names) != joinSorted(f_rs_texts(f_rs_raw(rows[n], "legal"))) &&
            run.fail("moves", n, "the rules generate other moves than the row names")) {
            return true;
        }
    }
    return false;
}

bool runPerft(Run& run, const List& rows, bool shallow) {
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const Int depth = f_rs_intv(f_rs_raw(rows[n], "depth"));
        // Deep rows are dropped before any counting, since the cost of perft grows steeply with
        // depth.
        if (shallow && depth > kShallowPerftDepth) continue;
        const std::optional<Position> pos = rowPosition(run.rs, rows[n], run.named);
        if (!pos) continue;
        const Value nodes = Value::integer(f_rs_intv(f_rs_raw(rows[n], "nodes")));
        // Both counts are compared as GMP integers, so it does not matter how each Value stores
        // its number.
        if (f_rs_perft(run.rs, *pos, depth, run.limit).toMpz() != nodes.toMpz() &&
            run.fail("perft", n, "the rules count other nodes than the row says")) {
            return true;
        }
    }
    return false;
}

bool runGames(Run& run, const List& rows) {
    for (std::size_t n = 0; n < rows.size(); ++n) {
        std::optional<std::string> from = f_rs_str(f_rs_raw(rows[n], "from"));
        // An empty starting text means the position named "initial"; if the block has none, the
        // row is skipped.
        if (from->empty()) from = f_rs_named(run.named, "initial");
        if (!from) continue;
        const std::optional<Position> start = f_rs_read_fen(run.rs, *from);
        if (!start) continue;
        const std::optional<Position> end = f_rs_replay(run.rs, *start, f_rs_texts(f_rs_raw(rows[n], "played")));
        // The tests form a chain, so a row yields at most one finding, for the first thing that
        // differs: the replay, then the final position, then the outcome. The last two read *end,
        // which exists only once the replay has succeeded.
        const char* message = nullptr;
        if (!end) {
            message = "the game does not replay";
        } else if (const Value final = f_rs_raw(rows[n], "final");
                   prelude::isAbsent(final) || f_rs_write_fen(run.rs, *end) != fourFields(f_rs_str(final))) {
            message = "the game reaches another position than the row records";
        } else if (f_rs_outcome(run.rs, *end) != spreadsheet::f_su_sym(f_rs_raw(rows[n], "outcome")).asText()) {
            message = "the game ends otherwise than the row records";
        }
        if (message && run.fail("games", n, message)) return true;
    }
    return false;
}

bool runOutcomes(Run& run, const List& rows) {
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const std::optional<Position> pos = rowPosition(run.rs, rows[n], run.named);
        if (!pos) continue;
        const Int legal = static_cast<Int>(f_rs_legal(run.rs, *pos).size());
        const bool same = f_rs_outcome(run.rs, *pos) == spreadsheet::f_su_sym(f_rs_raw(rows[n], "outcome")).asText() &&
                          f_rs_in_check(run.rs, *pos) == f_rs_bool(f_rs_raw(rows[n], "in-check")) &&
                          legal == f_rs_intv(f_rs_raw(rows[n], "legal-moves"));
        if (!same && run.fail("outcomes", n, "the position is other than the row says")) return true;
    }
    return false;
}

}  // namespace

NamedPositions f_rs_positions(const Value& block) {
    NamedPositions out;
    for (const Value& row : f_rs_rows(f_rs_raw(block, "positions"))) {
        out.emplace_back(f_rs_str(f_rs_raw(row, "name")), f_rs_str(f_rs_raw(row, "fen")));
    }
    return out;
}

std::optional<std::string> f_rs_named(const NamedPositions& pairs, std::string_view name) {
    std::optional<std::string> found;
    for (const auto& [n, fen] : pairs) {
        // There is no break, so when a name is repeated the last row wins.
        if (n == name) found = fen;
    }
    return found;
}

bool f_rs_in_check(const Ruleset& rs, const Position& pos) {
    const Int royal = f_rs_royal_square(rs, pos, pos.to_move);
    // When no royal square is found (royal < 0) the side counts as not in check. Sides are 0 and
    // 1, so 1 - to_move is the opponent.
    return royal >= 0 && f_rs_attacked(rs, pos, royal, 1 - pos.to_move);
}

std::string f_rs_outcome(const Ruleset& rs, const Position& pos) {
    // The lack of a legal move is tested first, so checkmate or stalemate is reported even where
    // material is insufficient too.
    if (f_rs_legal(rs, pos).empty()) return f_rs_in_check(rs, pos) ? "checkmate" : "stalemate";
    return f_rs_insufficient(rs, pos) ? "insufficient-material" : "none";
}

Value f_rs_vectors(const Ruleset& rs, const Value& block, bool shallow, bool first_only, std::uint64_t limit) {
    const NamedPositions named = f_rs_positions(block);
    List findings;
    Run run{rs, named, first_only, limit, findings};
    // The || chain ends at the first true. With first_only set, one mismatch thus ends the whole
    // run; otherwise fail returns false and all four sections are worked through.
    const bool stopped = runMoves(run, f_rs_rows(f_rs_raw(block, "moves"))) ||
                         runPerft(run, f_rs_rows(f_rs_raw(block, "perft")), shallow) ||
                         runGames(run, f_rs_rows(f_rs_raw(block, "games"))) ||
                         runOutcomes(run, f_rs_rows(f_rs_raw(block, "outcomes")));
    (void)stopped;
    return Value::list(std::move(findings));
}

Value f_rs_unreadable(const Ruleset& rs, const Value& block) {
    List findings;
    const List rows = f_rs_rows(f_rs_raw(block, "positions"));
    for (std::size_t n = 0; n < rows.size(); ++n) {
        if (f_rs_read_fen(rs, f_rs_str(f_rs_raw(rows[n], "fen")))) continue;
        findings.push_back(prelude::f_pg_found(
            Value::text("position-unreadable"),
            Value::list({prelude::f_pg_k("positions"), indexStep(n), prelude::f_pg_k("fen")}),
            Value::text("does not read in the declared notation")));
    }
    return Value::list(std::move(findings));
}

}  // namespace programs::ruleset
