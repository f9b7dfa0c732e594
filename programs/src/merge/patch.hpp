#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

// Path texts, patch documents, their application and the diff.

#include <cstdint>
#include <string>
#include <vector>

#include "nodes.hpp"

namespace programs::merge {

inline constexpr std::size_t kPathDepthBudget = 256;
inline constexpr std::int64_t kPathIndexBudget = 2000000;
inline constexpr std::size_t kPatchOperationBudget = 100000;
inline constexpr std::size_t kDiffDepthBudget = 256;

struct PathStep {
    char kind;  // 'k' key, 'i' index, 'd' identity
    std::string text;
    std::int64_t index = 0;
    bool operator==(const PathStep&) const = default;
};
using Path = std::vector<PathStep>;

Path f_dp_path(std::string_view text);
std::string f_dp_path_text(const Path& path);
Value f_dp_at(const Value& document, const Path& path);

Value f_dp_document(std::string_view baseDigest, std::string_view resultDigest, const List& ops);
Value f_dp_validate(const Value& patch);
// An operation of a validated patch as the validation read it: its node (annotations stripped),
// kind (a view into the node), path, was and now (absent nodes where it has none).
struct ReadOp {
    Value op;
    std::string_view kind;
    Path path;
    Value was, now;
};
// f_dp_validate, with the operations as it read them appended to `read` when given: a run or an
// application of them is that of the patch's operations.
Value f_dp_validate(const Value& patch, std::vector<ReadOp>* read);
// The identities a diff read of one identified sequence (views into that document's texts), each
// once, and their index: an identity's number there is its item's position.
struct KnownIdentities {
    std::vector<std::string_view> ids;
    TextIndex at;
};
// The identities a diff read of the from side's identified sequences, by their item lists: a run
// over the same, unchanged document locates identity steps through them instead of reading the
// items again.
using DiffIdentities = std::unordered_map<const void*, KnownIdentities>;
void f_dp_diff(const Value& from, const Value& to, const std::string& path, List& ops, std::size_t depth,
               DiffIdentities* fromIdentities = nullptr);
// Whether `like` is identified and every item of `seq` carries, position for position, the path
// identity of its item: the diff's test of a side against the other's identities, which does not
// read an item that is the very list `like` holds there.
bool f_dp_same_identities(const Value& seq, const Value& like);

struct RunResult {
    Value document;
    List inverse;
    std::size_t items = 0;  // what a value copy of the input document counts
    std::optional<std::size_t> resultItems;  // and of `document`, when the run kept it
};
// `items`, when given, is what a value copy of `document` counts (known from its encoding).
RunResult f_dp_run(const Value& document, const List& ops, const DiffIdentities* known = nullptr,
                   std::optional<std::size_t> items = std::nullopt);
// f_dp_run and f_dp_apply of a validated patch's operations as its validation read them.
RunResult f_dp_run_read(const Value& document, const std::vector<ReadOp>& ops, const DiffIdentities* known = nullptr,
                        std::optional<std::size_t> items = std::nullopt);
// A document that shares lists with one whose copy count is known is counted only where they differ.
struct CountedDocument {
    const Value& document;
    std::size_t items;
};
Value f_dp_apply(const Value& document, const Value& block, const CountedDocument* alike = nullptr);
Value f_dp_apply_read(const Value& document, const std::vector<ReadOp>& ops, const CountedDocument* alike = nullptr);
// A run, then the application of the inverse to a document that is the same as the run's document
// (f_dp_same): the application goes on in the run's working copy, whose lists along the run's
// paths are its own already, and gives what f_dp_apply_read of that document gives. The run's
// document is changed on the way: nothing may read it after applyBack.
class PatchRoundTrip {
public:
    PatchRoundTrip();
    ~PatchRoundTrip();
    PatchRoundTrip(const PatchRoundTrip&) = delete;
    PatchRoundTrip& operator=(const PatchRoundTrip&) = delete;
    RunResult run(const Value& document, const std::vector<ReadOp>& ops, const DiffIdentities* known = nullptr,
                  std::optional<std::size_t> items = std::nullopt);
    Value applyBack(const Value& document, const std::vector<ReadOp>& ops, const CountedDocument* alike = nullptr);

private:
    struct State;
    std::unique_ptr<State> _s;
};
bool f_dm_matches_bytes(const Value& n, const Value& expected, const Value& expectedEncoding);

}  // namespace programs::merge
