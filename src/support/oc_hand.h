// OCHand<T>: owns one handle-like value and frees it through the release
// policy of a derived class. `emptyValue`, fixed at construction, means that
// the holder holds nothing: nullptr for every handle (what a failed open or
// creation returns, os/handle.h) and for arrays.
#pragma once

#include "os/handle.h"

template <typename T>
class OCHand {
public:
    T value;
    const T emptyValue;

    explicit OCHand(T empty) : value(empty), emptyValue(empty) {}
    OCHand(const OCHand&) = delete;
    OCHand& operator=(const OCHand&) = delete;

    // Policies release in their own destructors; the base cannot, since the
    // policy is gone by the time the base is destroyed.
    virtual ~OCHand() = 0;

    // Frees the held value as the policy says and holds emptyValue again;
    // does nothing while the holder is empty.
    virtual void Release() = 0;

    // Holds `newValue`, releasing the old value first; holding the same value
    // again releases nothing.
    void Reset(T newValue) {
        if (newValue == value) return;
        Release();
        value = newValue;
    }

    bool IsEmpty() const { return value == emptyValue; }
};

template <typename T>
OCHand<T>::~OCHand() = default;

// Closes an operating-system handle.
class OCHand_CloseHandle final : public OCHand<os::NativeHandle> {
public:
    explicit OCHand_CloseHandle(os::NativeHandle empty) : OCHand(empty) {}
    ~OCHand_CloseHandle() override { Release(); }

    void Release() override {
        if (value == emptyValue) return;
        os::CloseNativeHandle(value);
        value = emptyValue;
    }
};

// Deletes a character array made with new[].
class OCHand_DeleteArray final : public OCHand<char*> {
public:
    OCHand_DeleteArray() : OCHand(nullptr) {}
    ~OCHand_DeleteArray() override { Release(); }

    void Release() override {
        if (value == emptyValue) return;
        delete[] value;
        value = emptyValue;
    }
};

// Holds a borrowed handle: releasing frees nothing and keeps the value.
class OCHand_NullDelete final : public OCHand<os::NativeHandle> {
public:
    OCHand_NullDelete() : OCHand(nullptr) {}
    ~OCHand_NullDelete() override = default;

    void Release() override {}
};
