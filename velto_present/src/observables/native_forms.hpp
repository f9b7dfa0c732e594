#pragma once

// The program form of the documents programs answered, kept beside the host form the editor
// holds, so the next program that reads such a document starts from it instead of converting.

#include "programs/runtime/value.hpp"

namespace present::detail {

/// The program form of a host value: the one it was exported from when it is remembered (by
/// identity), else converted now.
programs::Value nativeForm(const programs::Value& host);
/// Remembers that `host` is the export of `native`; the last few are kept.
void rememberNative(const programs::Value& host, const programs::Value& native);

}  // namespace present::detail
