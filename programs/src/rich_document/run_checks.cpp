// Run structure checks, the :format property map, and the crop and rotation of figures and images.

#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

// Checks one run record from the walk, together with the properties, crop and rotation that runs
// share with other nodes. f_rst_run first passes a string and then stops at the first basic fault,
// so a run with no usable kind gets a single finding. Past that point it goes through the keys,
// the required keys, :format and what belongs to the kind, and findings add up. f_rst_format leads
// to f_rst_props, which hands each accepted property to f_rst_value. Every function here returns
// true; problems go through f_rst_found.
bool f_rst_run(const Value& ctx, const Value& record) {
    const List& r = r_list(record).items();
    const Value& path = r[run_record::kPath];
    const Value& value = r[run_record::kValue];
    const Value& map = r[run_record::kMap];
    if (isKind(value, "text")) return true;
    if (!isKind(map, "map")) {
        f_rst_found(ctx, "not-a-run", path, "a run is a string or a map");
        return true;
    }
    const List& entries = prelude::mapEntries(map);
    // Tested before the kind, so { text "a" } gets this finding alone. With a second key the run
    // goes on to the checks below.
    if (entries.size() == 1 && isTextKey(prelude::nodeItem(entries[0], 0), "text")) {
        f_rst_found(ctx, "run-only-text", path, "a run map whose only key is :text: write the string");
        return true;
    }
    const std::string_view kind = r[run_record::kKind].asText();
    if (kind.empty()) {
        f_rst_found(ctx, "unknown-run-kind", path, "a run :kind that is not one of the eleven");
        return true;
    }
    if (!f_rst_run_known(ctx, kind)) {
        f_rst_found(ctx, "unknown-run-kind", path, joined({"a run :kind that is not one of the eleven: :", kind}));
        return true;
    }
    const std::string_view identifier = r[run_record::kIdentifier].asText();
    // Reached only for a known kind, so a run refused above claims no identifier.
    if (!identifier.empty()) f_rst_claim(ctx, identifier, path);
    for (const Value& entry : entries) {
        const Value& keyNode = prelude::nodeItem(entry, 0);
        if (!isKind(keyNode, "text")) continue;
        const std::string_view key = textOf(keyNode);
        if (f_rst_run_universal(ctx, key)) continue;
        // Comes before the test of the run's kind, so a property written as a key gets one finding
        // and not also key-not-for-run.
        if (f_rst_has_key(ctx, "properties", key)) {
            f_rst_found(ctx, "property-as-key", path, joined({":", key, " is a property and belongs inside :format"}));
            continue;
        }
        const Value applies = f_rst_run_applies(ctx, key);
        // The first item says how the key is limited; only the word kinds brings the list in the
        // second item into play, and any other word lets the key pass.
        if (applies.items()[0].asText() != "kinds" || inKept(ctx, applies.items()[1], kind)) continue;
        if (key == "text" && kind == "reference") {
            f_rst_found(ctx, "authored-derived", path, "an authored reference text");
        } else {
            f_rst_found(ctx, "key-not-for-run", path, joined({":", key, " is refused on a :", kind, " run"}));
        }
    }
    // Only the key's presence is tested here, not its value.
    for (const Value list_ = f_rst_run_requires(ctx, kind); const Value& key : list_.items()) {
        if (!prelude::vvFind(map, key.asText())) {
            f_rst_found(ctx, "required-key", path, joined({":", key.asText(), " is required on a :", kind, " run"}));
        }
    }
    // An image run takes properties that cover text or image; other runs take only those that
    // cover text. The lists are built once and shared by later calls.
    static const Value imageKinds = texts({"text", "image"}).pinned();
    static const Value textKinds = texts({"text"}).pinned();
    f_rst_format(ctx, map, path, kind == "image" ? imageKinds : textKinds);
    if (kind == "marker") f_rst_one_of(ctx, map, "for", "run-keys", path, "for");
    if (kind == "image") f_rst_crop(ctx, map, path);
    if (kind == "ruby") {
        if (!prelude::vvFind(map, "base")) f_rst_found(ctx, "ruby", path, "a :ruby run with no :base");
        if (!prelude::vvFind(map, "reading")) f_rst_found(ctx, "ruby", path, "a :ruby run with no :reading");
        // Looks only at the items directly in :reading, with one finding for each nested ruby;
        // string items pass.
        for (const Value list_ = f_rd_seq(f_pg_get(map, "reading")); const Value& item : list_.items()) {
            const Value reading = f_pg_unwrap(item);
            if (isKind(reading, "map") && memberSymbol(reading, "kind") == "ruby") {
                f_rst_found(ctx, "ruby", path, "a :reading that is itself a :ruby");
            }
        }
    }
    return true;
}

bool f_rst_format(const Value& ctx, const Value& nodeMap, const Value& path, const Value& nodeKinds) {
    const Value* format = prelude::f_pg_member(nodeMap, "format");
    // A missing :format, or one that is no map, adds no finding here.
    if (format && isKind(*format, "map")) f_rst_props(ctx, *format, keyed(path, "format"), nodeKinds);
    return true;
}

// Each entry stops at its first problem: an unknown property, then one that does not cover the
// node, and only then is the value checked.
bool f_rst_props(const Value& ctx, const Value& propertyMap, const Value& mapPath, const Value& nodeKinds) {
    for (const Value& entry : prelude::mapEntries(propertyMap)) {
        const Value& keyNode = prelude::nodeItem(entry, 0);
        if (!isKind(keyNode, "text")) continue;
        const std::string_view key = textOf(keyNode);
        const Value row = f_rst_property_row(ctx, key);
        if (!isKind(row, "map")) {
            f_rst_found(ctx, "unknown-property", mapPath, joined({":", key, " is not a property this vocabulary defines"}));
            continue;
        }
        bool covered = false;
        for (const Value list_ = f_rst_symbols(f_pg_get(row, "covers")); const Value& cover : list_.items()) {
            // One shared kind is enough: with node kinds text and image, a property covering image
            // and cell is accepted. A row that covers nothing is refused everywhere.
            covered = covered || f_rst_in(nodeKinds, cover.asText());
        }
        if (!covered) {
            f_rst_found(ctx, "property-applies-to", mapPath, joined({":", key, " does not cover this node"}));
            continue;
        }
        // The value's path ends in the property's key, while the two findings above carry the path
        // of the map.
        f_rst_value(ctx, key, row, prelude::nodeItem(entry, 1), keyed(mapPath, key));
    }
    return true;
}

bool f_rst_crop(const Value& ctx, const Value& nodeMap, const Value& path) {
    const Value* cropMember = prelude::f_pg_member(nodeMap, "crop");
    if (cropMember && isKind(*cropMember, "map")) {
        const Value& crop = *cropMember;
        const Value cropPath = keyed(path, "crop");
        for (const Value& entry : prelude::mapEntries(crop)) {
            const Value& keyNode = prelude::nodeItem(entry, 0);
            if (!isKind(keyNode, "text")) continue;
            const std::string_view key = textOf(keyNode);
            if (logicalEdge(key)) {
                f_rst_length(ctx, prelude::nodeItem(entry, 1), keyed(cropPath, key));
            } else {
                // Reported on the crop as a whole, since the key names no edge whose length could
                // be checked.
                f_rst_found(ctx, "logical-edges", cropPath, joined({":", key, " is not a logical edge"}));
            }
        }
    }
    // Stands outside the crop test, so :rotate is checked on a node without :crop too. The allowed
    // values come from the block keys, for image runs as well.
    f_rst_one_of(ctx, nodeMap, "rotate", "block-keys", path, "rotate");
    return true;
}

}  // namespace programs::rich_document
