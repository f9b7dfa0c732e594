/*
 * Translates between a profile and the canonical CBOR map that is stored, without touching files
 * or keys. Encoding takes the token as a separate, already sealed argument and does not look at
 * `profile.token`. Decoding insists on `origin` and `slug` but drops other entries it cannot use,
 * and hands the token back in the form it was found, leaving the unsealing to the caller.
 */
#include "wendrel/session_file_contract.hpp"

#include <vector>

#include <hollet_store/cbor/canonical_cbor.hpp>

namespace oskel {

namespace {

// An absent key and a value of another type both give none. An integer under `slug` therefore
// rejects the whole file, while an integer under `email` only loses that entry.
std::optional<std::string> textOf(const hollet::VMap& map, std::string_view key) {
    const hollet::VValue* value = map[key];
    if (value == nullptr) return std::nullopt;
    if (const auto* text = value->as<hollet::VText>()) return text->value();
    return std::nullopt;
}

}  // namespace

hollet::Bytes encodeSessionFile(const WendrelProfile& profile, const std::optional<hollet::Bytes>& sealedToken) {
    using namespace hollet;
    std::vector<VEntry> entries;
    entries.push_back({"format", VSymbol(kSessionFileFormat)});
    entries.push_back({"v", VInt(1)});
    entries.push_back({"origin", VText(profile.origin.toString().toStdString())});
    entries.push_back({"slug", VText(profile.slug.toStdString())});
    // Optional entries are left out instead of being written empty; decoding takes a missing key
    // as none.
    if (sealedToken) entries.push_back({"token", VBytes(*sealedToken)});
    if (profile.userId) entries.push_back({"userId", VText(*profile.userId)});
    if (profile.email) entries.push_back({"email", VText(*profile.email)});
    if (profile.name) entries.push_back({"name", VText(*profile.name)});
    if (profile.picture) entries.push_back({"picture", VText(profile.picture->toString().toStdString())});
    entries.push_back({"storage", VSymbol(profile.remoteSelected ? "remote" : "local")});
    return encodeCanonicalCbor(VMap(std::move(entries)));
}

std::optional<SessionFileContent> decodeSessionFile(hollet::ByteView bytes) noexcept {
    try {
        const hollet::VValue value = hollet::decodeCanonicalCbor(bytes);
        const auto* map = value.as<hollet::VMap>();
        if (map == nullptr) return std::nullopt;
        const std::optional<std::string> origin = textOf(*map, "origin");
        const std::optional<std::string> slug = textOf(*map, "slug");
        if (!origin || !slug) return std::nullopt;
        const QUrl originUrl(QString::fromStdString(*origin), QUrl::StrictMode);
        if (!isWebUrl(originUrl)) return std::nullopt;

        SessionFileContent content;
        content.profile.origin = originUrl;
        content.profile.slug = QString::fromStdString(*slug);
        // The CBOR type tells the two forms apart: bytes are a sealed token, text is a plain one.
        // Another type leaves the variant at monostate, so the profile still loads, without a
        // token.
        if (const hollet::VValue* token = (*map)["token"]) {
            if (const auto* sealed = token->as<hollet::VBytes>()) {
                content.token = sealed->value();
            } else if (const auto* text = token->as<hollet::VText>()) {
                content.token = text->value();
            }
        }
        content.profile.userId = textOf(*map, "userId");
        content.profile.email = textOf(*map, "email");
        content.profile.name = textOf(*map, "name");
        if (const std::optional<std::string> picture = textOf(*map, "picture")) {
            // A picture address that is refused costs only the picture, unlike `origin`, which
            // decides over the whole file.
            const QUrl url(QString::fromStdString(*picture), QUrl::StrictMode);
            if (isWebUrl(url)) content.profile.picture = url;
        }
        if (const hollet::VValue* storage = (*map)["storage"]) {
            // Any symbol counts as given, but only "remote" selects remote: "local" or an unknown
            // symbol gives false with `storageGiven` true, which stops the store from deriving the
            // choice from the token.
            if (const auto* symbol = storage->as<hollet::VSymbol>()) {
                content.storageGiven = true;
                content.profile.remoteSelected = symbol->name() == "remote";
            }
        }
        return content;
    } catch (...) {
        // Not canonical CBOR, or deeper than the decoder accepts: not a session file.
        return std::nullopt;
    }
}

}  // namespace oskel
