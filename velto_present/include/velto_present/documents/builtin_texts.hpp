#pragma once

#include <string>

namespace present {

/// The built-in rich-document contract (`compiled`: validation contract, refusal codes, tables),
/// as the Velto text held in the program.
const std::string& richDocumentContractText();

/// The built-in merge policy for rich documents, as Velto text.
const std::string& richDocumentMergePolicyText();

/// The built-in prose lect (root entries `lect` and `prose-view`), as Velto text.
const std::string& proseLectText();

}  // namespace present
