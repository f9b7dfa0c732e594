// Edit fuzz target: decoded documents and drawn commands through apply and apply-all, judged by
// the editor's own gate: the built-in tables, contract and prose lect, and the whole rich-document
// check. An answered document encodes deterministically and the gate admits it again.

#include <cstdlib>

#include "edit_apply_driver.hpp"
#include "support/builtin_edit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using present::edit_testing::preparedContext;
    using present::edit_testing::wholeCheck;
    static const programs::edit::RichDocumentCheck check = wholeCheck;
    const programs::Value gate = programs::edit::f_pg_unwrap(preparedContext());
    if (programs::edit::fuzz::editApplyRound(data, size, gate, check) == programs::edit::fuzz::Round::Broken) std::abort();
    return 0;
}
