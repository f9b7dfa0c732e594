#pragma once

// What the board readers' fuzz targets share: the failures a reader may give for bad input, and
// the read → write → read check of a board.

#include <cstdlib>
#include <exception>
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

/// A board read from outside writes a map that reads back as the same board: writing it again
/// gives the same map and the same canonical bytes.
inline void checkBoardRoundTrip(const OskelBoard& board) {
    const hollet::VValue written = board.toVelto();
    const hollet::Bytes bytes = hollet::encodeCanonicalCbor(written);
    const OskelBoard again = OskelBoard::fromVelto(hollet::decodeCanonicalCbor(bytes));
    if (!(again.toVelto() == written)) std::abort();
    if (hollet::encodeCanonicalCbor(again.toVelto()) != bytes) std::abort();
}

}  // namespace oskel::fuzzing
