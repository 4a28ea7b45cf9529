#pragma once

#include "heap/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

// Fixed-size arrays of plain elements: the count is also the capacity (there is never spare room),
// and the storage source is part of the type. Every message, content record and stored blob of the
// program lives in one of these.
namespace kor {

// Flag bits of FixedArray::SetSize.
enum SetSizeFlags : std::uint32_t {
    kSetSizeReallocate = 1,  // also reallocate when the array already has storage
    kSetSizeKeep = 2,        // keep the old contents (up to the new count)
    kSetSizeNoFill = 4,      // leave new elements unfilled
};

// Storage from the size-class pools (kor::memory::PoolAllocate / Free). Blocks may be released on any
// thread: the pool layer routes a foreign block back to its owner.
struct PoolStorage {
    static void* Allocate(std::size_t bytes);
    static void Release(void* p);
};

// Storage from the allocator stack (kor::memory::AllocateAligned / Deallocate).
struct HeapStorage {
    static void* Allocate(std::size_t bytes);
    static void Release(void* p);
};

// One design for every plain element type. Owns its storage: destruction frees it, copies are deep.
// Not thread-safe; an array belongs to one thread at a time.
template <class T, class Storage, T kFill = T{}>
class FixedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "FixedArray holds plain elements only");

public:
    using value_type = T;

    FixedArray() = default;

    // Allocates count elements set to the fill value.
    explicit FixedArray(std::size_t count) { SetSize(count, 0); }

    // Copies a byte range as whole elements (bytes / sizeof(T)); a range shorter than one element
    // gives an empty array.
    FixedArray(const void* bytes, std::size_t byteCount)
    {
        const std::size_t count = byteCount / sizeof(T);
        if (count == 0)
            return;
        SetSize(count, kSetSizeNoFill);
        std::memcpy(m_data, bytes, count * sizeof(T));
    }

    explicit FixedArray(std::span<const T> elements) : FixedArray(elements.data(), elements.size_bytes()) {}

    FixedArray(const FixedArray& other) : FixedArray(other.m_data, other.m_count * sizeof(T)) {}

    FixedArray(FixedArray&& other) noexcept : m_count(other.m_count), m_data(other.m_data)
    {
        other.m_count = 0;
        other.m_data = nullptr;
    }

    FixedArray& operator=(const FixedArray& other)
    {
        Assign(other);
        return *this;
    }

    FixedArray& operator=(FixedArray&& other) noexcept
    {
        if (this != &other)
            MoveAssign(other);
        return *this;
    }

    ~FixedArray() { Free(); }

    // Resizes under the flag bits of SetSizeFlags:
    //  - the same count: refills every element unless kSetSizeKeep or kSetSizeNoFill is given;
    //  - count 0: frees the storage whatever the flags;
    //  - an array that has storage is left exactly as it is unless kSetSizeReallocate is given;
    //  - otherwise new storage of count elements, filled (all of it, or only the tail past the old
    //    count with kSetSizeKeep) unless kSetSizeNoFill, the old elements copied with kSetSizeKeep.
    void SetSize(std::size_t count, std::uint32_t flags = 0)
    {
        if (count == m_count) {
            if (!(flags & (kSetSizeKeep | kSetSizeNoFill)) && count > 0)
                Fill(0, count);
            return;
        }
        if (count == 0) {
            Free();
            return;
        }
        if (!(flags & kSetSizeReallocate) && m_data)
            return;
        T* fresh = AllocateElements(count);
        if (!(flags & kSetSizeNoFill)) {
            if (!(flags & kSetSizeKeep))
                FillRange(fresh, 0, count);
            else if (count > m_count)
                FillRange(fresh, m_count, count);
        }
        if ((flags & kSetSizeKeep) && m_data)
            std::memcpy(fresh, m_data, (count < m_count ? count : m_count) * sizeof(T));
        Free();
        m_data = fresh;
        m_count = count;
    }

    // Reallocates to exactly count elements without keeping or clearing the contents; 0 frees.
    void Resize(std::size_t count)
    {
        if (count == m_count)
            return;
        Free();
        if (count == 0)
            return;
        m_data = AllocateElements(count);
        m_count = count;
    }

    // Gives the storage back; the array is empty afterwards.
    void Free()
    {
        if (m_data && m_count)
            Storage::Release(m_data);
        m_data = nullptr;
        m_count = 0;
    }

    // Takes other's storage; other ends empty (its old storage, this array's, is freed).
    void MoveAssign(FixedArray& other)
    {
        std::swap(m_count, other.m_count);
        std::swap(m_data, other.m_data);
        other.Free();
    }

    // Becomes a copy of other, reallocating only when the counts differ.
    void Assign(const FixedArray& other)
    {
        if (this == &other)
            return;
        Resize(other.m_count);
        if (m_count)
            std::memcpy(m_data, other.m_data, m_count * sizeof(T));
    }

    std::size_t Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }
    std::span<T> Span() { return {m_data, m_count}; }
    std::span<const T> Span() const { return {m_data, m_count}; }

    T& operator[](std::size_t i)
    {
        KOR_ASSERT(i < m_count, "index %zu out of range (%zu)", i, m_count);
        return m_data[i];
    }
    const T& operator[](std::size_t i) const
    {
        KOR_ASSERT(i < m_count, "index %zu out of range (%zu)", i, m_count);
        return m_data[i];
    }

private:
    static T* AllocateElements(std::size_t count)
    {
        KOR_ASSERT(count <= SIZE_MAX / sizeof(T), "array of %zu elements is too large", count);
        return static_cast<T*>(Storage::Allocate(count * sizeof(T)));
    }

    void Fill(std::size_t from, std::size_t to) { FillRange(m_data, from, to); }

    static void FillRange(T* data, std::size_t from, std::size_t to)
    {
        if constexpr (sizeof(T) == 1)
            std::memset(data + from, static_cast<int>(kFill), to - from);
        else
            for (std::size_t i = from; i < to; ++i)
                data[i] = kFill;
    }

    std::size_t m_count = 0;
    T* m_data = nullptr;
};

using ByteBuffer = FixedArray<std::uint8_t, PoolStorage>;          // packet buffers, message bodies
using HeapByteBuffer = FixedArray<std::uint8_t, HeapStorage>;
using IntArray = FixedArray<std::int32_t, HeapStorage>;
using PooledIntArray = FixedArray<std::int32_t, PoolStorage>;
using ShortArray = FixedArray<std::uint16_t, HeapStorage>;
using UInt16Array = FixedArray<std::uint16_t, PoolStorage>;  // index lists and face values of models
using Int32Array = PooledIntArray;                             // 32-bit index lists, vertex selections
using Int64Array = FixedArray<std::int64_t, HeapStorage, std::int64_t{-1}>;
using PooledInt64Array = FixedArray<std::int64_t, PoolStorage, std::int64_t{-1}>;

extern template class FixedArray<std::uint8_t, PoolStorage>;
extern template class FixedArray<std::uint8_t, HeapStorage>;
extern template class FixedArray<std::int32_t, HeapStorage>;
extern template class FixedArray<std::int32_t, PoolStorage>;
extern template class FixedArray<std::uint16_t, HeapStorage>;
extern template class FixedArray<std::int64_t, HeapStorage, std::int64_t{-1}>;
extern template class FixedArray<std::int64_t, PoolStorage, std::int64_t{-1}>;

}  // namespace kor
