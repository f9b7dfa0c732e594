#pragma once

#include <memory>
#include <optional>

#include "wendrel/token_sealing.hpp"

namespace oskel::testing {

/// A secret store in memory; `answers` false plays a desktop without one.
class MemorySecretKeyStore final : public SecretKeyStore {
public:
    explicit MemorySecretKeyStore(bool answers = true) : answers(answers) {}

    QCoro::Task<SecretKeyLookup> readKey() override {
        ++reads;
        SecretKeyLookup lookup{answers, answers ? key : std::nullopt};
        co_return lookup;
    }
    QCoro::Task<bool> writeKey(QByteArray fresh) override {
        ++writes;
        if (!answers) co_return false;
        key = fresh;
        co_return true;
    }

    bool answers;
    std::optional<QByteArray> key;
    int reads = 0;
    int writes = 0;
};

}  // namespace oskel::testing
