/*
 * Builds short random ids, drawing the suffix one character at a time and redrawing the whole id
 * while the caller's check reports it as taken. Block ids share one process-wide generator, whose
 * mutex lets one thread draw at a time.
 */
#include "core/ids.hpp"

#include <mutex>
#include <random>
#include <stdexcept>

namespace oskel {
namespace {

class SystemSecureRandom final : public SecureRandom {
public:
    std::uint32_t below(std::uint32_t bound) override {
        std::lock_guard lock(_mutex);
        // Both ends of the distribution are inclusive, hence bound - 1. The bound must be at least
        // 1, since 0 would wrap round to the largest value.
        std::uniform_int_distribution<std::uint32_t> pick(0, bound - 1);
        return pick(_device);
    }

private:
    std::mutex _mutex;
    std::random_device _device;
};

}  // namespace

std::shared_ptr<SecureRandom> systemSecureRandom() {
    static const std::shared_ptr<SecureRandom> shared = std::make_shared<SystemSecureRandom>();
    return shared;
}

std::string freshId(std::string_view prefix, SecureRandom& random, const IdTaken& taken) {
    for (int attempt = 0; attempt < kIdDrawLimit; ++attempt) {
        std::string id(prefix);
        id += '_';
        for (int i = 0; i < kIdSuffixLength; ++i) {
            id += kIdAlphabet[random.below(static_cast<std::uint32_t>(kIdAlphabet.size()))];
        }
        if (!taken || !taken(id)) return id;
    }
    throw std::runtime_error("no free id with the prefix " + std::string(prefix));
}

std::string freshBlockId(const IdTaken& taken) { return freshId("p", *systemSecureRandom(), taken); }

}  // namespace oskel
