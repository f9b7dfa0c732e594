#pragma once

// What the board readers' fuzz targets share: the failures a reader may give for bad input, and
// the read → write → read check of a board, which compares the board read from outside with the
// board read back.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <hollet_store/errors/errors.hpp>
#include <velto/exception.hpp>

#include "model/board.hpp"
#include "model/errors.hpp"

namespace oskel::fuzzing {

/// Whether the failure is one of the errors the readers name for input they refuse.
inline bool isRefusal(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const StateError&) {
    } catch (const TypeError&) {
    } catch (const FormatError&) {
    } catch (const hollet::StoreException&) {
    } catch (const std::invalid_argument&) {
        // The enum lookups' argument errors (an unknown card type, layout or connector kind).
    } catch (const velto::VeltoException&) {
    } catch (...) {
        return false;
    }
    return true;
}

/// The reader's answer, or none when it refused the input with one of the errors it names.
template <class Read>
auto readOrRefuse(Read read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (...) {
        if (!isRefusal(std::current_exception())) throw;
    }
    return std::nullopt;
}

namespace detail {

/// Equal numbers, every NaN equal to every NaN.
inline bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

inline bool sameNumber(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || sameNumber(*a, *b));
}

/// The same keys with equal values; the order of a stored map is the writer's.
template <class T, class Same>
bool sameEntries(const OrderedMap<T>& a, const OrderedMap<T>& b, Same same) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const T* other = b.find(key);
        if (!other || !same(value, *other)) return false;
    }
    return true;
}

inline bool sameStroke(const InkStroke& a, const InkStroke& b) {
    return std::equal(a.points.begin(), a.points.end(), b.points.begin(), b.points.end(),
                      [](double x, double y) { return sameNumber(x, y); }) &&
           sameNumber(a.size, b.size) && a.color == b.color && sameNumber(a.hue, b.hue) && a.highlighter == b.highlighter;
}

/// What a card of its kind holds beyond the fields every card has; no body and the empty note are
/// one content.
inline bool sameContent(const OskelCard& a, const OskelCard& b) {
    const CardData& x = *a;
    const CardData& y = *b;
    switch (x.kind) {
        case CardKind::note: return a.noteBody() == b.noteBody();
        case CardKind::task: return x.items == y.items;
        case CardKind::media: return x.blobId == y.blobId;
        case CardKind::ink:
            return std::equal(x.strokes.begin(), x.strokes.end(), y.strokes.begin(), y.strokes.end(), sameStroke);
        case CardKind::board: return x.boardId == y.boardId && x.count == y.count;
        case CardKind::shape: return x.shape == y.shape;
        case CardKind::contact:
            // A contact's fields keep their order.
            return x.blobId == y.blobId && x.fields.size() == y.fields.size() &&
                   std::equal(x.fields.begin(), x.fields.end(), y.fields.begin(),
                              [](const auto& f, const auto& g) { return f.first == g.first && f.second == g.second; });
        default: return true;
    }
}

inline bool sameCard(const OskelCard& a, const OskelCard& b) {
    const CardData& x = *a;
    const CardData& y = *b;
    return x.id == y.id && x.kind == y.kind && sameNumber(x.x, y.x) && sameNumber(x.y, y.y) && sameNumber(x.w, y.w) &&
           sameNumber(x.h, y.h) && x.color == y.color && x.parent == y.parent && x.z == y.z && x.m == y.m &&
           x.by == y.by && x.title == y.title && x.mark == y.mark && x.order == y.order && x.rolled == y.rolled &&
           sameNumber(x.openH, y.openH) && sameContent(a, b);
}

inline bool sameEdge(const OskelEdge& a, const OskelEdge& b) {
    const EdgeData& x = *a;
    const EdgeData& y = *b;
    return x.id == y.id && x.from == y.from && x.to == y.to && x.m == y.m && x.kind == y.kind && x.line == y.line &&
           x.arrow == y.arrow && x.label == y.label && x.by == y.by;
}

}  // namespace detail

/// Whether two boards hold the same fields, card by card and connector by connector, compared
/// field by field rather than through the writer. The format version is not compared: the writer
/// writes its own.
inline bool sameBoard(const OskelBoard& a, const OskelBoard& b) {
    const BoardData& x = *a;
    const BoardData& y = *b;
    return x.id == y.id && x.title == y.title && x.titleM == y.titleM && x.layout == y.layout &&
           x.layoutM == y.layoutM && x.by == y.by && x.updatedAt == y.updatedAt &&
           detail::sameEntries(x.nodes, y.nodes, detail::sameCard) && detail::sameEntries(x.edges, y.edges, detail::sameEdge) &&
           detail::sameEntries(x.tomb, y.tomb, std::equal_to<>()) && x.members == y.members;
}

/// A board read from outside writes a map that reads back as the same board, field for field (a
/// field the writer drops is lost here), and writing it again gives the same canonical bytes.
inline void checkBoardRoundTrip(const OskelBoard& board) {
    const hollet::VValue written = board.toVelto();
    const hollet::Bytes bytes = hollet::encodeCanonicalCbor(written);
    const OskelBoard again = OskelBoard::fromVelto(hollet::decodeCanonicalCbor(bytes));
    if (!sameBoard(board, again)) std::abort();
    if (!(again.toVelto() == written)) std::abort();
    if (hollet::encodeCanonicalCbor(again.toVelto()) != bytes) std::abort();
}

}  // namespace oskel::fuzzing
