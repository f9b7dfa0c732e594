#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "ui/chrome/oskel_theme.hpp"

namespace oskel {

/// What to do when the window closes while the open board could not be saved.
enum class UnsavedQuitChoice { stay, tryAgain, saveBackup, quitWithoutSaving };

inline constexpr const char* kUnsavedQuitTitle = "This board could not be saved";

/// Asks over the window: try the save again, save a backup of the open board, or quit without
/// saving. Dismissing the dialog answers `stay`.
QCoro::Task<UnsavedQuitChoice> askUnsavedQuit(QWidget* window, QString reason, const ThemeColors& theme);

}  // namespace oskel
