#pragma once

// The document edit program: prepares edit contexts and applies edit commands to rich documents,
// every applied result judged by the contract and the rich-document check before it is answered.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::edit {

/// The rich-document check the result gate runs: the canonical document and the check context in,
/// the findings [code, path, message] out (program values: code and message texts, path a list of
/// finding steps). It must be reentrant: offers run in a worker while the interface thread applies.
using RichDocumentCheck = std::function<Value(const Value& canonicalDocument, const Value& checkContext)>;

/// A part of one request started on another thread. `take` waits for its answer and gives it, or
/// throws what it threw; one dropped untaken is still waited for.
class Started {
public:
    virtual ~Started() = default;
    virtual Value take() = 0;
};

/// How a host lets a request run one of its parts beside the rest: it starts the part and gives
/// what waits for it, or nothing when the part had better run in turn. The part reads only values
/// the request holds until it is taken.
using Alongside = std::function<std::unique_ptr<Started>(std::function<Value()> part)>;

/// The flat offset that stands for the end of a block's runs.
inline constexpr std::int64_t kEndMarker = 1'000'000'000'000;

/// The destination of the offers' set-link trial: an absolute URL, so the trial stores it as a URI.
inline constexpr std::string_view kTrialUrl = "https://example.invalid/offers-trial";

/// The 31 command names of the closed command set, in dispatch order.
std::span<const std::string_view> f_de_names();

/// The program's entry on program values: ["prepare", context], ["apply", document, command,
/// context], ["apply-all", document, commands, context] or ["offers", document, selection,
/// context]. Malformed requests stop with an ArgumentError whose message begins "document-edit: ".
/// With `alongside`, the result gate runs one of its two parts (the contract's validation, or the check of a
/// long document) beside the other; the answer is the same as without it.
Value f_document_edit(const Value& request, const RichDocumentCheck& check, const Alongside* alongside = nullptr);

/// The entry as a host calls it: imports the request, runs the entry, exports the answer.
Value run(const Value& request, const RichDocumentCheck& check);

}  // namespace programs::edit
