#pragma once

#include <QImage>

namespace oskel {

/// The largest difference of any channel of any pixel; 1000 when the sizes differ.
int maxDifference(const QImage& a, const QImage& b);

}  // namespace oskel
