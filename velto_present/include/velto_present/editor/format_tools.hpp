#pragma once

// The link row's pending link: the field it was started in, that field's selection then, and
// the field's text then (a link is set only over the same text).

#include <cstddef>
#include <string>

namespace present {

struct PendingLink {
    std::string field;
    std::size_t start = 0;
    std::size_t end = 0;
    std::u16string text;
};

/// What the link row shows when it opens.
inline constexpr char16_t kLinkRowStart[] = u"https://";

}  // namespace present
