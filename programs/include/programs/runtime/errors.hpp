#pragma once

#include <stdexcept>
#include <string>

#include <gmpxx.h>

namespace programs {

inline constexpr const char* kArgumentErrorPrefix = "invalid argument: ";

// A value of the wrong kind or shape, or outside an operation's domain.
// what() is "invalid argument: <message>"; message() is the bare text.
class ArgumentError : public std::runtime_error {
public:
    explicit ArgumentError(std::string message)
        : std::runtime_error(kArgumentErrorPrefix + message), _message(std::move(message)) {}
    const std::string& message() const noexcept { return _message; }

private:
    std::string _message;
};

// Faulty input judged by a program, with the byte offset it concerns.
// what() and text() are "<message> at offset <offset>".
class ProgramError : public std::runtime_error {
public:
    ProgramError(std::string message, mpz_class offset)
        : std::runtime_error(message + " at offset " + offset.get_str()),
          _message(std::move(message)), _offset(std::move(offset)) {}
    const std::string& message() const noexcept { return _message; }
    const mpz_class& offset() const noexcept { return _offset; }
    std::string text() const { return what(); }

private:
    std::string _message;
    mpz_class _offset;
};

}  // namespace programs
