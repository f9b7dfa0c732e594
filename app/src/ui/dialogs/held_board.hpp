#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "ui/chrome/oskel_theme.hpp"

namespace oskel {

/// Where the person keeps a board that a damaged sync record left unmatched.
enum class HeldBoardChoice { notNow, onAccount, onThisDevice };

inline constexpr const char* kHeldBoardTitle = "Where to keep this board";
/// The menu and palette entry that asks it.
inline constexpr const char* kHeldBoardCommand = "Where to keep this board";

/// Asks over the window: keep the board as a new board on the account, or on this device only.
/// Dismissing the dialog answers `notNow`.
QCoro::Task<HeldBoardChoice> askWhereToKeep(QWidget* window, QString reason, const ThemeColors& theme);

}  // namespace oskel
