#pragma once

// Where links, references, citations, note marks and contents entries lead, read from a
// document's nodes; and the registry of drawn anchors that makes in-document targets findable.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "programs/runtime/value.hpp"

namespace present {

using programs::Value;

struct ToIdentifier {
    std::string identifier;
    bool operator==(const ToIdentifier&) const = default;
};
struct ToNote {
    std::string name;
    bool operator==(const ToNote&) const = default;
};
struct ToNoteAnchor {
    std::string name;
    bool operator==(const ToNoteAnchor&) const = default;
};
struct ToWork {
    std::string name;
    bool operator==(const ToWork&) const = default;
};
struct ToUri {
    std::string uri;
    bool operator==(const ToUri&) const = default;
};
struct ToDocument {
    std::string document;
    std::optional<std::string> fragment;
    bool operator==(const ToDocument&) const = default;
};
struct ToDerived {
    std::string name;
    bool operator==(const ToDerived&) const = default;
};

class Destination {
public:
    using Kind = std::variant<ToIdentifier, ToNote, ToNoteAnchor, ToWork, ToUri, ToDocument, ToDerived>;

    Destination(Kind kind) : _kind(std::move(kind)) {}  // NOLINT: implicit from each kind

    /// From the `to` member of a link, reference or citation run (a map node).
    static std::optional<Destination> ofRun(const std::optional<Value>& to);
    /// From the `to` member of a table-of-contents entry (a text node).
    static std::optional<Destination> ofEntry(const std::optional<Value>& to);
    /// From the `to` member of a link run as the document itself holds it, before resolution: a text is
    /// an outside address, a reference marked external another document, any other reference a place
    /// named as a contents entry names it; a map is read as `ofRun` reads it.
    static std::optional<Destination> ofDocumentRun(const std::optional<Value>& to);

    const Kind& kind() const { return _kind; }
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&_kind);
    }
    /// "ToIdentifier(x)", "ToDocument(d#f)", ...
    std::string toString() const;
    bool operator==(const Destination& other) const { return _kind == other._kind; }

private:
    Kind _kind;
};

}  // namespace present

template <>
struct std::hash<present::Destination> {
    std::size_t operator()(const present::Destination& destination) const noexcept;
};

namespace present {

/// A drawn box, in the coordinates of the view that drew it.
struct AnchorBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const AnchorBox&) const = default;
};

/// One destination's key: labelled with the destination's text, and the box mounted under it.
struct AnchorKey {
    std::string label;
    const void* owner = nullptr;
    std::optional<AnchorBox> box;
};

/// The destinations of a document's drawn blocks and notes. Keys are added on first use and
/// never removed; under one destination the first drawn view keeps the key.
class DocumentAnchors {
public:
    /// The key of the destination; a new key labelled with its text form on first use.
    const AnchorKey& keyFor(const Destination& destination);
    /// Mounts `owner`'s box under the destination; false when another owner holds the key.
    bool place(const Destination& destination, const void* owner, const AnchorBox& box);
    /// The owner left the view tree: its boxes are no longer mounted.
    void release(const void* owner);
    /// The box mounted under the destination; none when no key or no view is mounted.
    std::optional<AnchorBox> contextOf(const Destination& destination) const;

private:
    std::unordered_map<Destination, std::unique_ptr<AnchorKey>> _keys;
};

}  // namespace present
