#pragma once

#include <QCoroTask>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "model/board.hpp"
#include "storage/oskel_store.hpp"
#include "ui/dialogs/dialog_parts.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace oskel {

/// The roles the sheet offers, in order.
inline constexpr const char* kShareRoles[] = {"view", "comment", "edit"};
/// The list after inviting `email` (trimmed) with a name and role: an address listed in any letter case is replaced.
std::vector<BoardMember> withInvited(const std::vector<BoardMember>& members, const QString& email, const QString& name,
                                     const std::string& role);
/// The list without every member whose address is exactly `email`.
std::vector<BoardMember> withoutMember(const std::vector<BoardMember>& members, const std::string& email);

/// Who else may see a board; every change goes to the server at once, and the list shows what the server answered.
/// Closing with the close button answers the list shown (index 0).
class ShareSheet : public BottomSheet {
    Q_OBJECT
public:
    ShareSheet(QWidget* window, OskelBoard board, OskelStore& store, const ThemeColors& theme);

    const std::vector<BoardMember>& members() const { return _members; }
    bool busy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }
    QLineEdit* emailField() const { return _email; }
    QLineEdit* nameField() const { return _name; }
    QComboBox* roleField() const { return _role; }
    QPushButton* inviteButton() const { return _invite; }
    /// Sends a whole member list; shown at once, replaced by the server's answer or restored on failure.
    /// Sends the list; true when the server took it.
    QCoro::Task<bool> _submit(std::vector<BoardMember> members);
    void invite();
    void remove(const std::string& email);

private:
    void rebuild();

    OskelBoard _board;
    OskelStore& _store;
    std::vector<BoardMember> _members;
    std::string _roleValue = "edit";
    bool _busy = false;
    std::optional<QString> _error;
    QLineEdit* _email = nullptr;
    QLineEdit* _name = nullptr;
    QComboBox* _role = nullptr;
    QPushButton* _invite = nullptr;
    QLabel* _errorLabel = nullptr;
    QWidget* _list = nullptr;
    QProgressBar* _progress = nullptr;
};

/// Shows the share sheet; the member list shown when closed with its close button, none when dismissed otherwise.
QCoro::Task<std::optional<std::vector<BoardMember>>> showShareSheet(QWidget* context, OskelBoard board,
                                                                    OskelStore& store,
                                                                    const ThemeColors* theme = nullptr);

}  // namespace oskel
