#pragma once

// The program form of the documents programs answered, kept beside the host form the editor
// holds, so the next program that reads such a document starts from it instead of converting.

#include <optional>
#include <utility>

#include "programs/runtime/export_shared.hpp"
#include "programs/runtime/value.hpp"

namespace present::detail {

/// The program form of a host value: the one it was exported from when it is remembered (by
/// identity), else converted now.
programs::Value nativeForm(const programs::Value& host);
/// The program form `host` was exported from, when that is remembered.
std::optional<programs::Value> rememberedNative(const programs::Value& host);
/// Enters, of the lists of `native` (with `host` its export), those that `answer` holds in the
/// same place, under their host forms: the outermost such list on each way down, walking the
/// two values side by side; where a list's items differ in number, its first items are set
/// against the answer's first and its last against the answer's last.
void seedSharedForms(const programs::Value& host, const programs::Value& native, const programs::Value& answer,
                     programs::IdentityMap& map);
/// The export of `answer` where, walking it beside `native` (with `host` its export) as
/// `seedSharedForms` does, the lists it shares with `native` in the same place are their host
/// forms; the rest is exported through `map`. Equal to `r_export(answer)`, sharing what
/// `seedSharedForms` and `r_export` share along those places, without an entry per shared list.
programs::Value exportAlong(const programs::Value& host, const programs::Value& native, const programs::Value& answer,
                            programs::IdentityMap& map);
/// Remembers that `host` is the export of `native`; the few last remembered or looked up are kept.
/// Gives back the pair it forgot, for the caller to let go of where it likes.
std::pair<programs::Value, programs::Value> rememberNative(const programs::Value& host, const programs::Value& native);

}  // namespace present::detail
