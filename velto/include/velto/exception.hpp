#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace velto {

/// The one error of the library: a message with a 1-based line and column.
/// Text errors carry the text position; CBOR decoding errors line 1 and the byte offset plus 1.
class VeltoException : public std::exception {
public:
    VeltoException(std::string message, std::size_t line, std::size_t column);

    /// A CBOR decoding error: message "CBOR byte <offset>: <message>", line 1, column offset + 1.
    static VeltoException binary(std::string_view message, std::size_t offset);

    const std::string& message() const noexcept { return _message; }
    std::size_t line() const noexcept { return _line; }
    std::size_t column() const noexcept { return _column; }

    /// "<line>:<column>: <message>".
    const std::string& toString() const noexcept { return _text; }
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _message;
    std::size_t _line;
    std::size_t _column;
    std::string _text;
};

}  // namespace velto
