#pragma once

// The check service: whether the rich-document vocabulary admits a document, under the built-in
// contract tables and, when given, a lect.

#include <optional>
#include <string>
#include <vector>

#include "programs/runtime/value.hpp"

namespace present {

using programs::Value;

/// One finding of the check, as the program gave it.
struct Finding {
    std::string code;
    /// A list of steps, each itself a list; integers as big integers.
    Value path;
    std::string message;

    /// "<code> at <path as a bracketed list>: <message>".
    std::string text() const;
};

struct Checked {
    std::vector<Finding> findings;
    bool conforms() const { return findings.empty(); }
};

/// Checks `block`, held in the Velto document root `document`, through the vocabulary-program
/// collection. Errors of the program pass unchanged; an answer of another shape is a TypeError.
Checked checkRichDocument(const Value& block, const Value& document, const std::optional<Value>& lect);

namespace detail {
/// The check context (host form, as `checkNative` builds it in program form): name, document, documents, tables and, when given, lect.
Value checkContext(const Value& document, const std::optional<Value>& lect);
/// The built-in tables as the check passes them: in the program's values and already in the codec's
/// key order, so the collection shares them as they are. Built once per process.
const Value& checkTables();
/// The built-in prose lect as the check passes it, in the same form; built once per process.
const Value& checkProseLect();
/// The check context in the program's values, with `checkTables()`.
Value nativeCheckContext(const Value& document, const std::optional<Value>& lect);
/// The check over a block, its root and a lect already in the program's values.
Checked checkNative(const Value& block, const Value& document, const std::optional<Value>& lect);
}  // namespace detail

}  // namespace present
