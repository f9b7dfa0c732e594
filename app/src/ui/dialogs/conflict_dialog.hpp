#pragma once

#include <QCoroTask>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "model/board.hpp"
#include "ui/dialogs/modal_dialog.hpp"

class QBoxLayout;
class QVBoxLayout;

namespace oskel {

/// The pieces of a card: one per task item ("[x] " before a done item's text), else one per paragraph of its body.
std::vector<std::string> conflictPieces(const OskelCard& card);
/// `pieces` less `takeAway`, matched one for one, in the order of `pieces`.
std::vector<std::string> unsaidPieces(const std::vector<std::string>& pieces, const std::vector<std::string>& takeAway);
/// The card that accepting `keptPieces` puts on the board, built on the kept card.
OskelCard conflictResult(const OskelCard& kept, const std::vector<std::string>& keptPieces);

/// Window widths from which the two versions stand side by side.
inline constexpr int conflictWideMinWidth = 720;

/// The two versions of a card, side by side, with pieces moved between them. Closes with 0 for "Accept".
class ConflictDialog : public ModalDialog {
    Q_OBJECT
public:
    ConflictDialog(QWidget* window, OskelCard kept, OskelCard other, const ThemeColors& theme);

    const std::vector<std::string>& keptPieces() const { return _keptPieces; }
    const std::vector<std::string>& lostPieces() const { return _lostPieces; }
    /// Moves a piece of the other version to the end of the kept pieces, and back.
    void moveToKept(int index);
    void moveToLost(int index);
    /// The card that "Accept" answers.
    OskelCard result() const { return conflictResult(_kept, _keptPieces); }
    bool sideBySide() const;

private:
    void rebuildColumns();
    QWidget* column(const QString& heading, const QString& hint, const std::vector<std::string>& pieces, QColor accent,
                    bool kept);

    OskelCard _kept;
    OskelCard _other;
    std::vector<std::string> _keptPieces;
    std::vector<std::string> _lostPieces;
    QWidget* _columns = nullptr;
};

/// Shows the dialog for one conflict; the card to put on the board, or nothing to keep both versions.
QCoro::Task<std::optional<OskelCard>> showConflictDialog(QWidget* context, OskelCard kept, OskelCard other,
                                                         const ThemeColors* theme = nullptr);

}  // namespace oskel
