/*
 * Link values from documents become typed destinations, and destinations are matched to the places
 * where they are laid out. Of the three readers, ofDocumentRun decides by the shape of the value
 * and hands on to the other two; all return nothing when they find no usable target.
 * DocumentAnchors keeps one key for each destination, which one owner at a time may claim and
 * later release.
 */
#include "velto_present/document/destination.hpp"

#include "programs/runtime/node.hpp"
#include "velto_present/node/node.hpp"

namespace present {

std::optional<Destination> Destination::ofRun(const std::optional<Value>& to) {
    if (!to) return std::nullopt;
    // The first known key with a text value wins; unknown keys and values that are not text are
    // passed over.
    for (const auto& [key, value] : Node::entries(*to)) {
        const auto text = Node::text(value);
        if (!text) continue;
        if (key == "internal") return Destination(ToIdentifier{*text});
        if (key == "note") return Destination(ToNote{*text});
        if (key == "work") return Destination(ToWork{*text});
        if (key == "uri") return Destination(ToUri{*text});
        if (key == "derived") return Destination(ToDerived{*text});
        if (key == "document") {
            // Looked up by name, so the fragment may stand before or after the document entry; one
            // that is not text is dropped.
            const auto fragment = Node::member(*to, "fragment");
            return Destination(ToDocument{*text, fragment ? Node::text(*fragment) : std::nullopt});
        }
    }
    return std::nullopt;
}

std::optional<Destination> Destination::ofEntry(const std::optional<Value>& to) {
    if (!to) return std::nullopt;
    const auto text = Node::text(*to);
    if (!text || text->empty()) return std::nullopt;
    constexpr std::string_view notes = "notes.";
    constexpr std::string_view bibliography = "bibliography.";
    // The prefix is cut off and picks the kind: "notes.intro" becomes the note "intro". A name
    // with neither prefix, such as "intro", stays whole as an identifier.
    if (text->starts_with(notes)) return Destination(ToNote{text->substr(notes.size())});
    if (text->starts_with(bibliography)) return Destination(ToWork{text->substr(bibliography.size())});
    return Destination(ToIdentifier{*text});
}

std::optional<Destination> Destination::ofDocumentRun(const std::optional<Value>& to) {
    if (!to) return std::nullopt;
    if (const auto text = Node::text(*to)) {
        if (text->empty()) return std::nullopt;
        return Destination(ToUri{*text});
    }
    if (const auto target = Node::reference(*to)) {
        // A single "external" annotation makes the reference name another document; otherwise the
        // name is wrapped as text again, so that ofEntry can apply its prefixes.
        for (const Value& annotation : Node::annotations(*to))
            if (Node::symbol(annotation) == std::optional<std::string>("external")) {
                if (target->empty()) return std::nullopt;
                return Destination(ToDocument{*target, std::nullopt});
            }
        return ofEntry(programs::node::text(*target));
    }
    return ofRun(to);
}

std::string Destination::toString() const {
    // std::visit needs an overload for each alternative, so a new kind does not compile until it
    // has a text form here. Anchor labels and the hash use this text too.
    struct Visit {
        std::string operator()(const ToIdentifier& d) const { return "ToIdentifier(" + d.identifier + ")"; }
        std::string operator()(const ToNote& d) const { return "ToNote(" + d.name + ")"; }
        std::string operator()(const ToNoteAnchor& d) const { return "ToNoteAnchor(" + d.name + ")"; }
        std::string operator()(const ToWork& d) const { return "ToWork(" + d.name + ")"; }
        std::string operator()(const ToUri& d) const { return "ToUri(" + d.uri + ")"; }
        std::string operator()(const ToDocument& d) const {
            return "ToDocument(" + d.document + (d.fragment ? "#" + *d.fragment : std::string()) + ")";
        }
        std::string operator()(const ToDerived& d) const { return "ToDerived(" + d.name + ")"; }
    };
    return std::visit(Visit{}, _kind);
}

const AnchorKey& DocumentAnchors::keyFor(const Destination& destination) {
    auto found = _keys.find(destination);
    if (found == _keys.end()) {
        // Each key has its own allocation, so a reference handed out stays good while the map
        // grows.
        auto key = std::make_unique<AnchorKey>();
        key->label = destination.toString();
        found = _keys.emplace(destination, std::move(key)).first;
    }
    return *found->second;
}

bool DocumentAnchors::place(const Destination& destination, const void* owner, const AnchorBox& box) {
    keyFor(destination);
    AnchorKey& key = *_keys.at(destination);
    // The first owner keeps the destination until it releases it; a second one is refused, while
    // the same owner may place again to update the box.
    if (key.owner != nullptr && key.owner != owner) return false;
    key.owner = owner;
    key.box = box;
    return true;
}

void DocumentAnchors::release(const void* owner) {
    // An owner may hold several destinations, so all keys are searched. The keys themselves stay
    // and can be claimed again.
    for (auto& [destination, key] : _keys) {
        if (key->owner == owner) {
            key->owner = nullptr;
            key->box.reset();
        }
    }
}

std::optional<AnchorBox> DocumentAnchors::contextOf(const Destination& destination) const {
    const auto found = _keys.find(destination);
    // A key can exist before anything is placed at it, so having one is not enough.
    if (found == _keys.end() || found->second->owner == nullptr) return std::nullopt;
    return found->second->box;
}

}  // namespace present

// Equal destinations share kind and text, and so the hash. The reverse does not hold: document "a"
// with fragment "b" and document "a#b" read alike, and equality has to tell them apart.
std::size_t std::hash<present::Destination>::operator()(const present::Destination& destination) const noexcept {
    const std::size_t kind = destination.kind().index();
    const std::hash<std::string> text;
    // The text form names the kind and every field.
    return text(destination.toString()) ^ (kind * 0x9e3779b97f4a7c15ULL);
}
