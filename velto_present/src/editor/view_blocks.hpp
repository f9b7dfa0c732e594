#pragma once

// The editor view's blocks kept between frames: each top-level block's boxes, laid-out fields
// and link recognizers stay while its resolved value and its format rows hash the same, and the
// body's stack lends them for the next frame instead of building them again.

#include <array>
#include <algorithm>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QColor>

#include "velto_present/document/box.hpp"
#include "velto_present/document/format.hpp"
#include "velto_present/editor/block_addresses.hpp"
#include "velto_present/editor/field_box.hpp"
#include "velto_present/editor/field_text.hpp"
#include "velto_present/node/node.hpp"

namespace present {
struct EditorField;
}  // namespace present

namespace present::detail {

struct ViewField;

/// Whether two values are equal item by item (texts, bytes, integers, kinds, list items in
/// order). Lists of the later value found equal to lists of the earlier one are remembered, so a
/// list shared by many values is compared once. The values compared must stay alive while it is
/// used; `forget` drops what it remembers.
class Sameness {
public:
    Sameness();
    bool operator()(const Value& before, const Value& now);
    void forget();

private:
    bool same(const Value& before, const Value& now, std::size_t depth);
    struct Slot {
        const void* now = nullptr;
        const void* before = nullptr;
    };
    std::vector<Slot> _slots;
    bool _used = false;
};

/// A structural hash of a value, equal for values equal item by item. The last long list hashed
/// on the thread is held with its items' hashes, so that hashing it again after an edit of a few
/// items walks those alone.
std::uint64_t hashOf(const Value& value);
/// `hashOf` walking every item, the held list neither read nor replaced.
std::uint64_t hashOfAfresh(const Value& value);

/// The same hash, remembering lists by identity so a list shared by many values is walked once
/// (the most recent of those meeting in one slot). The values hashed must stay alive while it is used.
class SharedHash {
public:
    /// `lists`: about how many distinct lists will be met, to size the memo.
    explicit SharedHash(std::size_t lists);
    std::uint64_t operator()(const Value& value);

private:
    std::uint64_t of(const Value& value, std::size_t depth);
    struct Slot {
        const void* list = nullptr;
        std::uint64_t hash = 0;
    };
    unsigned _bits;
    std::vector<Slot> _known;
};

/// A plain sequence node's items (or a plain map node's pairs), read in place; null for any other shape.
const std::vector<Value>* plainItems(const Value& node, std::string_view kind = "seq");

/// A block's `at` text, as the content tree's forgiving reader gives it, read in place where the
/// block is a plain map node.
std::optional<std::string> addressOf(const Value& block);

/// Keys by top-level block address: by place for "content[i]" (`placeOfAddress`), the way nearly
/// every block is addressed, and by text for any other.
class BlockKeys {
public:
    const std::uint64_t* find(BlockAt at) const;
    std::uint64_t* find(BlockAt at);
    const std::uint64_t* find(std::string_view at) const { return find(BlockAt::of(at)); }
    std::uint64_t* find(std::string_view at) { return find(BlockAt::of(at)); }
    /// The key of `at`, made 0 where it had none. Keys found before may move.
    std::uint64_t& operator[](BlockAt at);
    std::uint64_t& operator[](std::string_view at) { return (*this)[BlockAt::of(at)]; }
    void erase(BlockAt at);
    void erase(std::string_view at) { erase(BlockAt::of(at)); }
    void reserve(std::size_t places);
    bool operator==(const BlockKeys& other) const;

private:
    std::vector<std::uint64_t> _byPlace;
    std::vector<bool> _placed;
    std::unordered_map<std::string, std::uint64_t> _byText;
};

/// The format table's rows hashed by the top-level block they lie at or under, and the rest
/// together with what the format reads across all rows (body size, commonest values).
struct FormatKeys {
    BlockKeys blocks;
    std::uint64_t rest = 0;
    std::uint64_t whole = 0;
    /// The rows under no block, in their order.
    std::uint64_t loose = 0;
    /// What a block's drawing reads of the format.
    std::uint64_t of(BlockAt at) const;
    std::uint64_t of(std::string_view at) const { return of(BlockAt::of(at)); }
};

FormatKeys formatKeysOf(const Value& table, const Format& format, const std::vector<std::string>& blocks);

/// The keys of `table`, made from the last table's `last` where blocks came or went in one place
/// (`replaced` of the last blocks from `index` on are `made` new ones) and the table is the last
/// one's rows with those of the blocks after them moved to their new addresses and the new
/// blocks' rows in the place of the old ones': the moved blocks keep their keys, the new ones'
/// are made from their rows. Equal to `formatKeysOf` of the table but for `whole`, which is new.
/// `rows`, where known, are the places in the table that hold every row under the new blocks:
/// where the format read the table in place, no other row is read.
FormatKeys formatKeysMoved(const FormatKeys& last, const Value& table, const Format& format, const BlockAddresses& lastAddresses,
                           const BlockAddresses& addresses, std::size_t index, std::size_t replaced, std::size_t made,
                           std::optional<std::pair<std::size_t, std::size_t>> rows = std::nullopt);

/// A vector that takes one pointer while it is empty, as it is for every block standing far.
template <typename T>
class LeanVector {
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    iterator begin() { return _items ? _items->begin() : iterator(); }
    iterator end() { return _items ? _items->end() : iterator(); }
    const_iterator begin() const { return _items ? _items->cbegin() : const_iterator(); }
    const_iterator end() const { return _items ? _items->cend() : const_iterator(); }
    std::size_t size() const { return _items ? _items->size() : 0; }
    bool empty() const { return size() == 0; }
    T& operator[](std::size_t i) { return (*_items)[i]; }
    const T& operator[](std::size_t i) const { return (*_items)[i]; }
    T& back() { return _items->back(); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return items().emplace_back(std::forward<Args>(args)...);
    }
    void push_back(T item) { items().push_back(std::move(item)); }
    template <typename It>
    void assign(It from, It to) {
        if (from == to) {
            clear();
        } else {
            items().assign(from, to);
        }
    }
    void clear() { _items.reset(); }
    void shrink_to_fit() {}

private:
    std::vector<T>& items() {
        if (!_items) _items = std::make_unique<std::vector<T>>();
        return *_items;
    }
    std::unique_ptr<std::vector<T>> _items;
};

/// The keys a top-level block's own field has, named without a record of their own while the
/// block stands far.
inline constexpr std::array<const char*, 4> kOwnFieldKeys{"content", "name", "source", "lines"};

/// Where a block standing far from the view lies in the body's column: its top, as the column
/// last laid it out, and its height. It has no box.
struct FarSpan {
    double top = 0;
    double height = 0;
};

/// A top-level block as its last build left it, with what it was built from.
struct KeptBlock {
    struct Field {
        FieldBox* box = nullptr;
        std::optional<QColor> background;
        /// The refusal and notice text drawn under the field.
        std::string under;
        /// The state's field and the view's, alive while the block is kept (its fields are built
        /// by every frame that keeps it, so none of them is disposed). The state's field names
        /// the id, path and key.
        EditorField* field = nullptr;
        ViewField* view = nullptr;
    };

    KeptBlock() = default;
    KeptBlock(const KeptBlock&) = delete;
    KeptBlock& operator=(const KeptBlock&) = delete;
    ~KeptBlock();

    std::unique_ptr<Box> box;
    /// The resolved block it was built from, and its hash.
    Value node;
    std::uint64_t nodeHash = 0;
    /// False once the block moved: the hash is its old place's, made again when next compared.
    bool hashed : 1 = true;
    /// Set while the block stands far from the view: `span`, of its laid-out height at `farWidth`,
    /// stands for its boxes (it has none), and its fields are kept by their place under the block and key.
    bool far : 1 = false;
    /// Set for a far block never laid out yet: its height is a guess, its fields were read from
    /// its drawing without their texts. It stands only below every block drawn or laid out.
    bool estimated : 1 = false;
    /// While far, the key of the block's own field as 1 + its place in `kOwnFieldKeys`, 0 for none
    /// (see `farKey`): beside the flags, where a pointer would take a word of every record.
    std::uint8_t farKeyAt = 0;
    /// 1 + the place in `fields` of a field drawn with an empty run list because it held the
    /// caret (`holdsCaret`), 0 for none; kHeldPastCount where the place does not fit.
    std::uint8_t heldEmpty = 0;
    static constexpr std::uint8_t kHeldPastCount = 0xFF;
    /// The view's count of block builds when this one was drawn, in its low 32 bits, beside the
    /// flags (two draws of one block 2^32 builds apart would read as one).
    std::uint32_t build = 0;
    /// What the block read of the format.
    std::uint64_t formatKey = 0;
    /// The block's own space before and after it.
    double spaceBefore = 0;
    double spaceAfter = 0;
    LeanVector<Field> fields;
    LeanVector<TapTarget> recognizers;
    LeanVector<std::unique_ptr<FieldText>> labels;
    double farWidth = 0;
    FarSpan span;
    /// Where the block stands in the column and how tall it is, far or drawn.
    double top() const { return far ? span.top : box->offset().y; }
    double height() const { return far ? span.height : box->size().height; }
    /// While far, its fields (the state holds none of them) are named by their place under the
    /// block and key: the key alone of a block whose one field is its own (most blocks), else each field.
    const char* farKey() const { return farKeyAt ? kOwnFieldKeys[farKeyAt - 1] : nullptr; }
    struct FarField {
        Path under;
        std::string key;
    };
    LeanVector<FarField> farFields;
};
// Every top-level block has a record, far or drawn: 120 bytes take a 128-byte heap chunk.
static_assert(sizeof(KeptBlock) <= 120, "a block's record grew past its heap chunk");

/// The kept blocks by address: by place for "content[i]" (`placeOfAddress`), the way nearly every
/// block is addressed, and by text for any other.
class KeptBlocks {
public:
    using Record = std::unique_ptr<KeptBlock>;
    /// The record under the address, null for none.
    KeptBlock* find(BlockAt at) const;
    KeptBlock* find(std::string_view at) const { return find(BlockAt::of(at)); }
    bool contains(BlockAt at) const { return find(at) != nullptr; }
    bool contains(std::string_view at) const { return find(at) != nullptr; }
    /// Takes the record under the address out; null for none.
    Record take(BlockAt at);
    Record take(std::string_view at) { return take(BlockAt::of(at)); }
    /// Puts the record under the address; answers the one that stood there.
    Record put(BlockAt at, Record record);
    Record put(std::string_view at, Record record) { return put(BlockAt::of(at), std::move(record)); }
    void clear();
    bool empty() const { return _byPlace.empty() && _byText.empty(); }
    void swap(KeptBlocks& other) noexcept;
    /// Moves the records under a place that `pick` takes into `to`, under the same place; `gone`
    /// takes each record of `to` one of them replaces.
    template <typename P, typename G>
    void moveTo(KeptBlocks& to, P&& pick, G&& gone) {
        for (std::size_t i = 0; i < _byPlace.size(); ++i) {
            if (!_byPlace[i] || !pick(*_byPlace[i])) continue;
            if (to._byPlace.size() <= i) to._byPlace.resize(i + 1);
            if (to._byPlace[i]) gone(*to._byPlace[i]);
            to._byPlace[i] = std::move(_byPlace[i]);
        }
    }
    /// Room for the places below `places`.
    void reserve(std::size_t places) { _byPlace.reserve(std::min(places, kPlacedLimit)); }
    template <typename F>
    void forEach(F&& f) {
        for (const Record& r : _byPlace)
            if (r) f(*r);
        for (const auto& [at, r] : _byText) f(*r);
    }

private:
    std::vector<Record> _byPlace;
    std::map<std::string, Record, std::less<>> _byText;
};

/// Which top-level blocks a frame draws: those within reach of the view, the held ones (by
/// place) and those within reach of a held one; the others stand far.
struct NearBand {
    double top = 0;
    double bottom = -1;
    double reach = 0;
    std::vector<std::size_t> held;
    std::vector<std::pair<double, double>> heldBands;
    /// Whether the block between the two heights at the place is drawn, with every band
    /// widened by `slack` (a drawn block goes only once it is well outside).
    bool wants(double from, double to, std::size_t index, double slack = 0) const;
};

/// What a frame let go of: released once the frame is painted, not on the way to it; the values
/// and formats on the global pool, the views (text documents) on this thread.
struct Released {
    std::vector<Value> values;
    std::vector<std::unique_ptr<Format>> formats;
    std::vector<std::unique_ptr<ViewField>> views;
    Released();
    ~Released();
    bool empty() const { return values.empty() && formats.empty() && views.empty(); }
    void clear();
};

/// The body's column: its parts stacked from the top at its width, as a column box stacks its
/// children. Kept blocks are lent (owned by their records); the rest belongs to the stack.
class BlockStack : public Box {
public:
    /// How far outside its own rectangle a part may paint (marks, carets, outlines).
    static constexpr double kPaintReach = 64;
    void add(std::unique_ptr<Box> part);
    void lend(Box& part);
    /// Lends the block's box, or its span where it stands far.
    void lend(KeptBlock& block);
    /// Puts `now` in the place of the part `was`.
    void replace(const Box& was, Box& now);
    /// Puts the drawn box `now` in the place of the far span `was`, or the span in the place of a box.
    void replace(const FarSpan& was, Box& now);
    void replace(const Box& was, FarSpan& now);
    /// Empty space before the next part (or at the end), without a box of its own.
    void addGap(double height);
    /// Room for this many parts and spans.
    void reserve(std::size_t parts);
    const std::vector<Box*>& parts() const;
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
    double heightOf(const std::function<double(const Box&)>& part) const;
    /// In order: a part, a far block's span (its top set by the layout) or neither, after the gap before it.
    struct Item {
        Box* part = nullptr;
        FarSpan* far = nullptr;
        double gap = 0;
    };
    /// Appends an item, noting where its part or span stands.
    void push(Item item);
    /// The place of the item holding this part or span; none where it stands twice or not at all.
    Item* itemOf(const void* key);
    std::vector<Item> _items;
    /// The gap after the last item.
    double _gap = 0;
    /// The parts in the column's order; made again from the items when they changed.
    mutable std::vector<Box*> _parts;
    mutable bool _partsStale = false;
    /// Where each part and span stands in the items, so that a block going far or coming near
    /// is found at once; `_twice` when one stands in two places (then the items are searched).
    std::unordered_map<const void*, std::size_t> _placeOf;
    bool _twice = false;
    std::vector<std::unique_ptr<Box>> _owned;
};

}  // namespace present::detail
