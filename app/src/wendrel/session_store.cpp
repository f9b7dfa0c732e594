/*
 * Loads, saves and clears the one profile by joining the session file, its CBOR form and the token
 * sealer. Loading runs from bytes to decoded content to unsealed token, and turns file failures
 * into a warning. Saving runs the other way, sealing first and writing last. A load that meets a
 * plain text token calls the save itself.
 */
#include "wendrel/session_store.hpp"

#include <QDebug>

#include "wendrel/session_file_contract.hpp"

namespace oskel {

QCoro::Task<std::shared_ptr<LocalWendrelSessionStore>> LocalWendrelSessionStore::open() {
    auto opening = openNativeSessionFile();
    std::shared_ptr<NativeSessionFile> file = co_await std::move(opening);
    auto store = std::make_shared<LocalWendrelSessionStore>(std::move(file),
                                                            std::make_shared<TokenSealer>(keychainSecretKeyStore()));
    co_return store;
}

QCoro::Task<std::optional<WendrelProfile>> LocalWendrelSessionStore::load() {
    std::optional<hollet::Bytes> bytes;
    try {
        bytes = _file->read();
    } catch (const std::exception& error) {
        qWarning().noquote() << "Oskel: the session file could not be read:" << error.what();
        co_return std::nullopt;
    }
    if (!bytes) co_return std::nullopt;
    std::optional<SessionFileContent> content = decodeSessionFile(*bytes);
    if (!content) {
        // Never overwrite what could not be read: the next save starts a new file.
        try {
            _file->setAside();
        } catch (const std::exception& error) {
            qWarning().noquote() << "Oskel: an unreadable session file could not be moved aside:" << error.what();
        }
        co_return std::nullopt;
    }
    WendrelProfile profile = content->profile;
    bool plainText = false;
    // A token that cannot be unsealed leaves `profile.token` empty, and the rest of the profile is
    // still returned.
    if (const auto* sealed = std::get_if<hollet::Bytes>(&content->token)) {
        auto unsealing = _sealer->unseal(*sealed);
        profile.token = co_await std::move(unsealing);
    } else if (const auto* text = std::get_if<std::string>(&content->token)) {
        profile.token = *text;
        plainText = true;
    }
    // Needs the token settled above. Without a `storage` entry, a token that was read selects
    // remote, while a missing one, or a sealed one that did not open, selects local.
    if (!content->storageGiven) profile.remoteSelected = profile.token.has_value();
    if (plainText) {
        // A token in the clear does not stay on disk: written back sealed, or left out.
        try {
            // The result is not needed: when sealing gives none, the file is rewritten without the
            // token, yet the profile returned below still carries it for this run. The rewrite
            // also adds a `storage` entry, so later loads no longer derive the choice.
            auto saving = save(profile);
            co_await std::move(saving);
        } catch (const std::exception& error) {
            qWarning().noquote() << "Oskel: the session file could not be rewritten:" << error.what();
        }
    }
    co_return profile;
}

QCoro::Task<bool> LocalWendrelSessionStore::save(WendrelProfile profile) {
    std::optional<hollet::Bytes> sealed;
    if (profile.token) {
        auto sealing = _sealer->seal(*profile.token);
        // Sealing comes before the write, so an exception from it leaves the existing file
        // untouched.
        sealed = co_await std::move(sealing);
    }
    _file->write(encodeSessionFile(profile, sealed));
    // The file has been written in either case; false only says that there was a token and it is
    // not in the file.
    co_return !profile.token || sealed.has_value();
}

QCoro::Task<void> LocalWendrelSessionStore::clear() {
    // Only the file goes; the sealing key stays in the secret store, where the next `seal` finds
    // it.
    _file->remove();
    co_return;
}

}  // namespace oskel
