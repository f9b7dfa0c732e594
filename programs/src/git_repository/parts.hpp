#pragma once

// The parts of the git repository program, one file each: the block's readers (reading.cpp), objects
// (objects.cpp), the chain and names across it (chain.cpp), refs (refs.cpp), and the index, worktree
// and local files (worktree.cpp). The program's entries (git_repository.cpp) put them together.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::git_repository::detail {

// Reading the block's nodes; none of these fails on a malformed node.
bool is(const Value& node, std::string_view kind);
const Value* item(const Value& node, std::size_t i);
bool isTagged(const Value& node, std::string_view tag);
const Value& payload(const Value& taggedNode);
const Value* textValue(const Value& node);
const List* seqOf(const Value& node);
const List* mapOf(const Value& node);
Bytes bytesOfNode(const Value& bytesNode);
std::string lowerHex(const Value& bytesNode);
const Value* findMember(const Value& mapNode, std::string_view key);
Value raw(const Value& mapNode, std::string_view key);
bool isAbsent(const Value& node);
Value stripped(const Value& node);
Value strippedMap(const Value& node);
std::string symOf(const Value& node);
std::size_t sizeArg(const Value& n);

struct Member {
    Value key;  // the key's text value
    Value value;
};
std::vector<Member> members(const Value& value);
std::vector<Value> rows(const Value& value);

struct Digest {
    bool ok = false;
    std::string hex;
};
const List* hashItems(const Value& value);
Digest digestOf(const Value& value);
Bytes digestBytes(const Value& value);

struct Annotated {
    std::vector<Value> annotations;
    Value inner;
    bool layer = false;
};
Annotated annotatedOf(const Value& value);

// Paths and findings.
struct PathBuilder {
    List steps;
    PathBuilder& k(std::string_view key);
    PathBuilder& k(const Value& keyText);
    PathBuilder& i(std::size_t n);
    Value done() const { return Value::list(steps); }
};
PathBuilder at();
void found(List& out, std::string_view code, const Value& path, std::string_view message);

struct Format {
    std::string algorithm;
    std::size_t n;
};
Format formatOf(const Value& block);

// Objects.
bool utf8Valid(const std::uint8_t* p, std::size_t n);
bool safe(const Bytes& b);
struct Spelled {
    bool right = false;
    Bytes bytes;
};
Spelled spelled(const Value& value);
Bytes fold(const Bytes& b);
bool serialise(std::string_view kind, const Value& object, Bytes& out);
std::string objectName(std::string_view algorithm, std::string_view kind, const Bytes& content);
bool treeParses(const Bytes& b, std::size_t n);

List objectNamesList(const Value& block, std::size_t n);
List objectFormList(const Value& block);
List nameMismatchList(const Value& block, const Format& format);
List rawParsesList(const Value& block, std::size_t n);
List spellingsList(const Value& block);
List headerReservedList(const Value& block);

// The chain and names across it.
struct Chain {
    std::vector<Value> blocks;
    bool broken = false;
    List findings;
};
Chain chainOf(const Value& block, const Value& context);
Chain chainFrom(const Value& result);
Value chainValue(const Chain& chain);
int rank(std::string_view reason);
List completenessList(const Value& block, const Chain& chain);

struct Symbolic {
    bool ok = false;
    Value target;
};
Symbolic symbolic(const Value& value);

List nameAlgorithmList(const Value& block, const Format& format);
List absentAndHeldList(const Value& block, const Chain& chain);
List unresolvedList(const Value& block, const Chain& chain);
List absentUnneededList(const Value& block, const Chain& chain);
List restatedList(const Value& block, const Chain& chain);

// Refs.
std::vector<std::int64_t> pointsOf(const Value& text);
bool starts(const std::vector<std::int64_t>& s, std::string_view p);
bool ends(const std::vector<std::int64_t>& s, std::string_view p);
bool refRefused(const Value& name);
List symbolicCyclesList(const Value& block);
List refNamesList(const Value& block);

// The index, the worktree, local files and pseudo-refs.
List stageConflictsList(const Value& block);
List worktreeList(const Value& block, const std::string& algorithm);
List localFilesList(const Value& block);
List fetchHeadList(const Value& block);

}  // namespace programs::git_repository::detail
