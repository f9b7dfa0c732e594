#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui/dialogs/dialog_parts.hpp"
#include "wendrel/client.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace oskel {

/// The progress ring that stands in the connect button's icon while the session works.
inline constexpr int kBusyRingDiameter = 17;

class WendrelSession;

/// The shortest password the create-account form takes, in UTF-16 code units.
inline constexpr int kMinimumPasswordLength = 10;

/// The providers with any "google" (in any letter case) first, each side ordered by display name.
std::vector<WendrelOAuthProvider> orderedProviders(std::vector<WendrelOAuthProvider> providers);
/// The create-account form's first problem, or none when it may be sent.
std::optional<QString> registerProblem(const QString& email, const QString& password, const QString& confirm);
/// The label of a provider's button.
QString providerButtonLabel(const WendrelOAuthProvider& provider);

/// Where the user chooses a server, signs in or creates an account, and later signs out or forgets the server.
/// All server work is the session's; the sheet collects input and shows the session's state.
class WendrelAccountSheet : public QWidget {
    Q_OBJECT
public:
    WendrelAccountSheet(WendrelSession* session, bool connected, std::function<QCoro::Task<void>()> onLogout,
                        std::function<QCoro::Task<void>()> onForgetServer, const ThemeColors& theme,
                        QWidget* parent = nullptr);

    bool creating() const { return _creating; }
    void setCreating(bool creating);
    const std::optional<QString>& problem() const { return _problem; }
    QLineEdit* field(const QString& name) const;
    QCoro::Task<void> _passwordLogin();
    QCoro::Task<void> _register();
    /// Builds the sheet again from the session's state, keeping the typed fields.
    void rebuild();

signals:
    void closeRequested();

private:
    QLineEdit* makeField(const QString& name, const QString& label, QLineEdit*& slot, bool secret = false);
    void signInPane(QVBoxLayout* column);
    void signedInPane(QVBoxLayout* column);
    void notice(QVBoxLayout* column, const QString& icon, const QString& text, bool warning);
    QPushButton* button(QPushButton* made, const QString& name);
    QCoro::Task<void> runShowingFailure(QCoro::Task<void> task);

    QPointer<WendrelSession> _session;
    bool _connected;
    std::function<QCoro::Task<void>()> _onLogout;
    std::function<QCoro::Task<void>()> _onForgetServer;
    const ThemeColors& _theme;
    bool _creating = false;
    std::optional<QString> _problem;
    QLineEdit* _server = nullptr;
    QLineEdit* _slug = nullptr;
    QLineEdit* _email = nullptr;
    QLineEdit* _name = nullptr;
    QLineEdit* _password = nullptr;
    QLineEdit* _confirm = nullptr;
    QPointer<QWidget> _content;
};

/// Shows the account sheet as a bottom sheet; completes when it has closed.
QCoro::Task<void> showAccountSheet(QWidget* context, WendrelSession* session, bool connected,
                                   std::function<QCoro::Task<void>()> onLogout,
                                   std::function<QCoro::Task<void>()> onForgetServer,
                                   const ThemeColors* theme = nullptr);

}  // namespace oskel
