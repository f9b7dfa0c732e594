/*
 * In-memory doubles for the secret key store and the session store, whose public fields let a test
 * set up state and inspect it afterwards. Both finish their coroutines without awaiting anything,
 * and switches such as `answers` and `keepsTokens` choose between success and the refusals callers
 * must handle.
 */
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
        // A key already held stays hidden while `answers` is false, and reappears once it is true
        // again.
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

#include <stdexcept>

#include "wendrel/session_store.hpp"

namespace oskel::testing {

/// A session store in memory that records what it was given.
class MemorySessionStore final : public WendrelSessionStore {
public:
    QCoro::Task<std::optional<WendrelProfile>> load() override {
        std::optional<WendrelProfile> profile = saved;
        co_return profile;
    }
    QCoro::Task<bool> save(WendrelProfile profile) override {
        if (failSaves) throw std::runtime_error("The disk is full.");
        ++saves;
        // Worked out before the token is dropped: false means the profile was stored without the
        // token it came with.
        const bool kept = keepsTokens || !profile.token;
        if (!keepsTokens) profile.token.reset();
        saved = profile;
        co_return kept;
    }
    QCoro::Task<void> clear() override {
        ++clears;
        saved.reset();
        co_return;
    }

    std::optional<WendrelProfile> saved;
    int saves = 0;
    int clears = 0;
    bool keepsTokens = true;
    bool failSaves = false;
};

}  // namespace oskel::testing
