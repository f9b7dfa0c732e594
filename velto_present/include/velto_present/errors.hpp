#pragma once

#include <stdexcept>
#include <string>

namespace present {

/// A host-side service found itself in a state it cannot work from; the message is shown as is.
class StateError : public std::runtime_error {
public:
    explicit StateError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace present

namespace present {

/// A value that is not in the node form the readers assume.
class TypeError : public std::runtime_error {
public:
    explicit TypeError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace present
