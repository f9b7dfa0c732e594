#pragma once

// The toolbar's buttons laid out in rows: as many as fit the width on each row, the rest
// wrapping onto the next; a group's gap stands before its first button unless it starts a row.

#include <vector>

#include <QLayout>

namespace present::detail {

class ToolbarFlow : public QLayout {
public:
    explicit ToolbarFlow(QWidget* parent = nullptr);
    ~ToolbarFlow() override;

    /// Adds a button, with a gap before it when it starts a group.
    void addButton(QWidget* button, int gapBefore);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(_items.size()); }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// Lays the items out in the rectangle (or only measures); answers the height used.
    int arrange(const QRect& rect, bool placing) const;

    struct Entry {
        QLayoutItem* item;
        int gapBefore;
    };
    std::vector<Entry> _items;
};

}  // namespace present::detail
