// Ink samples as a stored stroke holds them (flat x, y, pressure triples of any numbers, any
// width): the smoothing and the outline never fail, and the growing stroke the pen draws gives
// the same points as the whole-stroke smoothing, and the same outline.
//
// Input: a width byte, a highlighter byte, then numbers: each a tag byte and either a small
// fixed-point value (two bytes, in hundredths) or a raw binary64 (eight bytes).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ink.hpp"

namespace {

using namespace oskel;

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool samePoints(const std::vector<InkPoint>& a, const std::vector<InkPoint>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i].x, b[i].x) || !same(a[i].y, b[i].y) || !same(a[i].radius, b[i].radius)) return false;
    }
    return true;
}

bool samePaths(const InkPath& a, const InkPath& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const PathCommand& p = a[i];
        const PathCommand& q = b[i];
        if (p.op != q.op || !same(p.x, q.x) || !same(p.y, q.y) || !same(p.cx, q.cx) || !same(p.cy, q.cy) ||
            !same(p.centreX, q.centreX) || !same(p.centreY, q.centreY) || !same(p.radius, q.radius) ||
            !same(p.startAngle, q.startAngle) || !same(p.sweep, q.sweep)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const double width = data[0] == 255 ? -1.0 : data[0] / 4.0;
    const bool highlighter = data[1] % 2 != 0;
    std::vector<double> flat;
    for (std::size_t at = 2; at < size && flat.size() < 3000;) {
        const std::uint8_t tag = data[at++];
        if (tag % 8 == 7 && at + 8 <= size) {
            double raw;
            std::memcpy(&raw, data + at, sizeof raw);
            at += 8;
            flat.push_back(raw);
        } else if (at + 2 <= size) {
            const std::int16_t fixed = static_cast<std::int16_t>(data[at] | (data[at + 1] << 8));
            at += 2;
            flat.push_back(fixed / 100.0);
        } else {
            break;
        }
    }
    const std::vector<InkSample> samples = samplesOf(flat);
    const std::vector<InkPoint> points = processInkSamples(samples, width);
    const InkPath outline = inkOutline(points, highlighter);
    GrowingInk growing(width);
    for (const InkSample& sample : samples) growing.add(sample);
    if (!samePoints(growing.points(), points)) std::abort();
    if (points.size() >= 2) {
        InkPath grown;
        growing.outline(0, points.size() - 1, highlighter, grown);
        if (!samePaths(grown, outline)) std::abort();
    }
    return 0;
}
