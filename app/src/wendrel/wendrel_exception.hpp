#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace oskel {

/// A failure of a Wendrel server, of its protocol or of a transfer: a message for the user, the
/// HTTP status when one applies and a short code for the program. Its text form is the message.
class WendrelException : public std::exception {
public:
    explicit WendrelException(std::string message, std::optional<int> statusCode = std::nullopt,
                              std::optional<std::string> code = std::nullopt)
        : _message(std::move(message)), _statusCode(statusCode), _code(std::move(code)) {}

    const std::string& message() const noexcept { return _message; }
    std::optional<int> statusCode() const noexcept { return _statusCode; }
    const std::optional<std::string>& code() const noexcept { return _code; }
    const char* what() const noexcept override { return _message.c_str(); }

private:
    std::string _message;
    std::optional<int> _statusCode;
    std::optional<std::string> _code;
};

/// A failure of the network, the connection or the HTTP exchange itself, with the network
/// library's text; callers see it unchanged, never as a WendrelException.
class WendrelNetworkError : public std::runtime_error {
public:
    explicit WendrelNetworkError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace oskel
