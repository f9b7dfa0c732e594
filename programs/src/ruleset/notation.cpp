/*
 * Turns positions and moves into text and back, using the file names, rank names, piece symbols
 * and castling letters that a Ruleset declares. Text is first decoded to code points, so names are
 * compared and cut by whole points, not bytes. A square is the number rank * files + file, and
 * squareNamed reads it for FEN and SAN alike. The position and move readers return nullopt for
 * text that does not fit. f_rs_replay joins the parts: it lists the legal moves, lets
 * f_rs_parse_san pick one, applies it and goes on from the result.
 */
#include <cstdlib>

#include "programs/ruleset/engine.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs::ruleset {

namespace {

using Points = std::vector<std::uint32_t>;

// Code points of a WTF-8 text; a malformed byte reads as one point of its own value plus 0xDC00.
Points pointsOf(std::string_view s) {
    Points out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte asks for, or -1 when b is itself a
        // continuation byte. The bytes 0xC3 0xA9 give n = 1 and keep the low five bits, 0x03; the
        // loop then adds six more: 0x03 << 6 | 0x29 = 0xE9.
        const int n = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        bool ok = n >= 0 && i + static_cast<std::size_t>(n) < s.size();
        std::uint32_t cp = n <= 0 ? b : b & (0x3Fu >> n);
        for (int k = 1; ok && k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // A broken sequence uses up just its first byte, so a good character right after it is
        // still decoded.
        if (!ok) {
            out.push_back(0xDC00u + b);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(n) + 1;
    }
    return out;
}

std::string textOf(const Points& points, std::size_t from = 0, std::size_t to = std::string::npos) {
    std::string out;
    to = std::min(to, points.size());
    for (std::size_t i = from; i < to; ++i) wtf8::append(out, points[i]);
    return out;
}

bool isSpace(std::uint32_t c) {
    return (c >= 9 && c <= 13) || c == 32 || c == 133 || c == 160 || c == 5760 || (c >= 8192 && c <= 8202) ||
           c == 8232 || c == 8233 || c == 8239 || c == 8287 || c == 12288;
}

std::vector<Points> fields(const Points& text) {
    std::vector<Points> out;
    Points current;
    for (std::uint32_t c : text) {
        if (isSpace(c)) {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// Unlike fields, this keeps empty parts: 47 is the slash, so "8//8" gives three parts and an empty
// text gives one. f_rs_read_fen compares that count with the number of ranks.
std::vector<Points> split(const Points& text) {
    std::vector<Points> parts(1);
    for (std::uint32_t c : text) {
        if (c == 47) {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

// at must not exceed text.size(), or the unsigned subtraction wraps round. An empty head matches
// at any such place.
bool prefix(const Points& text, std::size_t at, const Points& head) {
    if (head.size() > text.size() - at) return false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (text[at + i] != head[i]) return false;
    }
    return true;
}

// Reads a file name and looks up the whole rest as a rank name; -1 means no pair fits. A failed
// rank does not end the search, since a longer file name may still fit. With 8 files, file 4 and
// rank 3 give 3 * 8 + 4 = 28.
Int squareNamed(const Ruleset& rs, const Points& text, std::size_t from, std::size_t to) {
    const Points part(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to));
    for (std::size_t f = 0; f < rs.file_names.size(); ++f) {
        const Points name = pointsOf(rs.file_names[f]);
        if (!prefix(part, 0, name)) continue;
        const Int rank = f_rs_file_index(rs.rank_names, textOf(part, name.size()));
        if (rank >= 0) return rank * rs.files + static_cast<Int>(f);
    }
    return -1;
}

std::string letterText(std::uint32_t c) { return textOf(Points{c}); }

}  // namespace

std::vector<std::string> f_rs_fields(std::string_view text) {
    std::vector<std::string> out;
    for (const Points& field : fields(pointsOf(text))) out.push_back(textOf(field));
    return out;
}

Int f_rs_square_named(const Ruleset& rs, std::string_view text) {
    const Points points = pointsOf(text);
    return squareNamed(rs, points, 0, points.size());
}

// With 8 files, square 28 gives file 28 % 8 = 4 and rank 28 / 8 = 3. The square must be on the
// board, so callers handle -1 themselves.
std::string f_rs_square_name(const Ruleset& rs, Int square) {
    return rs.file_names[static_cast<std::size_t>(square % rs.files)] +
           rs.rank_names[static_cast<std::size_t>(square / rs.files)];
}

std::optional<Position> f_rs_read_fen(const Ruleset& rs, std::string_view text) {
    const std::vector<Points> f = fields(pointsOf(text));
    if (f.size() < 4) return std::nullopt;
    const std::vector<Points> parts = split(f[0]);
    if (static_cast<Int>(parts.size()) != rs.ranks) return std::nullopt;
    // Check the placement first: the board is built only for a placement that fits it.
    std::vector<std::pair<Int, int>> placed;
    for (std::size_t j = 0; j < parts.size(); ++j) {
        const Int rank = rs.ranks - 1 - static_cast<Int>(j);
        Int counter = 0;
        for (std::uint32_t c : parts[j]) {
            // 49 to 57 are the digits 1 to 9, each skipping that many empty squares. On 8 files
            // "4P3" counts 4 + 1 + 3 = 8.
            if (c >= 49 && c <= 57) {
                counter += c - 48;
                if (counter > rs.files) return std::nullopt;  // can only grow past the end
                continue;
            }
            const int piece = f_rs_by_sym(rs, f_rs_upper(letterText(c)));
            if (piece == 0 || counter >= rs.files) return std::nullopt;
            // The sign holds the owner: a letter from A to Z gives a positive piece number, any
            // other a negative one, and 0 is left for an empty square.
            placed.emplace_back(rank * rs.files + counter, c >= 65 && c <= 90 ? piece : -piece);
            ++counter;
        }
        if (counter != rs.files) return std::nullopt;
    }
    Position pos;
    if (f[1] == Points{'w'}) {
        pos.to_move = 0;
    } else if (f[1] == Points{'b'}) {
        pos.to_move = 1;
    } else {
        return std::nullopt;
    }
    const std::size_t n = rs.castlings.size();
    // The flag for a side and castling k is at side * n + k; with n = 2, side 1 and k = 1 use 3.
    pos.rights.assign(rs.sides.size() * n, false);
    if (f[2] != Points{'-'}) {
        for (std::uint32_t c : f[2]) {
            const std::size_t side = c >= 65 && c <= 90 ? 0 : 1;
            const std::string upper = f_rs_upper(letterText(c));
            bool matched = false;
            for (std::size_t k = 0; k < n; ++k) {
                if (f_rs_upper(rs.castlings[k].fen) == upper) {
                    pos.rights[side * n + k] = true;
                    matched = true;
                }
            }
            if (!matched) return std::nullopt;
        }
    }
    if (f[3] == Points{'-'}) {
        pos.passing = -1;
    } else {
        pos.passing = squareNamed(rs, f[3], 0, f[3].size());
        if (pos.passing < 0) return std::nullopt;
    }
    pos.board.assign(static_cast<std::size_t>(rs.files * rs.ranks), 0);
    for (const auto& [square, content] : placed) pos.board[static_cast<std::size_t>(square)] = content;
    return pos;
}

std::string f_rs_write_fen(const Ruleset& rs, const Position& pos) {
    std::string out;
    auto writeRun = [&](Int count) {
        // Nines first on wide boards: the reader adds digits one by one.
        while (count > 9) {
            // A run of 12 becomes "93", which reads back as 9 + 3; "12" would read as 1 + 2 = 3.
            out += '9';
            count -= 9;
        }
        if (count > 0) out += std::to_string(count);
    };
    for (Int rank = rs.ranks - 1; rank >= 0; --rank) {
        Int empty = 0;
        for (Int file = 0; file < rs.files; ++file) {
            const int v = pos.board[static_cast<std::size_t>(rank * rs.files + file)];
            if (v == 0) {
                ++empty;
                continue;
            }
            writeRun(empty);
            empty = 0;
            const std::string& symbol = rs.pieces[static_cast<std::size_t>(std::abs(v))].symbol;
            out += v > 0 ? f_rs_upper(symbol) : f_rs_lower(symbol);
        }
        writeRun(empty);
        if (rank > 0) out += '/';
    }
    out += pos.to_move == 0 ? " w " : " b ";
    const std::size_t n = rs.castlings.size();
    std::string rights;
    for (std::size_t s = 0; s < 2; ++s) {
        for (std::size_t k = 0; k < n; ++k) {
            if (s * n + k < pos.rights.size() && pos.rights[s * n + k]) {
                rights += s == 0 ? f_rs_upper(rs.castlings[k].fen) : f_rs_lower(rs.castlings[k].fen);
            }
        }
    }
    out += rights.empty() ? "-" : rights;
    out += ' ';
    out += pos.passing >= 0 ? f_rs_square_name(rs, pos.passing) : "-";
    return out;
}

// Works from the outside in: trailing marks, castling, promotion, destination, then piece letter
// and origin hints. The result is taken from legal, so it cannot be a move the caller did not
// offer.
std::optional<Move> f_rs_parse_san(const Ruleset& rs, const Position& pos, const std::vector<Move>& legal,
                                   std::string_view text) {
    Points body = pointsOf(text);
    while (!body.empty() && (body.back() == 43 || body.back() == 35 || body.back() == 33 || body.back() == 63)) {
        body.pop_back();
    }
    if (body.empty()) return std::nullopt;
    const std::string bodyText = textOf(body);
    for (std::size_t k = 0; k < rs.castlings.size(); ++k) {
        const std::string& san = rs.castlings[k].san;
        if (san.empty()) continue;
        std::string zeros = san;
        // Castling may also be written with zeros, so "O-O" is matched by "0-0" too.
        for (char& c : zeros) {
            if (c == 'O') c = '0';
        }
        if (bodyText != san && bodyText != zeros) continue;
        for (const Move& m : legal) {
            if (m.castling == static_cast<Int>(k)) return m;
        }
        // The text named this castling, so it is not tried as an ordinary move when the castling
        // is not legal.
        return std::nullopt;
    }
    int promotion = 0;
    // Splits at the last equals sign (61): "e8=Q" looks up "Q" and leaves "e8" for the steps
    // below. Upper-casing lets "e8=q" read the same.
    for (std::size_t i = body.size(); i-- > 0;) {
        if (body[i] != 61) continue;
        promotion = f_rs_by_sym(rs, f_rs_upper(textOf(body, i + 1)));
        if (promotion == 0) return std::nullopt;
        body.resize(i);
        break;
    }
    Int destination = -1;
    std::size_t cut = 0;
    // Tries the longest tail first, but from 1, so that a leading piece letter stays out of the
    // square where possible. With the usual chess names "Nbd7" fails at "bd7", then "d7" fits and
    // cut = 2 leaves "Nb". The whole body, as in "e4", is tried last.
    for (std::size_t i = 1; i < body.size() && destination < 0; ++i) {
        destination = squareNamed(rs, body, i, body.size());
        cut = i;
    }
    if (destination < 0) {
        destination = squareNamed(rs, body, 0, body.size());
        if (destination < 0) return std::nullopt;
        cut = 0;
    }
    Points head(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
    if (!head.empty() && head.back() == 120) head.pop_back();
    int piece = 0;
    std::size_t at = 0;
    // Lower-case letters are left for file names: in "exd5" the e is the origin file and the piece
    // is the unlettered one. A capital that is no symbol stays in the head and must read as a file
    // or rank name.
    if (!head.empty() && head[0] < 128 && !(head[0] >= 97 && head[0] <= 122)) {
        piece = f_rs_by_sym(rs, letterText(head[0]));
        if (piece != 0) at = 1;
    }
    if (piece == 0) piece = f_rs_piece_of(rs, rs.unlettered);
    if (piece == 0) return std::nullopt;
    if (head.size() > at && head.back() == 120) head.pop_back();
    Int file = -1;
    Int rank = -1;
    // at must grow on each turn or the loop would not end, which is why empty names are passed
    // over. Anything that is neither a file nor a rank name rejects the text.
    while (at < head.size()) {
        bool consumed = false;
        for (std::size_t f = 0; f < rs.file_names.size() && !consumed; ++f) {
            const Points name = pointsOf(rs.file_names[f]);
            if (!name.empty() && prefix(head, at, name)) {  // an empty name never matches
                file = static_cast<Int>(f);
                at += name.size();
                consumed = true;
            }
        }
        for (std::size_t r = 0; r < rs.rank_names.size() && !consumed; ++r) {
            const Points name = pointsOf(rs.rank_names[r]);
            if (!name.empty() && prefix(head, at, name)) {
                rank = static_cast<Int>(r);
                at += name.size();
                consumed = true;
            }
        }
        if (!consumed) return std::nullopt;
    }
    std::optional<Move> found;
    for (const Move& m : legal) {
        if (m.to != destination || m.promotion != promotion || m.castling != -1) continue;
        if (std::abs(pos.board[static_cast<std::size_t>(m.from)]) != piece) continue;
        if (file >= 0 && m.from % rs.files != file) continue;
        if (rank >= 0 && m.from / rs.files != rank) continue;
        // A second match makes the text ambiguous: with knights on b8 and f6 that can both reach
        // d7, "Nd7" gives nullopt while "Nbd7" picks the first.
        if (found) return std::nullopt;
        found = m;
    }
    return found;
}

// Legal moves are worked out anew for each text, since they depend on the position reached so far.
// One move that does not read voids the whole game; an empty list gives back pos.
std::optional<Position> f_rs_replay(const Ruleset& rs, const Position& pos, const std::vector<std::string>& texts) {
    Position current = pos;
    for (const std::string& text : texts) {
        const std::optional<Move> move = f_rs_parse_san(rs, current, f_rs_legal(rs, current), text);
        if (!move) return std::nullopt;
        current = f_rs_apply(rs, current, *move);
    }
    return current;
}

std::string f_rs_move_name(const Ruleset& rs, const Move& move) {
    std::string name = f_rs_square_name(rs, move.from) + f_rs_square_name(rs, move.to);
    if (move.promotion != 0) name += f_rs_lower(rs.pieces[static_cast<std::size_t>(move.promotion)].symbol);
    return name;
}

}  // namespace programs::ruleset
