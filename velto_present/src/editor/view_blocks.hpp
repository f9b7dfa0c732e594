#pragma once

// The editor view's blocks kept between frames: each top-level block's boxes, laid-out fields
// and link recognizers stay while its resolved value and its format rows hash the same, and the
// body's stack lends them for the next frame instead of building them again.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QColor>

#include "velto_present/document/box.hpp"
#include "velto_present/document/format.hpp"
#include "velto_present/editor/field_box.hpp"
#include "velto_present/editor/field_text.hpp"
#include "velto_present/node/node.hpp"

namespace present::detail {

/// A structural hash of a value: its kinds, texts, bytes, integers and list items in order, so
/// values equal item by item hash the same.
std::uint64_t hashOf(const Value& value);

/// The same hash, remembering each list by identity so a list shared by many values is walked
/// once. The values hashed must stay alive while it is used.
class SharedHash {
public:
    std::uint64_t operator()(const Value& value);

private:
    std::uint64_t of(const Value& value, std::size_t depth);
    std::unordered_map<const void*, std::uint64_t> _known;
};

/// The format table's rows hashed by the top-level block they lie at or under, and the rest
/// together with what the format reads across all rows (body size, commonest values).
struct FormatKeys {
    std::unordered_map<std::string, std::uint64_t> blocks;
    std::uint64_t rest = 0;
    std::uint64_t whole = 0;
    /// What a block's drawing reads of the format.
    std::uint64_t of(const std::string& at) const;
};

FormatKeys formatKeysOf(const Value& table, const Format& format, const std::vector<std::string>& blocks);

/// A top-level block as its last build left it, with what it was built from.
struct KeptBlock {
    struct Field {
        std::string id;
        Path path;
        std::string key;
        FieldBox* box = nullptr;
        std::optional<QColor> background;
        /// The refusal and notice text drawn under the field.
        std::string under;
    };

    KeptBlock() = default;
    KeptBlock(const KeptBlock&) = delete;
    KeptBlock& operator=(const KeptBlock&) = delete;
    ~KeptBlock();

    std::unique_ptr<Box> box;
    std::uint64_t build = 0;
    /// The resolved block and its hash.
    Value node;
    std::uint64_t nodeHash = 0;
    /// What the block read of the format.
    std::uint64_t formatKey = 0;
    /// The block's own space before and after it.
    double spaceBefore = 0;
    double spaceAfter = 0;
    std::vector<Field> fields;
    Recognizers recognizers;
    std::vector<std::unique_ptr<FieldText>> labels;
};

/// The body's column: its parts stacked from the top at its width, as a column box stacks its
/// children. Kept blocks are lent (owned by their records); the rest belongs to the stack.
class BlockStack : public Box {
public:
    void add(std::unique_ptr<Box> part);
    void lend(Box& part);
    const std::vector<Box*>& parts() const { return _parts; }
    void paint(QPainter& painter, Offset offset) const override;

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;
    bool hitTestChildren(HitTestResult& result, Offset position) const override;

private:
    double widthFor(const BoxConstraints& constraints) const;
    std::vector<Box*> _parts;
    std::vector<std::unique_ptr<Box>> _owned;
};

}  // namespace present::detail
