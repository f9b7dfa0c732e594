#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hollet {

/// Base of every error the object store raises. `what()` is the class name, ": " and the message.
class StoreException : public std::exception {
public:
    const std::string& message() const noexcept { return _message; }
    const char* what() const noexcept override { return _text.c_str(); }
    virtual std::string_view className() const noexcept = 0;

protected:
    StoreException(std::string_view className, std::string message);

private:
    std::string _message;
    std::string _text;
};

#define HOLLET_STORE_EXCEPTION(Name)                                                   \
    class Name : public StoreException {                                               \
    public:                                                                            \
        explicit Name(std::string message) : StoreException(#Name, std::move(message)) {} \
        std::string_view className() const noexcept override { return #Name; }         \
    };

/// An object or a root is absent.
HOLLET_STORE_EXCEPTION(NotFoundException)
/// Stored bytes do not hash to their address.
HOLLET_STORE_EXCEPTION(CorruptObjectException)
/// A malformed address literal, or an address of another algorithm or length.
HOLLET_STORE_EXCEPTION(InvalidAddressException)
/// A type descriptor or formula is invalid, or a sort key cannot be computed.
HOLLET_STORE_EXCEPTION(InvalidDescriptorException)
/// A value nested too deeply, or CBOR input that cannot be decoded or is not canonical.
HOLLET_STORE_EXCEPTION(UnsupportedValueException)

#undef HOLLET_STORE_EXCEPTION

/// A wrong argument (not a store error); `argument()` names the argument when known.
class InvalidArgumentError : public std::invalid_argument {
public:
    explicit InvalidArgumentError(const std::string& message, std::string argument = {})
        : std::invalid_argument(message), _argument(std::move(argument)) {}
    const std::string& argument() const noexcept { return _argument; }

private:
    std::string _argument;
};

} // namespace hollet
