#pragma once

// The editor view's tests' documents of paragraphs and their fields' texts and selections.
#include <initializer_list>
#include <string>
#include <utility>

#include "view_harness.hpp"

namespace present::testing::fields {

inline const std::string kFirst = "content[0]|content";
inline const std::string kSecond = "content[1]|content";

inline Value paragraphsDoc(std::initializer_list<const char*> texts) {
    std::string blocks;
    for (const char* t : texts) {
        blocks += std::string(blocks.empty() ? "" : ", ") + R"({ block :paragraph, content [ ")" + t + R"(" ] })";
    }
    return note("content [ " + blocks + " ]");
}

inline std::u16string textOf(Harness& h, const std::string& id) { return h.field(id).controller.value().text; }

inline std::pair<std::size_t, std::size_t> selectionOf(Harness& h, const std::string& id) {
    return h.field(id).controller.value().selection.value_or(std::pair{999, 999});
}

// The flat text of the first block of the editor's document, read afresh.
inline std::u16string documentText(Harness& h, const std::string& id) {
    const auto path = pathOfAddress(id.substr(0, id.find('|')));
    return FieldModel::of(h.state().document(), path, id.substr(id.find('|') + 1)).text;
}

}  // namespace present::testing::fields
