/*
 * Compares two images pixel by pixel and channel by channel, alpha included, keeping the largest
 * gap found.
 */
#include "support/image_difference.hpp"

#include <algorithm>
#include <cstdlib>

namespace oskel {

int maxDifference(const QImage& a, const QImage& b) {
    // Channel gaps end at 255, so 1000 cannot be mistaken for a real difference.
    if (a.size() != b.size()) return 1000;
    // One common format lets images stored differently be compared, and makes each pixel one QRgb.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            most = std::max({most, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                             std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
    return most;
}

}  // namespace oskel
