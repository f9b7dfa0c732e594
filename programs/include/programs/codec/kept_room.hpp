#pragma once

// Working room a thread keeps from one use to the next.

#include <cstddef>
#include <utility>

namespace programs {

/// A `T` (a container, or a struct of them) that starts as what the thread's last `KeptRoom<T, kCap>`
/// left: emptied, with its capacity, so that work done again and again is not faulted into fresh
/// pages each time. One made while another of the thread holds the room starts with a `T` of its
/// own. When it goes, the room is emptied and kept for the next if it holds at most `kCap` bytes.
/// `T` has clear(), and bytes() or capacity().
template <class T, std::size_t kCap>
class KeptRoom {
public:
    static constexpr std::size_t kKeptBytes = kCap;

    KeptRoom() {
        Holder& h = holder();
        if (h.taken) return;
        _room = std::move(h.room);
        h.taken = true;
        _fromThread = true;
    }
    ~KeptRoom() { giveBack(); }
    KeptRoom(const KeptRoom&) = delete;
    KeptRoom& operator=(const KeptRoom&) = delete;

    T& operator*() noexcept { return _room; }
    const T& operator*() const noexcept { return _room; }
    T* operator->() noexcept { return &_room; }
    const T* operator->() const noexcept { return &_room; }

    static std::size_t bytesOf(const T& room) noexcept {
        if constexpr (requires { room.bytes(); })
            return room.bytes();
        else
            return room.capacity() * sizeof(typename T::value_type);
    }

private:
    struct Holder {
        T room;
        bool taken = false;
    };
    static Holder& holder() {
        thread_local Holder h;
        return h;
    }
    void giveBack() noexcept {
        if (!_fromThread) return;
        _fromThread = false;
        _room.clear();
        Holder& h = holder();
        if (bytesOf(_room) <= kCap) h.room = std::move(_room);
        h.taken = false;
    }

    T _room;
    bool _fromThread = false;  // the room goes back to the thread
};

}  // namespace programs
