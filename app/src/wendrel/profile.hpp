#pragma once

#include <optional>
#include <string>

#include <QString>
#include <QUrl>

namespace oskel {

/// What a changed copy of a profile takes: a given field takes the value (none included),
/// the others are copied.
struct WendrelProfileChanges {
    std::optional<std::optional<std::string>> token = {};
    std::optional<std::optional<std::string>> userId = {};
    std::optional<std::optional<std::string>> email = {};
    std::optional<std::optional<std::string>> name = {};
    std::optional<std::optional<QUrl>> picture = {};
    std::optional<bool> remoteSelected = {};
};

/// The account state kept across restarts: which server and app slug, the session token and
/// the account's details. A profile with a token is signed in.
struct WendrelProfile {
    QUrl origin;  ///< http or https, path "/"
    QString slug;
    std::optional<std::string> token;
    std::optional<std::string> userId;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<QUrl> picture;  ///< http or https only
    bool remoteSelected = false;

    /// A copy with the given changes; origin and slug never change.
    WendrelProfile copyWith(const WendrelProfileChanges& changes) const {
        WendrelProfile copy = *this;
        if (changes.token) copy.token = *changes.token;
        if (changes.userId) copy.userId = *changes.userId;
        if (changes.email) copy.email = *changes.email;
        if (changes.name) copy.name = *changes.name;
        if (changes.picture) copy.picture = *changes.picture;
        if (changes.remoteSelected) copy.remoteSelected = *changes.remoteSelected;
        return copy;
    }
    bool operator==(const WendrelProfile&) const = default;
};

/// True for an absolute URL of scheme http or https with a host.
inline bool isWebUrl(const QUrl& url) {
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

}  // namespace oskel
