#pragma once

// Whether a field model still reads what the document holds.

#include "velto_present/editor/field.hpp"

namespace present {

/// True when the document holds, at the model's path, a block of the model's kind whose runs
/// under the model's key are the very lists the model was read from: reading it again would
/// give the same model.
bool readsTheSame(const FieldModel& model, const Value& document);

}  // namespace present
