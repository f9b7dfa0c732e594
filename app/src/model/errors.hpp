#pragma once

#include <stdexcept>
#include <string>

namespace oskel {

/// A plain state error: the operation cannot be done in the current state or on this value.
class StateError : public std::runtime_error {
public:
    explicit StateError(const std::string& message) : std::runtime_error(message) {}
};

/// A value that cannot be taken as the type asked for.
class TypeError : public std::runtime_error {
public:
    explicit TypeError(const std::string& message) : std::runtime_error(message) {}
};

/// A failure in a stored or exchanged format.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace oskel
