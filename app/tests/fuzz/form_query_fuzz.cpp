// The loopback sign-in's form query: any bytes give the parameters an independent reading finds
// (pairs split at "&", a name from its value at the first "=", "+" as a space before the percent
// escapes are decoded, the first of a name counting), and the parameters written back as a form
// read back as the same parameters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wendrel/oauth_io.hpp"

namespace {

std::string formDecoded(const QByteArray& bytes, qsizetype from, qsizetype to) {
    QByteArray part;
    for (qsizetype i = from; i < to; ++i) part += bytes[i] == '+' ? ' ' : bytes[i];
    return QByteArray::fromPercentEncoding(part).toStdString();
}

oskel::OAuthAnswer readOutside(const QByteArray& text) {
    oskel::OAuthAnswer answer;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf('&', start);
        if (end < 0) end = text.size();
        if (end > start) {
            qsizetype equals = start;
            while (equals < end && text[equals] != '=') ++equals;
            const std::string name = formDecoded(text, start, equals);
            if (!answer.contains(name)) answer[name] = equals < end ? formDecoded(text, equals + 1, end) : std::string();
        }
        start = end + 1;
    }
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oskel;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const OAuthAnswer answer = detail::parseFormQuery(text);
    if (answer != readOutside(text)) std::abort();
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
