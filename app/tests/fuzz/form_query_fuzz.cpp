// The loopback sign-in's form query: any bytes give parameters (the first of a name counts), and
// the parameters written back as a form read back as the same parameters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "wendrel/oauth_io.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oskel;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const OAuthAnswer answer = detail::parseFormQuery(text);
    QByteArray written;
    for (const auto& [name, value] : answer) {
        if (!written.isEmpty()) written += '&';
        written += QByteArray::fromStdString(name).toPercentEncoding() + '=' + QByteArray::fromStdString(value).toPercentEncoding();
    }
    if (detail::parseFormQuery(written) != answer) std::abort();
    // Written twice, the first of each name still counts.
    if (detail::parseFormQuery(written + '&' + written) != answer) std::abort();
    return 0;
}
