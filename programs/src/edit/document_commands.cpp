// paste, set-document, set-field, the declarations, set-numbering and set-role.

#include <algorithm>
#include <array>

#include "edit/edit_internal.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/spelling.hpp"

namespace programs::edit {

namespace {

// The keys set-document may write. Styles, resources, numbering and state are not among them; the
// declare commands and set-field write those.
constexpr std::array<std::string_view, 9> kDocumentKeys{"title",  "status",   "at",       "locale",  "flow",
                                                        "defaults", "metadata", "requires", "variants"};

// Stands in for a style that pasted blocks name but the document lacks, so that the kept
// references have a declaration to point to.
Value placeholderStyle() {
    return f_de_mp({{"doc", textNode("carried in with a paste, and not yet described")},
                    {"applies-to", symbolNode("both")},
                    {"properties", emptyMap()}});
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out;
}

// What one remapping walk needs at each level. It holds references, so it must not outlive the
// arguments of f_de_remap; missing is shared with the caller and grows during the walk.
struct Remap {
    const Value& renames;   // bare map
    const Value& declared;  // bare map
    bool declare;
    std::vector<std::string>& missing;
};

}  // namespace

// Puts the text of a reference node into out and returns true; any node without the reference tag
// gives false, and callers then take it as no reference at all.
bool f_de_ref_target(const Value& n, std::string& out) {
    const Value bare = f_pg_unwrap(n);
    if (!isTagged(bare, prelude::kReferenceTag)) return false;
    return textNodeText(bare.items()[2], out);
}

namespace {

// Rebuilds sequences and maps on the way back up and returns other nodes as they came. Each
// sequence and each map takes one level of depth, so a block nested in another's children lies two
// levels deeper; passing the limit fails the whole walk.
Value remapAt(const Remap& r, const Value& n, std::size_t depth) {
    if (depth > rich_document::kRichDocumentDepthLimit) fail("rich-document depth limit");
    const Value bare = f_pg_unwrap(n);
    if (isNodeKind(bare, "seq")) {
        List out;
        for (const Value& item : f_de_items(bare)) out.push_back(remapAt(r, item, depth + 1));
        return node::seq(std::move(out));
    }
    if (!isNodeKind(bare, "map")) return n;
    Value m = bare;
    std::string target;
    if (f_de_ref_target(f_de_get(m, "style"), target) && !target.empty()) {
        const std::string name = f_de_strip(target, "styles.");
        // A rename is looked up first and wins even when the document declares the old name. The
        // new name is not checked against the declared styles.
        const Value renamed = f_de_get(r.renames, name);
        if (!isAbsent(renamed)) {
            m = f_de_set(m, "style", f_de_ref(renamed, "styles."));
        } else if (!f_de_has(r.declared, name)) {
            // Each missing name is kept once, in the order first met, which is also the order of
            // the note's list. With declare on, the reference stays because the paste adds the
            // style; otherwise it is removed from the block.
            if (std::find(r.missing.begin(), r.missing.end(), name) == r.missing.end()) r.missing.push_back(name);
            if (!r.declare) m = f_de_delete(m, "style");
        }
    }
    // The walk goes down only through these keys, and only where they hold a sequence. A style
    // reference under another key keeps its old name.
    for (std::string_view key : {"children", "content", "name", "source", "description", "instead"}) {
        const Value member = f_de_get(m, key);
        if (isSeqNode(member)) m = f_de_set(m, key, remapAt(r, member, depth + 1));
    }
    return m;
}

}  // namespace

// Names are appended to missing and it is not cleared here, so f_de_paste can pass one vector for
// all its blocks and get a single list without duplicates.
Value f_de_remap(const Value& n, const Value& renames, const Value& declared, bool declare,
                 std::vector<std::string>& missing) {
    return remapAt(Remap{renames, declared, declare, missing}, n, 0);
}

// Settles the style references of all the blocks first, since that decides which styles must be
// declared, then adds those styles, and last inserts the blocks into the document that already
// holds them.
Result f_de_paste(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value styles = f_pg_unwrap(f_de_get(document, "styles"));
    const Value declared = isNodeKind(styles, "map") ? styles : emptyMap();
    const Value renames = f_de_map(f_de_get(payload, "styles"));
    const bool declare = f_de_bool_arg(payload, "declare");
    std::vector<std::string> missing;
    List settled;
    for (const Value& block : f_de_items(f_de_get(payload, "blocks")))
        settled.push_back(f_de_remap(block, renames, declared, declare, missing));
    Value d = document;
    if (declare && !missing.empty()) {
        Value map = declared;
        for (const std::string& name : missing) map = f_de_set(map, name, placeholderStyle());
        d = f_de_set(f_pg_unwrap(d), "styles", map);
    }
    const Value made = f_de_made_seq(env, node::seq(std::move(settled)));
    if (a.path.empty() || !a.path.back().isInt()) stop("a block is inserted at an index");
    const std::optional<Value> inserted = f_de_insert(d, a.path, f_de_items(made));
    if (!inserted) return f_de_refusal("no-block", "no sequence of blocks at that path");
    // The note stays null when every style was renamed or already declared. Otherwise it carries
    // the names both as a list and in a message, such as "declared 2 style(s) the pasted content
    // named: a, b".
    Value note = node::null();
    if (!missing.empty()) {
        List names;
        for (const std::string& n : missing) names.push_back(textNode(n));
        const std::string count = std::to_string(missing.size());
        const std::string message =
            declare ? "declared " + count + " style(s) the pasted content named: " + joined(missing)
                    : "dropped " + count + " style reference(s) this document does not declare: " + joined(missing);
        note = f_de_mp({{"kind", textNode(declare ? "declared" : "dropped")},
                        {"styles", node::seq(std::move(names))},
                        {"message", textNode(message)}});
    }
    return f_de_done(*inserted, f_de_caret(f_de_pos(a.path, "content", 0, 0)), note);
}

Result f_de_set_document(Env&, const Value& document, const Value& payload) {
    const std::string key = f_de_name_arg(payload, "key");
    if (std::find(kDocumentKeys.begin(), kDocumentKeys.end(), key) == kDocumentKeys.end())
        return f_de_refusal("closed-command-set", ":" + key + " is not a document key this command may change");
    const Value value = f_de_value_arg(payload, "value");
    return f_de_done(f_de_set(f_pg_unwrap(document), key, value), {}, node::null());
}

// Follows a chain from the caret to the stored value: the run names a control, the enclosing form
// binds that control to a state entry, and the text becomes that entry's initial value. The form
// itself is not changed. Each broken link gives its own refusal.
Result f_de_set_field(Env&, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value run = f_de_at(document, withIndex(withKey(a.path, a.key), a.runOr0()));
    const Value kind = f_pg_unwrap(f_de_get(run, "kind"));
    if (!isTagged(kind, prelude::kSymbolTag) || symbolName(kind) != "field")
        return f_de_refusal("no-node", "that position is not a form field");
    std::string control;
    if (f_de_ref_target(f_de_get(run, "field"), control)) control = f_de_strip(control, "controls.");
    Value form = absent();
    // Tries the longest prefix of the path first, so with nested forms the innermost one is used.
    // The loop stops at length 1, which leaves out the document itself and keeps the unsigned
    // counter from wrapping.
    for (std::size_t n = a.path.size(); n >= 1; --n) {
        const Value block = f_de_at(document, f_de_prefix(a.path, n));
        if (f_de_kind(block) == "form") {
            form = block;
            break;
        }
    }
    if (isAbsent(form)) return f_de_refusal("field-form", "that field is not inside a form");
    std::string stateName;
    const Value binding = f_de_get(f_de_get(f_de_get(form, "controls"), control), "value");
    const bool bound = f_de_ref_target(binding, stateName);
    if (bound) stateName = f_de_strip(stateName, "state.");
    const Value state = f_de_map(f_de_get(document, "state"));
    // A control without a reference to state gives an absent entry, so the test below refuses an
    // unbound field and a missing entry alike.
    const Value entry = bound ? f_de_get(state, stateName) : absent();
    if (!isMapNode(entry)) return f_de_refusal("state-binding", "that field binds to nothing that can hold a value");
    const Value type = f_pg_unwrap(f_de_get(entry, "type"));
    std::string typeName = isTagged(type, prelude::kSymbolTag) ? symbolName(type) : "";
    if (typeName != "text") {
        // A type that is not a plain symbol has no name to show, so the message calls it "typed".
        if (typeName.empty()) typeName = "typed";
        return f_de_refusal("state-binding",
                            "this field holds a " + typeName + " value, so it is not filled in by typing");
    }
    const std::string text = f_de_text_arg(payload, "text");
    const Value changed = f_de_set(f_pg_unwrap(entry), "initial", textNode(text));
    // Put back from the inside out: the entry into the state map, then the map into the document.
    return f_de_done(f_de_set(f_pg_unwrap(document), "state", f_de_set(state, stateName, changed)), {}, node::null());
}

// Sets one name in one of the document's top-level maps and leaves the other names there as they
// are; an entry already under that name is replaced.
Value f_de_declare(const Value& document, std::string_view mapKey, std::string_view name, const Value& value) {
    const Value map = f_de_map(f_de_get(document, mapKey));
    return f_de_set(f_pg_unwrap(document), mapKey, f_de_set(map, name, value));
}

namespace {

// The declare commands share this body: mapKey is the document map written to, valueKey the
// payload argument read. The two can differ, as with numbering, whose value arrives as scheme.
Result declareFrom(const Value& document, const Value& payload, std::string_view mapKey, std::string_view valueKey) {
    const std::string name = f_de_name_arg(payload, "name");
    const Value value = f_de_value_arg(payload, valueKey);
    return f_de_done(f_de_declare(document, mapKey, name, value), {}, node::null());
}

}  // namespace

Result f_de_declare_resource(Env&, const Value& document, const Value& payload) {
    return declareFrom(document, payload, "resources", "resource");
}
Result f_de_declare_style(Env&, const Value& document, const Value& payload) {
    return declareFrom(document, payload, "styles", "style");
}
Result f_de_declare_numbering(Env&, const Value& document, const Value& payload) {
    return declareFrom(document, payload, "numbering", "scheme");
}

Result f_de_set_numbering(Env&, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value block = f_de_at(document, a.path);
    const Value bare = f_pg_unwrap(block);
    if (!isNodeKind(bare, "map")) return f_de_refusal("no-block", "nothing at that path");
    const Value scheme = f_de_get(payload, "scheme");
    // An explicit null removes the key. The absent test comes first so that a payload without a
    // scheme is not taken as a request to remove it.
    const Value changed = !isAbsent(scheme) && f_de_null(scheme) ? f_de_delete(bare, "numbering")
                                                                  : f_de_set(bare, "numbering", f_de_ref(scheme, "numbering."));
    return f_de_done(f_de_replace(document, a.path, f_de_rekeep(block, changed)), {}, node::null());
}

// The kind is checked before the payload's role is read, so a block other than a section is
// refused even when the command would just clear the role.
Result f_de_set_role(Env&, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value block = f_de_at(document, a.path);
    if (f_de_kind(block) != "section")
        return f_de_refusal("role-value", "a :role is a key of a :section and of nothing else");
    const Value bare = f_pg_unwrap(block);
    const Value role = f_de_get(payload, "role");
    // Null clears the role, as in f_de_set_numbering, but another value is read as a name and
    // stored as a symbol instead of a reference.
    const Value changed = !isAbsent(role) && f_de_null(role)
                              ? f_de_delete(bare, "role")
                              : f_de_set(bare, "role", symbolNode(f_de_name_arg(payload, "role")));
    return f_de_done(f_de_replace(document, a.path, f_de_rekeep(block, changed)), {}, node::null());
}

}  // namespace programs::edit
