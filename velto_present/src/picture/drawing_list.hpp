#pragma once

// Readers of a drawing list that never fail: a missing or malformed part reads as absent, so
// nothing in a list from another device can stop a paint.

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPainterPath>

#include "programs/runtime/value.hpp"

namespace present::detail {

using programs::Value;

/// The node with its annotation layers stripped; the node itself when it is no node.
Value bareOf(const Value& node);
/// The value at a text key of a map node.
std::optional<Value> at(const Value& map, std::string_view key);
/// The items of a seq node; empty for anything else.
std::vector<Value> itemsOf(const Value& node);
/// The value of a text node.
std::optional<std::string> textOf(const Value& node);
std::optional<std::string> textAt(const Value& map, std::string_view key);
/// A text node's value or a symbol's name.
std::optional<std::string> wordOf(const Value& node);
std::optional<std::string> wordAt(const Value& map, std::string_view key);
/// The number at a key: 0 when missing.
double numberAt(const Value& map, std::string_view key);
/// True only for the boolean node true.
bool isTrue(const Value& node);
/// A bytes node's hexadecimal text (the node itself, not an annotated one).
std::optional<std::string> bytesHexOf(const Value& node);

/// The colour of a colour text: "#" and hexadecimal digits; none when unreadable.
std::optional<QColor> colourText(std::string_view text);
/// The six numbers of a matrix as an affine map; the identity for anything else.
QTransform matrixOf(const std::optional<Value>& node);

/// The outline of a segment list ("move", "line", "cubic", "quad", "arc", "close").
QPainterPath segmentsPath(const Value& segments);
/// Appends an endpoint arc from the path's current point to (x, y) as cubic pieces.
void arcTo(QPainterPath& path, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, double x,
           double y);

/// Most dashes laid along one contour; a pattern that would lay more strokes that contour whole.
inline constexpr double kDashesPerContourLimit = 10000;
/// The dashed form of an outline: stretches of each contour, on for even pattern positions,
/// every contour starting with the first value. Empty pattern or none above 0: the outline.
QPainterPath dashedPath(const QPainterPath& outline, std::vector<double> pattern);

}  // namespace present::detail
