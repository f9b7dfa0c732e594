/*
 * Puts one three-way question through `askQuestion` and turns the integer it answers into a
 * `HeldBoardChoice`.
 */
#include "ui/dialogs/held_board.hpp"

#include "ui/dialogs/unsaved_quit.hpp"

namespace oskel {

QCoro::Task<HeldBoardChoice> askWhereToKeep(QWidget* window, QString reason, const ThemeColors& theme) {
    // Each choice carries its enumerator's integer value. `askQuestion` is also given `notNow`'s
    // value for a dismissal, so the cast at the end holds as long as these numbers come from the
    // enum and are not typed by hand.
    std::vector<QuestionChoice> choices{
        {"Not now", "notNow", static_cast<int>(HeldBoardChoice::notNow), false},
        {"Keep on this device only", "keepOnDevice", static_cast<int>(HeldBoardChoice::onThisDevice), false},
        {"Keep on the account", "keepOnAccount", static_cast<int>(HeldBoardChoice::onAccount), true}};
    auto asking = askQuestion(window, QStringLiteral("heldBoard"), QString::fromUtf8(kHeldBoardTitle),
                              reason + QStringLiteral("\n\nKeep it on the account as a new board (if the server still "
                                                      "holds an earlier copy of it, both are kept), or keep it on this "
                                                      "device only."),
                              QStringLiteral("heldReason"), std::move(choices), static_cast<int>(HeldBoardChoice::notNow),
                              theme);
    const int chosen = co_await std::move(asking);
    co_return static_cast<HeldBoardChoice>(chosen);
}

}  // namespace oskel
