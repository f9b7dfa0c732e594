#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <vector>

#include "ui/chrome/oskel_theme.hpp"

namespace oskel {

/// One answer of a question over the window: its words, its object name, the value it answers and
/// whether it is the filled, leading one.
struct QuestionChoice {
    const char* text;
    const char* name;
    int value;
    bool filled;
};

/// Asks over the window, under `title`, with `text` (named `textName`) and the choices in a row: the
/// value of the one chosen, `dismissed` when the dialog is dismissed.
QCoro::Task<int> askQuestion(QWidget* window, QString objectName, QString title, QString text, QString textName,
                             std::vector<QuestionChoice> choices, int dismissed, const ThemeColors& theme);

/// What to do when the window closes while the open board could not be saved.
enum class UnsavedQuitChoice { stay, tryAgain, saveBackup, quitWithoutSaving };

inline constexpr const char* kUnsavedQuitTitle = "This board could not be saved";

/// Asks over the window: try the save again, save a backup of the open board, or quit without
/// saving. Dismissing the dialog answers `stay`.
QCoro::Task<UnsavedQuitChoice> askUnsavedQuit(QWidget* window, QString reason, const ThemeColors& theme);

/// What to do with words an edited card holds that the board refused (past its ceiling), when the
/// editing would end or the window close.
enum class RefusedWordsChoice { keepEditing, nestedBoard, discard };

inline constexpr const char* kRefusedWordsTitle = "The board could not take these words";

/// Asks over the window: keep editing, put the note into a new nested board (offered for a note), or
/// discard the refused words. Dismissing the dialog answers `keepEditing`.
QCoro::Task<RefusedWordsChoice> askRefusedWords(QWidget* window, QString reason, bool offerNested, const ThemeColors& theme);

}  // namespace oskel
