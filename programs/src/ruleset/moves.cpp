/*
 * Generates, filters and plays moves on a board whose square number is rank * files + file. A
 * square holds 0 when empty, a positive piece index for side 0 and a negative one for side 1.
 * f_rs_pseudo proposes moves from the rule vectors, f_rs_legal drops those that leave the mover's
 * royal piece attacked, f_rs_apply yields the next position, and f_rs_perft chains the last two to
 * count move sequences. Throughout, -1 stands for no square, no capture or no castling, and the
 * Ruleset must be one that f_rs_load accepted.
 */
#include <algorithm>

#include "programs/ruleset/engine.hpp"
#include "programs/runtime/errors.hpp"

namespace programs::ruleset {

namespace {

// Negating after the cast to unsigned keeps the smallest Int defined, giving 2^63 where a signed
// negation would overflow.
std::uint64_t uabs(Int v) { return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); }

// An empty square would count as side 1, so callers rule out 0 before asking.
int sideOf(int content) { return content > 0 ? 0 : 1; }

int pieceAt(const Position& pos, Int square) { return pos.board[static_cast<std::size_t>(square)]; }

std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        const std::uint64_t r = a % b;
        a = b;
        b = r;
    }
    // Returning 1 for (0, 0) keeps the divisions in leap defined for a null vector.
    return a == 0 ? 1 : a;
}

// The back rank of a side when it is on the board, else -1.
Int backRank(const Ruleset& rs, const Side& side) {
    if (!f_rs_has_rank(side, "back-rank")) return -1;
    const Int b = f_rs_rank_of_side(side, "back-rank");
    // The block may give any integer as back-rank, so it is checked against the board before it is
    // used to index squares.
    return b >= 0 && b < rs.ranks ? b : -1;
}

enum class May { MoveOrCapture, MoveOnly, CaptureOnly, CapturePassing };

May mayOf(const MoveRule& rule) {
    if (rule.may == "move-only") return May::MoveOnly;
    if (rule.may == "capture-only") return May::CaptureOnly;
    if (rule.may == "move-or-capture") return May::MoveOrCapture;
    return May::CapturePassing;
}

// Adds one move, or one for each kind when the piece lands on its promotion rank, in which case
// the plain move is not offered. Promoting moves carry no passing square.
void emit(std::vector<Move>& moves, const Ruleset& rs, int p, Int from, Int to, Int capture, Int passing, int s) {
    const Piece& piece = rs.pieces[static_cast<std::size_t>(p)];
    const Side& side = rs.sides[static_cast<std::size_t>(s)];
    if (!piece.promotes_on.empty() && f_rs_has_rank(side, piece.promotes_on) &&
        to / rs.files == f_rs_rank_of_side(side, piece.promotes_on)) {
        for (const std::string& name : piece.promotes_to) moves.push_back({from, to, f_rs_piece_of(rs, name), capture, -1, -1});
        return;
    }
    moves.push_back({from, to, 0, capture, -1, passing});
}

void leap(std::vector<Move>& moves, const Ruleset& rs, const Position& pos, int p, const MoveRule& rule, May may,
          Int from, Int dx, Int dy, int s) {
    const Int to = f_rs_step(rs, from, dx, dy);
    if (to < 0) return;
    // |dx| < files and |dy| < ranks here, so the unit step is small.
    const std::uint64_t g = gcd(uabs(dx), uabs(dy));
    // Dividing by the common divisor gives the smallest step along the same line: (2,-4) has g = 2
    // and unit step (1,-2).
    const Int ux = static_cast<Int>(uabs(dx) / g) * (dx < 0 ? -1 : 1);
    const Int uy = static_cast<Int>(uabs(dy) / g) * (dy < 0 ? -1 : 1);
    if (rule.path_empty) {
        // Visits the squares strictly between from and to. A vector (0,2) checks one square, while
        // (1,2) has g = 1, reaches its target at once and checks none.
        for (Int t = f_rs_step(rs, from, ux, uy); t >= 0 && t != to; t = f_rs_step(rs, t, ux, uy)) {
            if (pieceAt(pos, t) != 0) return;
        }
    }
    Int passing = -1;
    if (rule.sets_passing) {
        const Int first = f_rs_step(rs, from, ux, uy);
        // The passing square is the first one stepped over. On an 8 by 8 board a (0,2) leap from
        // 12 to 28 records 20; a leap with nothing in between records none.
        if (first >= 0 && first != to) passing = first;
    }
    const int o = pieceAt(pos, to);
    Int capture = -1;
    if (may == May::MoveOnly) {
        if (o != 0) return;
    } else if (may == May::CaptureOnly) {
        if (o == 0 || sideOf(o) == s) return;
        capture = to;
    } else if (may == May::MoveOrCapture) {
        if (o != 0 && sideOf(o) == s) return;
        if (o != 0) capture = to;
    } else {
        if (pos.passing == -1 || to != pos.passing || o != 0) return;
        // The captured piece stands on the mover's rank and the target's file. With 8 files, a
        // move from 36 to the passing square 43 captures on 4 * 8 + 3 = 35, and only if an enemy
        // stands there.
        capture = (from / rs.files) * rs.files + to % rs.files;
        const int c = pieceAt(pos, capture);
        if (c == 0 || sideOf(c) == s) return;
    }
    emit(moves, rs, p, from, to, capture, passing, s);
}

void ride(std::vector<Move>& moves, const Ruleset& rs, const Position& pos, int p, May may, Int from, Int dx, Int dy,
          int s) {
    const bool quiet = may == May::MoveOrCapture || may == May::MoveOnly;
    const bool captures = may == May::MoveOrCapture || may == May::CaptureOnly;
    // The first occupied square ends the ride, captured or not. That also stops a (0,0) vector,
    // whose first step lands on the rider itself.
    for (Int t = f_rs_step(rs, from, dx, dy); t >= 0; t = f_rs_step(rs, t, dx, dy)) {
        const int o = pieceAt(pos, t);
        if (o == 0) {
            if (quiet) emit(moves, rs, p, from, t, -1, -1, s);
            // Empty squares are crossed even when the rule may not stop on them, so a capture-only
            // ride can still reach a distant enemy.
            continue;
        }
        if (sideOf(o) != s && captures) emit(moves, rs, p, from, t, t, -1, s);
        return;
    }
}

void castleMoves(std::vector<Move>& moves, const Ruleset& rs, const Position& pos, int s) {
    const Int b = backRank(rs, rs.sides[static_cast<std::size_t>(s)]);
    if (b < 0) return;
    const std::size_t n = rs.castlings.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Castling& c = rs.castlings[k];
        // Rights are stored side by side, n for each side: with two castlings, side 1 and k = 1
        // use slot 3.
        if (c.disabled || !pos.rights[static_cast<std::size_t>(s) * n + k]) continue;
        const int king = pieceAt(pos, b * rs.files + c.king_from);
        const int rook = pieceAt(pos, b * rs.files + c.rook_from);
        // The piece on king_from must be the mover's royal piece, while rook_from may hold any
        // piece of the mover. Standing rights alone do not prove that either is there.
        if (king == 0 || sideOf(king) != s || std::abs(king) != rs.royal) continue;
        if (rook == 0 || sideOf(rook) != s) continue;
        bool ok = true;
        for (Int f : c.must_be_empty) {
            if (f >= 0 && pieceAt(pos, b * rs.files + f) != 0) ok = false;
        }
        for (Int f : c.must_be_unattacked) {
            // Attack tests cost far more than reading a square, so they are skipped once ok is
            // false. They look at the board before castling; f_rs_legal tests the king's final
            // square afterwards.
            if (ok && f >= 0 && f_rs_attacked(rs, pos, b * rs.files + f, 1 - s)) ok = false;
        }
        if (ok) moves.push_back({b * rs.files + c.king_from, b * rs.files + c.king_to, 0, -1, static_cast<Int>(k), -1});
    }
}

bool listed(const std::vector<int>& attackers, int p) {
    return std::find(attackers.begin(), attackers.end(), p) != attackers.end();
}

}  // namespace

// Returns the square reached or -1. Working with file and rank apart prevents wrapping: with 8
// files, square 7 plus (1,0) gives file 8 and is refused instead of becoming square 8. The size
// test comes first so that the additions cannot overflow.
Int f_rs_step(const Ruleset& rs, Int square, Int dx, Int dy) {
    if (uabs(dx) >= static_cast<std::uint64_t>(rs.files) || uabs(dy) >= static_cast<std::uint64_t>(rs.ranks)) return -1;
    const Int file = square % rs.files + dx;
    const Int rank = square / rs.files + dy;
    if (file < 0 || file >= rs.files || rank < 0 || rank >= rs.ranks) return -1;
    return rank * rs.files + file;
}

// Lists moves by square, then rule, then vector, with castlings last. The mover's royal piece may
// still be left attacked, which f_rs_legal sorts out.
std::vector<Move> f_rs_pseudo(const Ruleset& rs, const Position& pos) {
    std::vector<Move> moves;
    const int s = pos.to_move;
    const Side& side = rs.sides[static_cast<std::size_t>(s)];
    for (std::size_t q = 0; q < pos.board.size(); ++q) {
        const int v = pos.board[q];
        if (v == 0 || sideOf(v) != s) continue;
        const int p = std::abs(v);
        const Int from = static_cast<Int>(q);
        for (const MoveRule& rule : rs.pieces[static_cast<std::size_t>(p)].moves) {
            // A rule with a from-rank applies only on that rank of the moving side; a side that
            // lacks the column never gets the rule.
            if (!rule.from_rank.empty() &&
                !(f_rs_has_rank(side, rule.from_rank) && from / rs.files == f_rs_rank_of_side(side, rule.from_rank))) {
                continue;
            }
            const bool leaps = rule.mode == "leap";
            const May may = mayOf(rule);
            for (const Vector& vec : rule.vectors) {
                if (uabs(vec.first) >= static_cast<std::uint64_t>(rs.files) ||
                    uabs(vec.second) >= static_cast<std::uint64_t>(rs.ranks)) {
                    continue;  // off the board from every square
                }
                const Int dx = vec.first;
                // Vectors are written for a side whose forward is 1. The other side has only y
                // flipped, so (1,2) becomes (1,-2). The range test above keeps the negation from
                // overflowing.
                const Int dy = side.forward < 0 ? -vec.second : vec.second;
                if (leaps) {
                    leap(moves, rs, pos, p, rule, may, from, dx, dy, s);
                } else {
                    ride(moves, rs, pos, p, may, from, dx, dy, s);
                }
            }
        }
    }
    castleMoves(moves, rs, pos, s);
    return moves;
}

// Tells whether side a attacks square by walking each table vector backwards from it, which avoids
// generating a's moves. The contents of square itself are not consulted, so empty squares can be
// tested for castling.
bool f_rs_attacked(const Ruleset& rs, const Position& pos, Int square, int a) {
    const Int d = rs.sides[static_cast<std::size_t>(a)].forward;
    const Int file0 = square % rs.files;
    const Int rank0 = square / rs.files;
    // The step of an entry toward its attacker, or false when it leaves the board from anywhere.
    auto stepOf = [&](const AttackEntry& e, Int& sx, Int& sy) {
        if (e.x == INT64_MIN || e.y == INT64_MIN) return false;
        if (uabs(e.x) >= static_cast<std::uint64_t>(rs.files) || uabs(e.y) >= static_cast<std::uint64_t>(rs.ranks)) {
            return false;
        }
        sx = -e.x;
        // Reverses the move as side a would make it. For a vector (1,1) and forward 1, square 28
        // on 8 files is attacked from file 3, rank 2, which is square 19; for forward -1 the
        // attacker would stand on rank 4 instead.
        sy = d < 0 ? e.y : -e.y;
        return true;
    };
    auto onBoard = [&](Int f, Int r) { return f >= 0 && f < rs.files && r >= 0 && r < rs.ranks; };
    Int sx = 0, sy = 0;
    for (const AttackEntry& e : rs.leap_attacks) {
        if (!stepOf(e, sx, sy) || !onBoard(file0 + sx, rank0 + sy)) continue;
        const int o = pieceAt(pos, (rank0 + sy) * rs.files + file0 + sx);
        if (o != 0 && sideOf(o) == a && listed(e.attackers, std::abs(o))) return true;
    }
    for (const AttackEntry& e : rs.ride_attacks) {
        if (!stepOf(e, sx, sy)) continue;
        // Each step is below the board's size, so the sums stay small.
        for (Int f = file0 + sx, r = rank0 + sy; onBoard(f, r); f += sx, r += sy) {
            const int o = pieceAt(pos, r * rs.files + f);
            if (o != 0) {
                if (sideOf(o) == a && listed(e.attackers, std::abs(o))) return true;
                // The first piece on the line blocks everything behind it, so the search goes on
                // with the next vector.
                break;
            }
            if (sx == 0 && sy == 0) break;  // a [0, 0] ride examines its square once
        }
    }
    return false;
}

// Gives the first match in board order, or -1 when the side has no royal piece.
Int f_rs_royal_square(const Ruleset& rs, const Position& pos, int side) {
    for (std::size_t q = 0; q < pos.board.size(); ++q) {
        const int v = pos.board[q];
        if (v != 0 && sideOf(v) == side && std::abs(v) == rs.royal) return static_cast<Int>(q);
    }
    return -1;
}

namespace {

// The board writes of a move, in order: up to four squares and their new contents.
struct BoardWrites {
    Int square[4] = {};
    int value[4] = {};
    int count = 0;
    void add(Int q, int v) {
        square[count] = q;
        value[count] = v;
        ++count;
    }
};

// Reads the moving pieces before anything is written and only lists the changes, so f_rs_legal can
// save those squares and put them back while f_rs_apply writes to a copy.
BoardWrites writesOf(const Ruleset& rs, const std::vector<int>& board, int s, const Move& move) {
    BoardWrites w;
    auto at = [&](Int square) { return board[static_cast<std::size_t>(square)]; };
    if (move.castling != -1) {
        Int b = f_rs_rank_of_side(rs.sides[static_cast<std::size_t>(s)], "back-rank");
        if (b < 0) b = 0;
        const Castling& c = rs.castlings[static_cast<std::size_t>(move.castling)];
        const int king = at(move.from);
        const int rook = at(b * rs.files + c.rook_from);
        // Both origins are cleared before either piece is placed. The other order would erase a
        // piece whose destination is the other's origin.
        w.add(move.from, 0);
        w.add(b * rs.files + c.rook_from, 0);
        w.add(b * rs.files + c.king_to, king);
        w.add(b * rs.files + c.rook_to, rook);
        return w;
    }
    // The capture is cleared before to is filled, because in an ordinary capture they are the same
    // square and clearing it last would remove the mover.
    if (move.capture != -1) w.add(move.capture, 0);
    int content = move.capture == move.from ? 0 : at(move.from);
    // Promotion holds a bare piece index, so the sign comes from the mover: a -4 promoting to 5 is
    // written as -5.
    if (move.promotion != 0) content = content > 0 ? move.promotion : -move.promotion;
    w.add(move.from, 0);
    w.add(move.to, content);
    return w;
}

void write(std::vector<int>& board, const BoardWrites& w) {
    for (int i = 0; i < w.count; ++i) board[static_cast<std::size_t>(w.square[i])] = w.value[i];
}

}  // namespace

std::vector<Move> f_rs_legal(const Ruleset& rs, const Position& pos) {
    std::vector<Move> legal;
    const int s = pos.to_move;
    const std::vector<Move> pseudo = f_rs_pseudo(rs, pos);
    if (pseudo.empty()) return legal;
    // Each move is tried on one scratch board and undone; only the board decides attacks.
    Position scratch = pos;
    for (const Move& m : pseudo) {
        const BoardWrites w = writesOf(rs, scratch.board, s, m);
        int saved[4];
        // Every square is saved before the first write, so one listed twice, such as a capture on
        // to, gets its original contents back.
        for (int i = 0; i < w.count; ++i) saved[i] = scratch.board[static_cast<std::size_t>(w.square[i])];
        write(scratch.board, w);
        const Int royal = f_rs_royal_square(rs, scratch, s);
        // A side without a royal piece has nothing to protect, and all its moves count as legal.
        if (royal < 0 || !f_rs_attacked(rs, scratch, royal, 1 - s)) legal.push_back(m);
        for (int i = w.count; i-- > 0;) scratch.board[static_cast<std::size_t>(w.square[i])] = saved[i];
    }
    return legal;
}

// Plays the move without checking that it is legal. Passing is taken from this move alone, so a
// passing square lasts for one reply only.
Position f_rs_apply(const Ruleset& rs, const Position& pos, const Move& move) {
    Position next{pos.board, 1 - pos.to_move, pos.rights, move.passing};
    const int s = pos.to_move;
    const std::size_t n = rs.castlings.size();
    write(next.board, writesOf(rs, pos.board, s, move));
    if (move.castling != -1) {
        // Castling uses up all the rights of the side that castled, not just the one taken.
        for (std::size_t k = 0; k < n; ++k) next.rights[static_cast<std::size_t>(s) * n + k] = false;
        return next;
    }
    for (std::size_t t = 0; t < 2 && n > 0; ++t) {
        if (std::none_of(next.rights.begin() + static_cast<std::ptrdiff_t>(t * n),
                         next.rights.begin() + static_cast<std::ptrdiff_t>((t + 1) * n), [](bool r) { return r; })) {
            continue;
        }
        const Int r = backRank(rs, rs.sides[t]);
        if (r < 0) continue;
        for (std::size_t k = 0; k < n; ++k) {
            if (!next.rights[t * n + k]) continue;
            const Castling& c = rs.castlings[k];
            for (Int origin : {r * rs.files + c.king_from, r * rs.files + c.rook_from}) {
                // A right ends once its king or rook origin is left, landed on or captured on.
                // With 8 files, back rank 0, king_from 4 and rook_from 7, any move touching square
                // 4 or 7 ends it, including the opponent's capture of that rook.
                if (origin == move.from || origin == move.to || origin == move.capture) next.rights[t * n + k] = false;
            }
        }
    }
    return next;
}

// Compares complete holdings, royal pieces included, so a rule must name those as well. Sorting
// makes the order irrelevant, and each rule is tried both ways round, but an extra piece on either
// side prevents a match.
bool f_rs_insufficient(const Ruleset& rs, const Position& pos) {
    std::vector<std::string> held[2];
    for (int v : pos.board) {
        if (v != 0) held[sideOf(v)].push_back(rs.pieces[static_cast<std::size_t>(std::abs(v))].name);
    }
    held[0] = f_rs_sort_texts(std::move(held[0]));
    held[1] = f_rs_sort_texts(std::move(held[1]));
    for (const MaterialRule& rule : rs.insufficient) {
        const std::vector<std::string> a = f_rs_sort_texts(rule.side_holds);
        const std::vector<std::string> b = f_rs_sort_texts(rule.other_holds);
        if ((held[0] == a && held[1] == b) || (held[0] == b && held[1] == a)) return true;
    }
    return false;
}

namespace {

// One level of the walk: a position, its legal moves and the next one to follow.
struct Frame {
    Position position;
    std::vector<Move> moves;
    std::size_t next = 0;
};

}  // namespace

// Counts the legal move sequences of exactly depth moves, with an explicit stack in place of
// recursion. The last level is counted from the size of its move list, without playing those
// moves. Depth 0 counts as one sequence.
Value f_rs_perft(const Ruleset& rs, const Position& pos, Int depth, std::uint64_t limit) {
    if (depth < 0) return Value::integer(0);
    if (depth == 0) return Value::integer(1);
    mpz_class total = 0;
    std::uint64_t pending = 0;
    std::uint64_t expanded = 0;
    // Expands a position: its legal moves, counted against the bound.
    auto expand = [&](const Position& p) {
        // The root counts towards the limit too, so a limit of 1 allows only depth 1.
        if (++expanded > limit) {
            throw ProgramError("move-tree count exceeds " + std::to_string(limit) + " positions", 0);
        }
        return f_rs_legal(rs, p);
    };
    auto add = [&](std::size_t n) {
        pending += n;
        // Counts gather in a plain integer and move to the big total only past 2^62, which leaves
        // ample room for the next addition and spares most big-number work.
        if (pending > (std::uint64_t{1} << 62)) {
            total += mpz_class(std::to_string(pending));
            pending = 0;
        }
    };
    // Depth first, one successor at a time: the frames held are the current line, never a
    // whole level of successors.
    std::vector<Frame> frames;
    std::vector<Move> rootMoves = expand(pos);
    if (depth == 1) {
        add(rootMoves.size());
    } else {
        frames.push_back({pos, std::move(rootMoves), 0});
    }
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.moves.size()) {
            frames.pop_back();
            continue;
        }
        // next advances before anything is pushed, so the walk resumes at the following move when
        // this frame is on top again. top must not be used after the push below, which may move
        // the frames.
        Position child = f_rs_apply(rs, top.position, top.moves[top.next++]);
        // The number of moves still to play below child. For depth 3, a child of the root has 3 -
        // 1 = 2 left and is pushed; its own children have 1 left and just add their move counts.
        const Int remaining = depth - static_cast<Int>(frames.size());
        std::vector<Move> moves = expand(child);
        if (remaining == 1) {
            add(moves.size());
            continue;
        }
        if (frames.size() + 1 >= kPerftDepthLimit) {
            throw ProgramError("move-tree count exceeds depth " + std::to_string(kPerftDepthLimit), 0);
        }
        frames.push_back({std::move(child), std::move(moves), 0});
    }
    // Adds what has gathered since the last transfer; without it, smaller counts would be lost
    // entirely.
    total += mpz_class(std::to_string(pending));
    return Value::integer(total);
}

}  // namespace programs::ruleset
