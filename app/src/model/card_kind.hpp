#pragma once

#include <string>
#include <string_view>

namespace oskel {

enum class CardKind { note, task, frame, media, ink, board, shape, contact, applet };
enum class BoardLayout { free, grid };
enum class EdgeKind { flow, link };
enum class EdgeLine { curve, straight, elbow };
enum class EdgeArrow { end, none };

/// Value names, as written in stored symbols.
std::string_view valueName(CardKind kind);
std::string_view valueName(BoardLayout layout);
std::string_view valueName(EdgeKind kind);
std::string_view valueName(EdgeLine line);
std::string_view valueName(EdgeArrow arrow);

/// Text form of an enum value: the enum name, a dot and the value name ("CardKind.note").
std::string toString(CardKind kind);
std::string toString(BoardLayout layout);
std::string toString(EdgeKind kind);
std::string toString(EdgeLine line);
std::string toString(EdgeArrow arrow);

/// Value lookups by exact name; an unknown name raises std::invalid_argument naming it.
BoardLayout boardLayoutNamed(std::string_view name);
EdgeKind edgeKindNamed(std::string_view name);
EdgeLine edgeLineNamed(std::string_view name);
EdgeArrow edgeArrowNamed(std::string_view name);

/// The card kind's name on the wire: the value name, except board, which is "murn".
std::string_view wireName(CardKind kind);
/// "murn" gives board; otherwise the kind of that value name; unknown names raise std::invalid_argument.
CardKind fromWire(std::string_view name);

}  // namespace oskel
