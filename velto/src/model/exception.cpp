#include "velto/exception.hpp"

namespace velto {

VeltoException::VeltoException(std::string message, std::size_t line, std::size_t column)
    : _message(std::move(message)), _line(line), _column(column) {
    _text = std::to_string(_line) + ":" + std::to_string(_column) + ": " + _message;
}

VeltoException VeltoException::binary(std::string_view message, std::size_t offset) {
    std::string text = "CBOR byte " + std::to_string(offset) + ": ";
    text += message;
    return VeltoException(std::move(text), 1, offset + 1);
}

}  // namespace velto
