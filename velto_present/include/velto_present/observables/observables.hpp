#pragma once

// The observables service: one document resolved by the observables program under the built-in
// tables, read into the values the document cell and the editor draw from.

#include <optional>
#include <string>
#include <vector>

#include "programs/runtime/value.hpp"

namespace present {

using programs::Value;

/// A fact the program could not decide for this document.
struct Undecided {
    std::string fact;
};

/// One note of the document (not a card's note body).
struct NoteBody {
    std::string name;
    std::optional<std::string> number;
    std::vector<Value> children;
};

struct Observables {
    /// A sequence node of the blocks to draw.
    Value contentTree;
    /// A map node of rows by path text.
    Value formatTable;
    std::vector<Undecided> undecided;
    std::vector<NoteBody> notes;

    /// An empty sequence, an empty map and no facts or notes.
    static Observables empty();
};

/// Resolves a document; the program's error reaches the caller.
Observables resolve(const Value& document);

namespace detail {
/// The observables answer map read into its values.
Observables observablesOf(const Value& answer);
}  // namespace detail

}  // namespace present
