/*
 * Derives the API root from origin and slug.
 */
#include "wendrel/address.hpp"

namespace oskel {

QUrl WendrelAddress::apiRoot() const {
    // The closing slash keeps the slug when further relative paths are resolved.
    return _origin.resolved(QUrl(QStringLiteral("api/db/") + _slug + QLatin1Char('/')));
}

}  // namespace oskel
