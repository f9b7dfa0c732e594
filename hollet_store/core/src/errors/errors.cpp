/*
 * Builds the "className: message" text once, at construction, and keeps the bare message beside
 * it.
 */
#include "hollet_store/errors/errors.hpp"

namespace hollet {

StoreException::StoreException(std::string_view className, std::string message)
    : _message(std::move(message)) {
    _text.reserve(className.size() + 2 + _message.size());
    _text.append(className).append(": ").append(_message);
}

} // namespace hollet
