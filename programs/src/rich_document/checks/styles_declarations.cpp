// The styles group's checks of what a document declares beside its content: defaults, styles
// and their based-on chains, fonts and faces, resource digests, attachments, inks, narration,
// and resources that nothing names.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/hashes/hashes.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/prelude/typed_kinds.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/hash_node.hpp"
#include "rich_document/checks/styles.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::styles {

using detail::isKind;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

// The empty path from which the paths of this group's findings here are extended, built once at
// the first call.
const Value& root() {
    static const Value empty = Value::list();
    return empty;
}

// For holder "styles" and name "body" the path is the key styles, then the key body.
Value memberPath(std::string_view holder, const Value& name) { return f_rd_key(f_rd_key(root(), holder), name); }

bool has(const Value& map, std::string_view name) { return prelude::f_pg_has(map, name); }

// Compares a subject's `bytes` with its `digest` when both are well formed and the algorithm known.
void digest(StyleEnvironment& env, const Value& subject, const Value& path) {
    const Value bytes = f_pg_get(subject, "bytes");
    if (!isKind(bytes, "bytes")) return;
    const auto hash = detail::hashNode(f_pg_get(subject, "digest"));
    if (!hash) return;
    const auto name = hashes::knownDigestName(hash->first);
    if (!name) return;
    // The node carries its bytes as hex text, so they are decoded before hashing, and the result
    // is turned back into hex to compare with the declared digest.
    const Value computed = hashes::f_hs_digest(Value::text(*name), r_unhex(prelude::nodeItem(bytes, 1)));
    if (r_hex(computed).asText() != hash->second) {
        env.add("digest-mismatch", path, ":digest does not match :bytes");
    }
}

}  // namespace

// Without a :defaults map nothing is reported here. Otherwise each required property that is
// missing gets its own finding, all at the path of :defaults itself.
void defaults(StyleEnvironment& env, const Value& document) {
    const Value map = prelude::f_pg_block(prelude::f_vv_get(document, "defaults"));
    if (!isKind(map, "map")) return;
    const Value path = f_rd_key(root(), "defaults");
    for (const PropertyRecord& record : env.properties) {
        if (record.required && !has(map, record.key)) {
            env.add("resolution-total", path, "a property with no default outside :defaults, which :defaults must give");
        }
    }
    properties(env, map, path, {"block", "text", "cell", "image"});
}

// Checks each style's :based-on target, then its property values. Only a direct link to an
// undeclared style is reported here; loops are left to cycles().
void declaredStyles(StyleEnvironment& env) {
    const Value rows = prelude::f_pg_members(env.styles);
    for (const Value& row : rows.items()) {
        const Value& style = row.items()[1];
        const Value path = memberPath("styles", row.items()[0]);
        const std::string basedOn = detail::referenceOf(prelude::f_vv_get(style, "based-on"));
        std::string name;
        // "styles.body" passes when body is declared. "fonts.body" lacks the prefix and is
        // reported like an undeclared name, while a style with no reference is accepted.
        if (!basedOn.empty() && !(stripPrefix(basedOn, "styles.", name) && declares(env.styles, name))) {
            env.add("based-on-undeclared", path, ":based-on names a style that is not declared");
        }
        const Value map = f_pg_get(style, "properties");
        // Comes after the :based-on test, so a style without a property map still has its link
        // checked.
        if (!isKind(map, "map")) continue;
        const Value propertiesPath = f_rd_key(path, "properties");
        // A text style is checked for the narrower pair of categories; any other :applies-to
        // symbol gets all four.
        if (detail::memberSymbol(style, "applies-to") == "text") {
            properties(env, map, propertiesPath, {"text", "image"});
        } else {
            properties(env, map, propertiesPath, {"block", "cell", "text", "image"});
        }
    }
}

// A style's chain of based-on links reaches a name twice exactly when it runs into a cycle; each
// name's answer is kept, so every link is followed once however long the chains.
void cycles(StyleEnvironment& env) {
    std::unordered_map<std::string, std::string> next;  // first entry of each name -> its based-on name, or none
    std::unordered_set<std::string> ends;                // names whose chain ends after them
    for (const Value& entry : prelude::mapEntries(env.styles)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (!isKind(key, "text")) continue;
        std::string name(detail::textOf(key));
        // A name goes into exactly one of `next` and `ends`, and its first entry decides, so later
        // duplicates cannot change the chain.
        if (next.contains(name) || ends.contains(name)) continue;
        const Value style = f_pg_unwrap(prelude::nodeItem(entry, 1));
        // A style that is not a map counts as having no link, and so ends its chain.
        const std::string basedOn = isKind(style, "map") ? detail::referenceOf(prelude::f_vv_get(style, "based-on")) : "";
        std::string target;
        if (stripPrefix(basedOn, "styles.", target)) {
            next.emplace(std::move(name), std::move(target));
        } else {
            ends.insert(std::move(name));
        }
    }
    std::unordered_map<std::string, bool> cyclic;
    // Follows links from `start` until it meets a known answer, a name already on this walk, or
    // the end of the chain. With a to b, b to c and c to b, starting at a collects a, b, c and
    // then meets b again, so all three are cyclic, though a is outside the loop itself.
    auto reachesCycle = [&](const std::string& start) {
        std::vector<std::string> path;
        std::unordered_set<std::string> onPath;
        std::string current = start;
        bool answer = false;
        for (;;) {
            // Stops at a name settled by an earlier walk, which keeps the total work proportional
            // to the number of links.
            if (const auto known = cyclic.find(current); known != cyclic.end()) {
                answer = known->second;
                break;
            }
            if (onPath.contains(current)) {
                answer = true;
                break;
            }
            const auto link = next.find(current);
            if (link == next.end()) {
                // An undeclared name ends the chain before it; a declared one ends after it.
                if (ends.contains(current)) path.push_back(current);
                break;
            }
            path.push_back(current);
            onPath.insert(current);
            current = link->second;
        }
        // Every name on the walk leads to the same end, so one answer holds for them all.
        for (const std::string& name : path) cyclic[name] = answer;
        return answer;
    };
    for (const Value& entry : prelude::mapEntries(env.styles)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (!isKind(key, "text")) continue;
        // Every style whose chain runs into the loop is reported, not just one per loop: the a, b,
        // c example gives three findings.
        if (reachesCycle(std::string(detail::textOf(key)))) {
            env.add("based-on-cycle", f_rd_key(f_rd_key(root(), "styles"), prelude::nodeItem(key, 1)),
                    "a cycle in a :based-on chain");
        }
    }
}

// Checks each font and its faces, and gathers over all fonts whether any face was seen and whether
// any carries bytes, which the :embedded-fonts test at the end needs.
void fonts(StyleEnvironment& env, const Value& document) {
    bool declared = false, carried = false;
    const Value rows = prelude::f_pg_members(env.fonts);
    for (const Value& row : rows.items()) {
        const Value& font = row.items()[1];
        const Value path = memberPath("fonts", row.items()[0]);
        if (!has(font, "licence")) env.add("font-no-licence", path, "a font declared with no :licence");
        const Value stack = f_pg_get(font, "stack");
        // Only the last entry of the stack is tested; a stack that is missing, empty or not a
        // sequence gives no finding here.
        if (isKind(stack, "seq") && !detail::payload(stack).empty() &&
            !among(env.genericFamilies, detail::symbolOf(detail::payload(stack).back()))) {
            env.add("font-stack", path, ":stack must end in a generic family");
        }
        const Value faces = f_rd_seq(f_pg_get(font, "faces"));
        const Value facesPath = f_rd_key(path, "faces");
        for (std::size_t i = 0; i < faces.items().size(); ++i) {
            const Value face = f_pg_unwrap(faces.items()[i]);
            if (!isKind(face, "map")) continue;
            // The index counts entries skipped for not being maps, so the path names the face's
            // real position in :faces.
            const Value facePath = f_rd_index(facesPath, static_cast<std::int64_t>(i));
            const Value byNameValue = f_pg_get(face, "by-name");
            // Only a boolean true makes a face by-name. With any other value the face is held to
            // the :digest rule below.
            const bool byName = isKind(byNameValue, "bool") && prelude::nodeItem(byNameValue, 1).isBool() &&
                                prelude::nodeItem(byNameValue, 1).asBool();
            if (!has(face, "bytes") && !has(face, "external") && !has(face, "by-name")) {
                env.add("face-carrier", facePath, "a face carrying none of :bytes, :external or :by-name");
            }
            if (byName && (has(face, "bytes") || has(face, "external") || has(face, "digest"))) {
                env.add("face-carrier", facePath, "a face carrying :by-name beside :bytes, :external or :digest");
            }
            if (!byName) {
                if (!has(face, "digest")) env.add("face-digest", facePath, ":digest is required with :bytes and with :external");
                // Bytes on a by-name face do not count as carried.
                if (has(face, "bytes")) carried = true;
            }
            digest(env, face, facePath);
            declared = true;
        }
    }
    // One face with bytes in any font is enough to meet :embedded-fonts, and a document with no
    // faces is not held to it.
    if (!declared || carried) return;
    const Value required = f_rd_seq(prelude::f_vv_get(document, "requires"));
    for (const Value& item : required.items()) {
        if (detail::symbolOf(item) == "embedded-fonts") {
            env.add("embedded-fonts-none", f_rd_key(root(), "requires"),
                    "a document requiring :embedded-fonts in which every declared face is :by-name");
            // Stops at the first match, so a repeated :embedded-fonts is reported once.
            return;
        }
    }
}

void resources(StyleEnvironment& env) {
    const Value rows = prelude::f_pg_members(env.resources);
    for (const Value& row : rows.items()) digest(env, row.items()[1], memberPath("resources", row.items()[0]));
}

// A missing or undeclared resource gives a finding; a declared one is recorded in env.uses, so
// unused() does not report it.
void attachments(StyleEnvironment& env, const Value& document) {
    const Value rows = prelude::f_pg_members(prelude::f_vv_get(document, "attachments"));
    for (const Value& row : rows.items()) {
        const Value& attachment = row.items()[1];
        const Value path = memberPath("attachments", row.items()[0]);
        if (!has(attachment, "filename")) env.add("attachment", path, "an :attachments entry carrying no :filename");
        std::string name;
        if (stripPrefix(detail::referenceOf(prelude::f_vv_get(attachment, "resource")), "resources.", name) &&
            declares(env.resources, name)) {
            env.uses.push_back(std::move(name));
        } else {
            env.add("attachment", path, "an :attachments entry naming a resource that is not declared");
        }
    }
}

void inks(StyleEnvironment& env) {
    const Value rows = prelude::f_pg_members(env.inks);
    for (const Value& row : rows.items()) {
        if (!has(row.items()[1], "fallback")) env.add("ink-no-fallback", memberPath("inks", row.items()[0]), "an ink with no :fallback");
    }
}

void narration(StyleEnvironment& env, const Value& document) {
    const Value rows = prelude::f_pg_members(prelude::f_vv_get(document, "narration"));
    // Only records the use: a source that names an undeclared resource is not reported here.
    for (const Value& row : rows.items()) use(env, f_pg_get(row.items()[1], "source"));
}

// Must run after the checks that add to env.uses, such as attachments() and narration(); a
// resource they have not yet recorded would be reported as unused.
void unused(StyleEnvironment& env) {
    // Names may be recorded many times, or name nothing declared. The set drops the repeats, and
    // undeclared names have no effect because only declared resources are looked up.
    const std::unordered_set<std::string> used(env.uses.begin(), env.uses.end());
    for (const Value& entry : prelude::mapEntries(env.resources)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (!isKind(key, "text") || used.contains(std::string(detail::textOf(key)))) continue;
        env.add("resource-unused", f_rd_key(f_rd_key(root(), "resources"), prelude::nodeItem(key, 1)),
                "a resource named by no figure, image run, attachment, poster, transcript or narration");
    }
}

void use(StyleEnvironment& env, const Value& value) {
    std::string name;
    // The prefix is removed, so "resources.logo" is stored as "logo", the form of the keys
    // unused() compares. Any other reference is ignored.
    if (stripPrefix(detail::referenceOf(value), "resources.", name)) env.uses.push_back(std::move(name));
}

}  // namespace programs::rich_document::styles
