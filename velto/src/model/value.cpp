/*
 * Supplies the shared null and boolean objects, the storage choice for integers, and the lookup
 * and teardown of maps. The shared objects are made on first use and handed out by reference.
 */
#include "velto/value.hpp"

#include <stdexcept>
#include <string>

#include "model/big_int.hpp"

namespace velto {

const std::shared_ptr<const VNull>& VNull::instance() {
    static const auto shared = std::make_shared<const VNull>();
    return shared;
}

const std::shared_ptr<const VBool>& VBool::of(bool value) {
    static const auto yes = std::make_shared<const VBool>(true);
    static const auto no = std::make_shared<const VBool>(false);
    return value ? yes : no;
}

// Exactly one form is filled: _small when the value fits in 64 signed bits, else _big, which 2^63
// is the first to need. value() relies on this and asks only for _big.
VInt::VInt(const mpz_class& value) : VValue(staticKind) {
    if (auto small = detail::toInt64(value)) {
        _small = *small;
    } else {
        _big = value;
    }
}

mpz_class VInt::fromUint64(std::uint64_t value) { return detail::fromUint64(value); }

mpz_class VInt::value() const {
    if (_big) return *_big;
    return detail::fromInt64(_small);
}

const MapEntry& MapEntries::at(std::size_t i) const {
    if (i >= _size) throw std::out_of_range("map entry " + std::to_string(i) + " of " + std::to_string(_size));
    return _data[i];
}

VMap::~VMap() {
    if (!_array) return;
    MapEntry* entries = _array->entries();
    // The entries are destroyed by hand before their array is released.
    for (std::size_t i = 0; i < _array->size; ++i) entries[i].~MapEntry();
    _array->release(_array);
}

// Scans in entry order, so the first match wins; null when the key is absent.
const VValue* VMap::find(std::string_view key) const noexcept {
    for (const auto& entry : entries()) {
        if (entry.key() == key) return entry.value().get();
    }
    return nullptr;
}

}  // namespace velto
