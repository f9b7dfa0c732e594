// Observables fuzz target: a decoded document is built under the built-in contract's tables and
// every contents block and table is read twice. Only a malformed annotation layer's shape error
// or the depth limit may stop the build, and equal readings raise the unsupported count alike.

#include <cstdlib>
#include <string>

#include "programs/codec/codec.hpp"
#include "programs/rich_document/observables.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace {

using programs::Value;

// Messages are matched by their exact text, so rewording one in the runtime makes this target
// abort. The list differs from shapeError in finding_paths.hpp: it adds the depth limit and leaves
// out "expected text" and "length requires list or bytes".
bool expectedStop(const std::string& message) {
    return message == "rich-document depth limit" || message == "index out of bounds" || message == "expected list" ||
           message == "index requires list or bytes" || message == "equality requires scalar operands" ||
           message == "invalid Unicode scalar";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    using namespace programs::rich_document;
    Value document;
    try {
        document = decoder::f_decode(Value::bytes(std::span<const std::uint8_t>(data, size)));
    } catch (const ProgramError&) {
        return 0;
    } catch (const ArgumentError&) {
        return 0;
    }
    if (node::kindOf(document) != "map") return 0;
    static const Value args = node::map({node::pair(node::text("tables"), present::richDocumentTables())});
    try {
        // The state is not const because the readings below raise its unsupported count.
        ObservablesState state = f_ck_build(document, args, f_rr_selected(document));
        for (std::size_t i = 0; i < state.blocks.size(); ++i) {
            const std::int64_t b = static_cast<std::int64_t>(i);
            const std::string kind = state.blocks[i].kind;
            if (kind == "contents") {
                // The count is measured from before the first reading. If that reading raises it
                // by 3, the second must bring the total rise to 6; a reading that counted only on
                // its first call would stop at 3 and abort.
                const std::uint64_t before = state.unsupported;
                const Value first = f_ck_entries(state, b);
                const std::uint64_t rise = state.unsupported - before;
                const Value second = f_ck_entries(state, b);
                if (!deepEqual(first, second) || state.unsupported - before != 2 * rise) std::abort();
            } else if (kind == "table") {
                const std::uint64_t before = state.unsupported;
                const TableGeometry first = f_ck_geometry(state, b);
                const std::uint64_t rise = state.unsupported - before;
                // The second reading happens inside this condition. It has to stay on the left of
                // the ||, so that its rise is already in the count when the right side compares
                // it.
                if (!(f_ck_geometry(state, b) == first) || state.unsupported - before != 2 * rise) std::abort();
            }
        }
        // The count noted at build may not exceed the final one. An ArgumentError thrown by any
        // reading skips this test.
        if (state.unsupportedAtBuild > state.unsupported) std::abort();
    } catch (const ArgumentError& e) {
        // One try covers the build and all readings, so a stop in any block ends the input and
        // leaves later blocks unread.
        if (!expectedStop(e.message())) std::abort();
    }
    return 0;
}
