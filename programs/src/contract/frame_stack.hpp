#pragma once

// The run's work stack: rule, error and choice frames of five words, where each frame's value
// stands, and the codes an error frame carries.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "contract/path_arena.hpp"
#include "programs/contract/validate.hpp"
#include "programs/runtime/value.hpp"

namespace programs::contract::engine {

// Errors of one rule go to a sink: sink 0 is the result list; every other sink is the tally
// of one any-of alternative. Alternatives' sinks are made and resolved in stack order.
using SinkId = std::uint32_t;

// The codes an error frame carries, by number.
enum class Code : std::uint8_t {
    Type, AnyOf, NameUndeclared, Enum, Min, Max, Bits, Form, Octets, Places, Digits, Tag, Required, UnknownField,
    TupleLength, UniqueKeyMissing, Unique
};

inline std::string_view codeText(Code code) {
    static constexpr std::string_view texts[] = {
        "type", "any-of", "name-undeclared", "enum", "min", "max", "bits", "form", "octets", "places", "digits",
        "tag", "required", "unknown-field", "tuple-length", "unique-key-missing", "unique"};
    return texts[static_cast<std::size_t>(code)];
}

// Where a rule or choice frame's value stands: a path link, or a link and the step below it,
// linked only when an error or a step further down needs it (most values pass, and most of
// those have nothing below them that is checked).
struct At {
    const PathLink* parent = nullptr;
    bool pending = false;
    PathLink::Step step = PathLink::Step::Key;
    std::uint64_t word = 0;  // a pending key step's key (a Value*), or an index step's index

    static At below(const PathLink* parent, PathLink::Step step, std::uint64_t word) {
        return At{parent, true, step, word};
    }
    // The byte a frame keeps of it: 0, or one more than the pending step.
    std::uint8_t byte() const { return pending ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(step) + 1) : 0; }
    static At of(std::uint8_t byte, const PathLink* parent, std::uint64_t word) {
        if (byte == 0) return At{parent};
        return At{parent, true, static_cast<PathLink::Step>(byte - 1), word};
    }
};

// A frame is five words, each written and read whole: a frame read right after it was written
// then comes from the stores as they were made.
struct Frame {
    enum class Kind : std::uint8_t { Rule, Error, Choice, LeafEnd, MapEnd };
    std::uint64_t head;  // kind, code (rule and choice frames: the pending step), depth (room
                         // enough: a rule frame past the limit stops the run), sink
    std::uint64_t item;  // rule frames: the rule (a Child); choice frames: their sinks [first, end)
    const Value* value;
    const PathLink* path;
    std::uint64_t step;  // rule and choice frames: the pending step's word

    static std::uint64_t headOf(Kind kind, std::uint8_t code, std::int64_t depth, SinkId sink) {
        return static_cast<std::uint64_t>(kind) | static_cast<std::uint64_t>(code) << 8 |
               static_cast<std::uint64_t>(depth & 0xffff) << 16 | static_cast<std::uint64_t>(sink) << 32;
    }
    static Kind kindOf(std::uint64_t head) { return static_cast<Kind>(head & 0xff); }
    static std::uint8_t byteOf(std::uint64_t head) { return static_cast<std::uint8_t>(head >> 8 & 0xff); }
    static Code codeOf(std::uint64_t head) { return static_cast<Code>(byteOf(head)); }
    static std::int64_t depthOf(std::uint64_t head) { return static_cast<std::int64_t>(head >> 16 & 0xffff); }
    static SinkId sinkOf(std::uint64_t head) { return static_cast<SinkId>(head >> 32); }
};
static_assert(sizeof(Frame) == 40);
static_assert(std::is_trivially_copyable_v<Frame> && std::is_trivially_default_constructible_v<Frame>);
static_assert(kValidationDepthLimit < 0xffff);

// The work stack: frames pushed and turned round word by word.
class FrameStack {
public:
    bool empty() const { return _top == 0; }
    std::size_t size() const { return _top; }
    [[gnu::always_inline]] void push(std::uint64_t head, std::uint64_t item, const Value* value, const PathLink* path,
                                     std::uint64_t step) {
        if (_top == _capacity) [[unlikely]] grow();
        Frame& f = _frames[_top++];
        f.head = head;
        f.item = item;
        f.value = value;
        f.path = path;
        f.step = step;
    }
    Frame& top() { return _frames[_top - 1]; }
    void pop() { --_top; }
    // Turns round the frames from `base` on.
    void reverseFrom(std::size_t base) {
        if (_top < 2) return;
        for (std::size_t i = base, j = _top - 1; i < j; ++i, --j) {
            Frame& a = _frames[i];
            Frame& b = _frames[j];
            std::swap(a.head, b.head);
            std::swap(a.item, b.item);
            std::swap(a.value, b.value);
            std::swap(a.path, b.path);
            std::swap(a.step, b.step);
        }
    }

private:
    // Room for twice the frames, the new room left unwritten until frames are pushed into it.
    [[gnu::noinline]] void grow() {
        const std::size_t capacity = _capacity == 0 ? 256 : 2 * _capacity;
        std::unique_ptr<Frame[]> frames(new Frame[capacity]);
        if (_top != 0) std::memcpy(frames.get(), _frames.get(), _top * sizeof(Frame));
        _frames = std::move(frames);
        _capacity = capacity;
    }

    std::unique_ptr<Frame[]> _frames;
    std::size_t _capacity = 0;
    std::size_t _top = 0;
};

}  // namespace programs::contract::engine
