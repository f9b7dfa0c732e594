#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs/modal_dialog.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace oskel {

/// One emoji of the picker: the text it marks with and the name search looks at.
struct EmojiEntry {
    QString emoji;
    QString name;
    /// The name in lower case, as search compares it.
    QString lowered;
};
struct EmojiCategory {
    QString label;
    QString glyph;
    std::vector<EmojiEntry> entries;
};

/// The picker's fixed table: eight categories, 1,635 emoji.
const std::vector<EmojiCategory>& emojiCategories();
/// A character name as the picker shows it: a letter after a letter in lower case, every other letter in upper case.
QString emojiDisplayName(std::string_view unicodeName);
/// The entries whose names hold the trimmed query in any letter case, in table order; none for a blank query.
std::vector<const EmojiEntry*> emojiMatches(const QString& query);

/// A grid of emoji cells, at most 44 pixels wide, 2 apart; a tap answers the cell's emoji.
class EmojiGrid : public QWidget {
    Q_OBJECT
public:
    EmojiGrid(std::vector<const EmojiEntry*> entries, QWidget* parent = nullptr);
    const std::vector<const EmojiEntry*>& entries() const { return _entries; }
    /// The cell's rectangle at the current width.
    QRect cellRect(int index) const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

signals:
    void picked(const QString& emoji);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    int columns(int width) const;
    int at(QPoint point) const;

    std::vector<const EmojiEntry*> _entries;
};

/// The emoji mark picker. Its answer is `answer()` when closed with index 0.
class EmojiMarkDialog : public ModalDialog {
    Q_OBJECT
public:
    EmojiMarkDialog(QWidget* window, const ThemeColors& theme);

    QLineEdit* searchField() const { return _search; }
    QLineEdit* markField() const { return _mark; }
    QPushButton* useButton() const { return _use; }
    QTabBar* tabs() const { return _tabs; }
    const QString& query() const { return _query; }
    const std::optional<QString>& picked() const { return _picked; }
    /// The grid on show: the current category's page, or the matches of a search.
    EmojiGrid* shownGrid() const;
    QLabel* markError() const { return _markError; }
    const QString& answer() const { return _answer; }
    void answerWith(const QString& emoji);

private:
    void setQuery(const QString& text);
    void _onTyped(const QString& text);

    QLineEdit* _search = nullptr;
    QLineEdit* _mark = nullptr;
    QPushButton* _use = nullptr;
    QTabBar* _tabs = nullptr;
    QStackedWidget* _pages = nullptr;
    QWidget* _matches = nullptr;
    QPointer<EmojiGrid> _matchGrid;
    QWidget* _browse = nullptr;
    QLabel* _markError = nullptr;
    QString _query;
    std::optional<QString> _picked;
    QString _answer;
};

/// Shows the picker; the chosen text, or nothing when it was dismissed.
QCoro::Task<std::optional<QString>> pickEmojiMark(QWidget* context, const ThemeColors* theme = nullptr);

}  // namespace oskel
