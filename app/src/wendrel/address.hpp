#pragma once

#include <QString>
#include <QUrl>

namespace oskel {

/// Where a Wendrel server is: its origin (http or https, path "/") and its app slug.
class WendrelAddress {
public:
    WendrelAddress(QUrl origin, QString slug) : _origin(std::move(origin)), _slug(std::move(slug)) {}

    const QUrl& origin() const noexcept { return _origin; }
    const QString& slug() const noexcept { return _slug; }
    /// The origin resolved with "api/db/<slug>/".
    QUrl apiRoot() const;

private:
    QUrl _origin;
    QString _slug;
};

}  // namespace oskel
