#pragma once

// The "Table" button's menu as data: its items, their icons, actions and enabling.

#include <optional>
#include <string>
#include <vector>

namespace present {

/// The five enabling flags, in the order the toolbar passes them.
struct TableFlags {
    bool addColumn = false;
    bool insertTable = false;
    bool mergeCells = false;
    bool addRow = false;
    bool splitCell = false;
};

struct TableMenuItem {
    std::string label;
    std::string icon;
    /// The action text `_table` takes; none for a disabled item.
    std::optional<std::string> action;
};

struct TableMenu {
    std::string label = "Table";
    std::string icon = "table";
    bool enabled = false;
    /// Selected while the menu is open.
    bool selected = false;
    std::vector<TableMenuItem> items;
};

}  // namespace present
