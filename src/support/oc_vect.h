// OCVect<T>: a growable array of plain records that are created, copied and
// dropped as raw bytes; no element constructor or destructor ever runs.
// Capacities are powers of two, so appending one element at a time costs
// amortised constant time. Users append and insert themselves: Reserve the
// new count, MoveElements the tail and the new elements, adjust count.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
class OCVect {
    static_assert(std::is_trivially_copyable_v<T>, "OCVect holds plain records only");

public:
    T* data = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;

    OCVect() = default;
    OCVect(const OCVect&) = delete;
    OCVect& operator=(const OCVect&) = delete;

    virtual ~OCVect() { FreeStorage(); }

    // Copies n elements from source to destination; the ranges may overlap.
    virtual void MoveElements(T* destination, const T* source, uint32_t n) {
        if (n != 0) std::memmove(destination, source, static_cast<size_t>(n) * sizeof(T));
    }

    // Makes the capacity the smallest power of two not below n (1 for n of 0
    // or 1), keeping the first elements, and returns the storage. A request
    // below the capacity shrinks it and cuts count to the new capacity. When n
    // needs a capacity beyond 2^31 the array is emptied and freed and null is
    // returned. A failed allocation throws std::bad_alloc and leaves the
    // array as it was.
    T* Reserve(uint32_t n) {
        uint32_t newCapacity = 1;
        while (newCapacity != 0 && newCapacity < n) newCapacity <<= 1;
        if (newCapacity == 0) {
            FreeStorage();
            return nullptr;
        }
        if (newCapacity == capacity) return data;

        const uint64_t bytes = static_cast<uint64_t>(newCapacity) * sizeof(T);
        if (bytes > UINT32_MAX) throw std::bad_alloc();
        T* storage = static_cast<T*>(::operator new(static_cast<size_t>(bytes)));

        capacity = newCapacity;
        if (count > capacity) count = capacity;
        MoveElements(storage, data, count);
        ::operator delete(data);
        data = storage;
        return data;
    }

    // Frees the storage; data becomes null and capacity and count 0.
    void FreeStorage() {
        ::operator delete(data);
        data = nullptr;
        capacity = 0;
        count = 0;
    }
};
