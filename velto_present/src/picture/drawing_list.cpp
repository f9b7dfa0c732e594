/*
 * Reads drawing lists, which are nested lists standing for typed nodes, into texts, numbers,
 * colours, matrices and painter paths. The usual way is that bareOf peels off annotation layers,
 * nodeItems checks the node's kind and hands out its list, and the payload's type is checked
 * before it is read. A failed check gives an absent or neutral result instead of an error.
 * segmentsPath builds on these readers and turns segments into path calls, with arcTo adding arcs
 * as cubics.
 */
#include "picture/drawing_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include <QTransform>

#include "programs/runtime/node.hpp"
#include "velto_present/picture/picture_cell.hpp"

namespace present {
namespace detail {
namespace {

using programs::List;

// The pointer leads into the node's own list, so a caller has to keep the node, or the bared value
// it was taken from, alive while reading through it.
const List* nodeItems(const Value& node, std::string_view kind) {
    if (programs::node::kindOf(node) != kind) return nullptr;
    return &node.items();
}

std::optional<std::string> taggedText(const Value& node, std::string_view tag) {
    const Value b = bareOf(node);
    const List* items = nodeItems(b, "tagged");
    if (items == nullptr || items->size() != 3 || !(*items)[1].isText() || (*items)[1].asText() != tag) {
        return std::nullopt;
    }
    return textOf((*items)[2]);
}

std::optional<std::string> intText(const Value& node) {
    const List* items = nodeItems(node, "int");
    if (items == nullptr || items->size() < 2 || !(*items)[1].isText()) return std::nullopt;
    return std::string((*items)[1].asText());
}

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// A layer is a node tagged 70101 around a seq of exactly two items, the second of which is the
// value inside. The loop goes on until a node no longer has that shape, so nested layers come off
// one by one and a malformed one is returned as it stands.
Value bareOf(const Value& node) {
    Value current = node;
    for (;;) {
        const List* items = nodeItems(current, "tagged");
        if (items == nullptr || items->size() != 3 || !(*items)[1].isText() || (*items)[1].asText() != "70101") {
            return current;
        }
        const List* layer = nodeItems((*items)[2], "seq");
        if (layer == nullptr || layer->size() < 2 || !(*layer)[1].isList() || (*layer)[1].items().size() != 2) {
            return current;
        }
        current = (*layer)[1].items()[1];
    }
}

// Keys are matched without stripping annotations, and malformed pairs are passed over. The first
// match wins when a key occurs twice, and its value is handed back with its annotations still on.
std::optional<Value> at(const Value& map, std::string_view key) {
    const Value b = bareOf(map);
    const List* items = nodeItems(b, "map");
    if (items == nullptr || items->size() < 2 || !(*items)[1].isList()) return std::nullopt;
    for (const Value& pair : (*items)[1].items()) {
        if (!pair.isList() || pair.items().size() != 2) continue;
        const List* k = nodeItems(pair.items()[0], "text");
        if (k != nullptr && k->size() >= 2 && (*k)[1].isText() && (*k)[1].asText() == key) return pair.items()[1];
    }
    return std::nullopt;
}

std::vector<Value> itemsOf(const Value& node) {
    const Value b = bareOf(node);
    const List* items = nodeItems(b, "seq");
    if (items == nullptr || items->size() < 2 || !(*items)[1].isList()) return {};
    return (*items)[1].items();
}

std::optional<std::string> textOf(const Value& node) {
    const Value b = bareOf(node);
    const List* items = nodeItems(b, "text");
    if (items == nullptr || items->size() < 2 || !(*items)[1].isText()) return std::nullopt;
    return std::string((*items)[1].asText());
}

std::optional<std::string> textAt(const Value& map, std::string_view key) {
    const auto value = at(map, key);
    return value ? textOf(*value) : std::nullopt;
}

std::optional<std::string> wordOf(const Value& node) {
    if (auto text = textOf(node)) return text;
    return taggedText(node, "70100");
}

std::optional<std::string> wordAt(const Value& map, std::string_view key) {
    const auto value = at(map, key);
    return value ? wordOf(*value) : std::nullopt;
}

double numberAt(const Value& map, std::string_view key) {
    const auto value = at(map, key);
    return value ? numberOf(*value) : 0.0;
}

bool isTrue(const Value& node) {
    const Value b = bareOf(node);
    const List* items = nodeItems(b, "bool");
    return items != nullptr && items->size() >= 2 && (*items)[1].isBool() && (*items)[1].asBool();
}

std::optional<std::string> bytesHexOf(const Value& node) {
    const List* items = nodeItems(node, "bytes");
    if (items == nullptr || items->size() < 2 || !(*items)[1].isText()) return std::nullopt;
    return std::string((*items)[1].asText());
}

std::optional<QColor> colourText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
    if (text[0] != '#') return std::nullopt;
    std::string digits(text.substr(1));
    // The text #abc becomes aabbcc here, and the next step puts ff in front as full alpha, giving
    // ffaabbcc.
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() == 6) {
        digits = "ff" + digits;
    } else if (text.size() == 9) {
        // For #11223344 this gives 44112233, the order that fromRgba reads.
        digits = digits.substr(6) + digits.substr(0, 6);  // red, green, blue, alpha: alpha to the front
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), hexDigit)) return std::nullopt;
    // The lowest 32 bits are the last eight digits.
    const std::string low = digits.size() > 8 ? digits.substr(digits.size() - 8) : digits;
    const auto argb = static_cast<std::uint32_t>(std::strtoul(low.c_str(), nullptr, 16));
    return QColor::fromRgba(argb);
}

QTransform matrixOf(const std::optional<Value>& node) {
    if (!node) return {};
    const std::vector<Value> six = itemsOf(*node);
    if (six.size() != 6) return {};
    // This is the order of QTransform's affine constructor, with the translation last: 1, 0, 0, 1,
    // 10, 20 moves by 10 in x and 20 in y.
    return QTransform(numberOf(six[0]), numberOf(six[1]), numberOf(six[2]), numberOf(six[3]), numberOf(six[4]),
                      numberOf(six[5]));
}

void arcTo(QPainterPath& path, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, double x,
           double y) {
    const QPointF from = path.currentPosition();
    const double x1 = from.x();
    const double y1 = from.y();
    if (x1 == x && y1 == y) return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(x, y);
        return;
    }
    const double phi = rotationDegrees * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    // The centre form of an endpoint arc: the midpoint in the ellipse's own axes, the radii grown
    // when they cannot span the chord, then the centre and the start and swept angles.
    const double dx = (x1 - x) / 2;
    const double dy = (y1 - y) / 2;
    const double px = cosPhi * dx + sinPhi * dy;
    const double py = -sinPhi * dx + cosPhi * dy;
    const double lambda = (px * px) / (rx * rx) + (py * py) / (ry * ry);
    // Radii of 1 over a chord from (0, 0) to (10, 0) without rotation give px = -5 and lambda =
    // 25, so both grow to 5 and the ellipse just reaches the two ends.
    if (lambda > 1) {
        const double grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
    }
    const double rx2 = rx * rx;
    const double ry2 = ry * ry;
    const double denominator = rx2 * py * py + ry2 * px * px;
    double coefficient = 0;
    if (denominator > 0) {
        // For grown radii the difference is 0 in theory but may come out slightly negative by
        // rounding; the max keeps the square root from giving NaN.
        coefficient = std::sqrt(std::max(0.0, (rx2 * ry2 - denominator) / denominator));
        // In general two centres fit the same chord and radii; the sign picks the one that suits
        // the two flags.
        if (largeArc == sweep) coefficient = -coefficient;
    }
    const double cxp = coefficient * rx * py / ry;
    const double cyp = -coefficient * ry * px / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y) / 2;
    const double ux = (px - cxp) / rx;
    const double uy = (py - cyp) / ry;
    const double vx = (-px - cxp) / rx;
    const double vy = (-py - cyp) / ry;
    const double start = std::atan2(uy, ux);
    double swept = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // The angle from atan2 lies between -pi and pi, so a full turn is added or taken away where
    // its sign disagrees with the wanted direction: -pi/2 with sweep set becomes 3 pi/2.
    if (!sweep && swept > 0) swept -= 2 * std::numbers::pi;
    if (sweep && swept < 0) swept += 2 * std::numbers::pi;
    // Values that overflow on the way end up here; the straight line still brings the path to (x,
    // y), where the next segment has to start.
    if (!std::isfinite(start) || !std::isfinite(swept) || !std::isfinite(cx) || !std::isfinite(cy)) {
        path.lineTo(x, y);
        return;
    }
    // Cubic pieces of at most a quarter turn each.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(swept) / (std::numbers::pi / 2) - 1e-9)));
    const double step = swept / pieces;
    // The length of a piece's control arms on the unit circle; a quarter turn gives about 0.5523.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    const auto onEllipse = [&](double u, double v) {
        return QPointF(cx + rx * u * cosPhi - ry * v * sinPhi, cy + rx * u * sinPhi + ry * v * cosPhi);
    };
    double angle = start;
    for (int i = 0; i < pieces; ++i) {
        const double next = angle + step;
        const double c0 = std::cos(angle), s0 = std::sin(angle);
        const double c1 = std::cos(next), s1 = std::sin(next);
        // The last piece ends on the exact target, so rounding leaves no gap before the next
        // segment.
        const QPointF end = i + 1 == pieces ? QPointF(x, y) : onEllipse(c1, s1);
        path.cubicTo(onEllipse(c0 - k * s0, s0 + k * c0), onEllipse(c1 + k * s1, s1 - k * c1), end);
        angle = next;
    }
}

// Missing operands read as 0, and a segment with an unknown or unreadable name is left out while
// the rest is still drawn.
QPainterPath segmentsPath(const Value& segments) {
    QPainterPath path;
    for (const Value& segment : itemsOf(segments)) {
        const std::vector<Value> items = itemsOf(segment);
        if (items.empty()) continue;
        const auto name = textOf(items[0]);
        if (!name) continue;
        const auto n = [&](std::size_t i) { return i < items.size() ? numberOf(items[i]) : 0.0; };
        if (*name == "move") {
            path.moveTo(n(1), n(2));
        } else if (*name == "line") {
            path.lineTo(n(1), n(2));
        } else if (*name == "cubic") {
            path.cubicTo(n(1), n(2), n(3), n(4), n(5), n(6));
        } else if (*name == "quad") {
            path.quadTo(n(1), n(2), n(3), n(4));
        } else if (*name == "arc") {
            // The flags have to be boolean nodes; a number in their place reads as false.
            const auto flag = [&](std::size_t i) { return i < items.size() && isTrue(items[i]); };
            arcTo(path, n(1), n(2), n(3), flag(4), flag(5), n(6), n(7));
        } else if (*name == "close") {
            path.closeSubpath();
        }
    }
    return path;
}

}  // namespace detail

// Accepts an int node, or a node tagged 4 that holds an exponent and a mantissa in that order.
// Both become decimal text for strtod: exponent -2 and mantissa 314 make 314e-2, which is 3.14.
double numberOf(const Value& node) {
    const Value b = detail::bareOf(node);
    std::string text;
    if (auto digits = detail::intText(b)) {
        text = std::move(*digits);
    } else {
        const programs::List* items = detail::nodeItems(b, "tagged");
        if (items == nullptr || items->size() != 3 || !(*items)[1].isText() || (*items)[1].asText() != "4") return 0;
        const std::vector<Value> parts = detail::itemsOf((*items)[2]);
        if (parts.size() != 2) return 0;
        const auto exponent = detail::intText(detail::bareOf(parts[0]));
        const auto mantissa = detail::intText(detail::bareOf(parts[1]));
        if (!exponent || !mantissa) return 0;
        text = *mantissa + "e" + *exponent;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Beyond the doubles (or not a decimal at all) reads as 0, so no size becomes infinite.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return 0;
    return value;
}

}  // namespace present
