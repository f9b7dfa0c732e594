/*
 * Gives OskelController a set of member definitions with minimal bodies. Opening a board loads it
 * from the store and creating one under a parent passes through to the store, while the remaining
 * coroutines finish at once with an empty, false or absent result. Several of these members are
 * also defined in two_board_moves.cpp, so one program can link only one of the two files.
 */
#include "controller/oskel_controller.hpp"
#include "model/errors.hpp"

namespace oskel {
QCoro::Task<void> OskelController::openBoard(std::string id, bool resetTrail) { co_await _openBoard(std::move(id), resetTrail); }
QCoro::Task<bool> OskelController::goBack() { co_return false; }
QCoro::Task<void> OskelController::openCrumb(int) { co_return; }
QCoro::Task<void> OskelController::openBoardAt(std::string) { co_return; }
QCoro::Task<std::vector<BoardCrumb>> OskelController::_trailTo(std::string) { co_return std::vector<BoardCrumb>{}; }
QCoro::Task<void> OskelController::refreshBoardLinks() { co_return; }
// Both flags are ignored, so resetTrail has no effect here. The assignment runs after the load
// completes, so a load that throws leaves the previous board open.
QCoro::Task<void> OskelController::_openBoard(std::string id, bool, bool) { _board = co_await _store->load(id); }
QCoro::Task<void> OskelController::createBoard(double, double) { co_return; }
// The argument order flips: this method takes the parent first, the store takes the title first.
QCoro::Task<OskelBoard> OskelController::createBoardUnder(std::string parentId, std::string title) { co_return co_await _store->create(title, parentId); }
void OskelController::setTitle(const std::string&) {}
void OskelController::setMembers(std::vector<BoardMember>) {}
QCoro::Task<void> OskelController::clearBoard(bool) { co_return; }
// A constant false means that no nested board counts as movable.
bool OskelController::canMoveBoard(const std::string&, const std::string&, const std::vector<BoardSummary>&) { return false; }
QCoro::Task<void> OskelController::moveBoard(std::string, std::string) { co_return; }
bool OskelController::canDropOnBoardCard(const std::string&, const std::string&, const std::optional<std::vector<BoardSummary>>&) const { return false; }
QCoro::Task<void> OskelController::moveCardIntoBoard(std::string, std::string) { co_return; }
QCoro::Task<bool> OskelController::canConvertBoardToContainer() { co_return false; }
std::optional<std::string> OskelController::_containerParent(const std::string&, const std::vector<BoardSummary>&) { return std::nullopt; }
QCoro::Task<std::optional<std::string>> OskelController::convertBoardToContainer(double) { co_return std::nullopt; }
QCoro::Task<void> OskelController::convertContainerToBoard(std::string) { co_return; }
QCoro::Task<void> OskelController::refresh() { co_return; }
void OskelController::setRefreshing(bool) {}
void OskelController::keepConflictCopy(const PendingConflict&) {}
void OskelController::resolveConflict(const PendingConflict&, const OskelCard&) {}
QCoro::Task<void> OskelController::_saveMovedSource(OskelBoard, OskelBoard, IdSet, OrderedMap<OskelCard>) { co_return; }
QCoro::Task<void> OskelController::_saveMovedSourceInFlight(OskelBoard, OskelBoard, IdSet, OrderedMap<OskelCard>) { co_return; }
// Only the id is filled in; the board and both integers are ignored, and the other fields keep
// their CardData defaults.
OskelCard OskelController::_newBoardCard(const std::string& id, const OskelBoard&, std::int64_t, std::int64_t) const { CardData d; d.id = id; return OskelCard(d); }
}  // namespace oskel
