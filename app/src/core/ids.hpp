#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace oskel {

/// A source of secure random integers; injected so tests control it.
class SecureRandom {
public:
    virtual ~SecureRandom() = default;
    /// A uniformly drawn integer in [0, bound).
    virtual std::uint32_t below(std::uint32_t bound) = 0;
};

/// The operating system's secure generator.
std::shared_ptr<SecureRandom> systemSecureRandom();

/// Characters an id suffix is drawn from.
inline constexpr std::string_view kIdAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
/// Length of the drawn part of an id.
inline constexpr int kIdSuffixLength = 4;
/// Draws before giving up on finding an id nobody holds.
inline constexpr int kIdDrawLimit = 100000;

/// Whether an id is already held (on the board, in the note, in the store).
using IdTaken = std::function<bool(const std::string&)>;

/// prefix, "_" and 4 drawn characters; drawn again while `taken` holds for it.
/// Raises std::runtime_error when every draw within the limit collided.
std::string freshId(std::string_view prefix, SecureRandom& random, const IdTaken& taken = {});

/// A fresh block id "p_xxxx" from the process-wide secure generator, avoiding `taken`.
std::string freshBlockId(const IdTaken& taken = {});

}  // namespace oskel
