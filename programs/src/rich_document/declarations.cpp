// Checks of the named declarations of a document as written: styles, numbering, fonts,
// resources, attachments, inks, notes, variants, narration, derived blocks, signatures,
// bibliography and page masters.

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

namespace {

// Calls `each` with (name, entry map, entry path) for the map entries of a named member.
template <class Each>
void eachDeclared(const Value& document, std::string_view member, Each&& each) {
    // The init-statement keeps the member list alive for the whole loop. Both the pair reference
    // and the name view point into it, so they would dangle if the list were a temporary that
    // ended earlier.
    for (const Value list_ = prelude::f_pg_members(f_pg_get(document, member)); const Value& pair : list_.items()) {
        const std::string_view name = pair.items()[0].asText();
        each(name, pair.items()[1], pathOf({member, name}));
    }
}

// Calls `each` with (item map, item path) for the map items of a sequence member.
template <class Each>
void eachItem(const Value& sequence, const Value& path, Each&& each) {
    // An absent member or one of another kind gives no calls, so callers pass the result of
    // f_pg_get straight in without testing it first.
    if (!isKind(sequence, "seq")) return;
    const List& items = payload(sequence);
    // Items that are not maps are skipped but still counted, so the index in the path is the
    // position in the sequence. In a sequence of a text followed by a map, the map is reported at
    // index 1.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value map = f_pg_unwrap(items[i]);
        if (isKind(map, "map")) each(map, f_rd_index(path, static_cast<std::int64_t>(i)));
    }
}

}  // namespace

// The result is true whatever the checks find; problems are reported through f_rst_found, which
// appends to the findings held by ctx. The order of the calls is therefore the order in which the
// findings are appended.
bool f_rst_declarations(const Value& ctx, const Value& document) {
    f_rst_styles(ctx, document);
    f_rst_numbering(ctx, document);
    f_rst_fonts(ctx, document);
    f_rst_resources(ctx, document);
    // Attachments are the one member in this run with an enumerated key to test. The calls below
    // pass empty strings for it, which limits them to the key check.
    f_rst_entries(ctx, document, "attachments", "attachment-keys", "relation", "relation");
    f_rst_entries(ctx, document, "inks", "ink-keys", "", "");
    f_rst_entries(ctx, document, "notes", "note-keys", "", "");
    f_rst_entries(ctx, document, "variants", "variant-keys", "", "");
    f_rst_entries(ctx, document, "narration", "narration-keys", "", "");
    f_rst_entries(ctx, document, "derived", "derived-block-keys", "", "");
    f_rst_signatures(ctx, document);
    f_rst_bibliography(ctx, document);
    f_rst_pages(ctx, document);
    return true;
}

// The same table name serves the key check and the lookup of the enumerated key, so a member that
// has an enumeration needs its row in its own key table.
bool f_rst_entries(const Value& ctx, const Value& document, std::string_view member, std::string_view table,
                   std::string_view enumeratedKey, std::string_view enumerationRow) {
    eachDeclared(document, member, [&](std::string_view, const Value& entry, const Value& path) {
        f_rst_keyed(ctx, entry, table, "", path);
        if (!enumeratedKey.empty()) f_rst_one_of(ctx, entry, enumeratedKey, table, path, enumerationRow);
    });
    return true;
}

// A style's properties are judged against what the style applies to, so :applies-to is read before
// the property check and decides which groups of properties are admitted.
bool f_rst_styles(const Value& ctx, const Value& document) {
    eachDeclared(document, "styles", [&](std::string_view, const Value& style, const Value& path) {
        f_rst_keyed(ctx, style, "style-keys", "", path);
        f_rst_one_of(ctx, style, "applies-to", "style-keys", path, "applies-to");
        const Value properties = f_pg_get(style, "properties");
        // This return leaves the lambda for one style and the loop goes on with the next. A
        // missing or non-map :properties gets neither the property check nor the emptiness test
        // below; for such a style just the key and enumeration checks above apply.
        if (!isKind(properties, "map")) return;
        const bool textOnly = memberSymbol(style, "applies-to") == "text";
        // A style that applies to text is held to the text and image groups. With another value,
        // or none, the block and cell groups are admitted as well.
        f_rst_props(ctx, properties, keyed(path, "properties"),
                    textOnly ? texts({"text", "image"}) : texts({"block", "cell", "text", "image"}));
        // An empty :properties map is accepted if the style names a :based-on. The test looks at
        // the presence of that key and not at whether the style it names exists.
        if (prelude::mapEntries(properties).empty() && !prelude::vvFind(style, "based-on")) {
            f_rst_found(ctx, "required-key", path, ":properties may be empty only when :based-on is present");
        }
    });
    return true;
}

bool f_rst_numbering(const Value& ctx, const Value& document) {
    eachDeclared(document, "numbering", [&](std::string_view, const Value& scheme, const Value& path) {
        f_rst_keyed(ctx, scheme, "numbering-keys", "", path);
        const std::string style = memberSymbol(scheme, "style");
        // The admissible names come from the style column of the counter-styles table instead of
        // an enumeration in numbering-keys, which is why f_rst_one_of is not used here. An empty
        // symbol makes no finding at this point.
        if (!style.empty() && !inKept(ctx, f_rst_column(ctx, "counter-styles", "style"), style)) {
            f_rst_found(ctx, "property-value", path, ":style is one of the counter styles");
        }
        f_rst_one_of(ctx, scheme, "restart", "numbering-keys", path, "restart");
    });
    return true;
}

bool f_rst_fonts(const Value& ctx, const Value& document) {
    eachDeclared(document, "fonts", [&](std::string_view, const Value& family, const Value& path) {
        f_rst_keyed(ctx, family, "font-keys", "", path);
        // Faces are a sequence inside the family, so their paths carry an index below :faces and a
        // finding points at the single face.
        eachItem(f_pg_get(family, "faces"), keyed(path, "faces"), [&](const Value& face, const Value& facePath) {
            f_rst_keyed(ctx, face, "face-keys", "", facePath);
            const Value weight = f_pg_get(face, "weight");
            // The weight is compared as text with the entries of f_rst_weights. The kind test
            // comes first because the text is taken from the payload of an int node; a weight of
            // another kind makes no finding here.
            if (isKind(weight, "int") && !f_rst_in(f_rst_weights(), r_text(prelude::nodeItem(weight, 1)).asText())) {
                f_rst_found(ctx, "property-value", facePath, ":weight is one of the nine weights");
            }
            f_rst_one_of(ctx, face, "slant", "face-keys", facePath, "slant");
            f_rst_one_of(ctx, face, "format", "face-keys", facePath, "format");
        });
    });
    return true;
}

bool f_rst_resources(const Value& ctx, const Value& document) {
    eachDeclared(document, "resources", [&](std::string_view, const Value& resource, const Value& path) {
        f_rst_keyed(ctx, resource, "resource-keys", "", path);
        // Either key satisfies the rule, and a resource that carries both passes this test too.
        if (!prelude::vvFind(resource, "bytes") && !prelude::vvFind(resource, "external")) {
            f_rst_found(ctx, "required-key", path, ":bytes is required unless :external is present");
        }
        const Value mediaType = f_pg_get(resource, "media-type");
        // The kind test must stay first, since textOf reads the media type as a text node. A media
        // type that is absent or not text therefore asks for no extent.
        if (isKind(mediaType, "text") && !prelude::isAbsent(f_rst_strip(textOf(mediaType), "image/")) &&
            !prelude::vvFind(resource, "extent")) {
            f_rst_found(ctx, "required-key", path, ":extent is required for a raster");
        }
        // An extent that is present is checked whatever the media type, so one given beside a type
        // that does not require it still has its lengths tested.
        const Value extent = f_pg_get(resource, "extent");
        if (isKind(extent, "map")) f_rst_extent(ctx, extent, keyed(path, "extent"));
    });
    return true;
}

// Resources and pages share this check. Keys that are not text or not listed in extent-keys are
// passed over without a finding, and the values of the others must be lengths, each reported under
// its own key.
bool f_rst_extent(const Value& ctx, const Value& extent, const Value& path) {
    for (const Value& entry : prelude::mapEntries(extent)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (!isKind(key, "text") || !f_rst_has_key(ctx, "extent-keys", textOf(key))) continue;
        f_rst_length(ctx, prelude::nodeItem(entry, 1), keyed(path, textOf(key)));
    }
    return true;
}

bool f_rst_signatures(const Value& ctx, const Value& document) {
    // Signatures are a sequence and not a map of names, hence eachItem, with paths made of
    // :signatures and an index.
    eachItem(f_pg_get(document, "signatures"), pathOf({"signatures"}), [&](const Value& signature, const Value& path) {
        f_rst_keyed(ctx, signature, "signature-keys", "", path);
        f_rst_one_of(ctx, signature, "custody", "signature-keys", path, "custody");
        const Value by = f_pg_get(signature, "by");
        // Without a :by map there is no contributor to check, and the loop moves on to the next
        // signature.
        if (!isKind(by, "map")) return;
        const Value byPath = keyed(path, "by");
        f_rst_keyed(ctx, by, "contributor-keys", "", byPath);
        f_rst_one_of(ctx, by, "role", "contributor-keys", byPath, "role");
    });
    return true;
}

bool f_rst_bibliography(const Value& ctx, const Value& document) {
    const Value citations = f_pg_get(document, "citations");
    // Citations are one settings map for the document, whereas the bibliography below holds one
    // entry for each named work.
    if (isKind(citations, "map")) {
        const Value path = pathOf({"citations"});
        f_rst_keyed(ctx, citations, "citation-keys", "", path);
        f_rst_one_of(ctx, citations, "style", "citation-keys", path, "style");
        f_rst_one_of(ctx, citations, "sort", "citation-keys", path, "sort");
    }
    eachDeclared(document, "bibliography", [&](std::string_view, const Value& work, const Value& path) {
        f_rst_keyed(ctx, work, "bibliography-entry-keys", "", path);
        f_rst_one_of(ctx, work, "kind", "bibliography-entry-keys", path, "kind");
        const std::string kind = memberSymbol(work, "kind");
        if ((kind == "chapter" || kind == "article") && !prelude::vvFind(work, "container")) {
            f_rst_found(ctx, "required-key", path, ":container is required for :chapter and :article");
        }
        // The rule runs one way: :url calls for :accessed, but :accessed without :url makes no
        // finding here.
        if (prelude::vvFind(work, "url") && !prelude::vvFind(work, "accessed")) {
            f_rst_found(ctx, "required-key", path, ":accessed is required beside :url");
        }
    });
    return true;
}

bool f_rst_pages(const Value& ctx, const Value& document) {
    eachDeclared(document, "pages", [&](std::string_view, const Value& page, const Value& path) {
        f_rst_keyed(ctx, page, "page-keys", "", path);
        f_rst_one_of(ctx, page, "applies-to", "page-keys", path, "applies-to");
        const Value extent = f_pg_get(page, "extent");
        if (isKind(extent, "map")) f_rst_extent(ctx, extent, keyed(path, "extent"));
        const Value margins = f_pg_get(page, "margins");
        if (isKind(margins, "map")) {
            const Value marginsPath = keyed(path, "margins");
            for (const Value& entry : prelude::mapEntries(margins)) {
                const Value& key = prelude::nodeItem(entry, 0);
                if (!isKind(key, "text")) continue;
                // A margin key decides what happens to its value. The value under a logical edge
                // is checked as a length, while another text key is reported itself and its value
                // is left unread.
                if (logicalEdge(textOf(key))) {
                    f_rst_length(ctx, prelude::nodeItem(entry, 1), keyed(marginsPath, textOf(key)));
                } else {
                    f_rst_found(ctx, "logical-edges", marginsPath, joined({":", textOf(key), " is not a logical edge"}));
                }
            }
        }
        const Value marks = f_pg_get(page, "marks");
        // This return ends the check of the page, so the marks have to stay last in the lambda; a
        // check placed after it would be skipped for pages without a :marks sequence.
        if (!isKind(marks, "seq")) return;
        const Value rule = f_pg_get(f_rst_row_with(ctx, "page-keys", "marks"), "rule");
        // The admitted marks are read from the rule of the marks row in page-keys, but the message
        // below spells them out, so a change to the table needs the same change in the message.
        const Value admissible = f_rst_enum(f_pg_get(rule, "items"));
        for (const Value& mark : payload(marks)) {
            // An item that yields no symbol is treated like an unknown mark. Each bad item adds
            // its own finding, all of them at the path of the page.
            const std::string symbol = symbolOf(mark);
            if (symbol.empty() || !f_rst_in(admissible, symbol)) {
                f_rst_found(ctx, "property-value", path, ":marks holds :crop, :registration and :colour-bar");
            }
        }
    });
    return true;
}

}  // namespace programs::rich_document
