// The owner type of every reference-counted object. A SmartPtr holds exactly
// one reference while it is set.
//
//   auto node = ZRK::SmartPtr<Node>(new Node);   // adopts the first reference
//   auto self = ZRK::SmartPtr<Node>::make_ref(this); // adds a reference
#pragma once

#include <cstddef>
#include <utility>

#include "ZRKRetainable.h"

namespace ZRK {

template <class T> class SmartPtr {
public:
    SmartPtr() : fPtr(nullptr) {}
    SmartPtr(std::nullptr_t) : fPtr(nullptr) {}

    // Adopts p's existing reference without adding one. Explicit so that a raw
    // pointer never turns into an owning one by accident (which would release a
    // reference nobody took).
    explicit SmartPtr(T* p) : fPtr(p) {}

    // A smart pointer that adds a reference to p, for objects somebody already
    // holds (typically `this`). Null gives null.
    static SmartPtr<T> make_ref(T* p) {
        if (p)
            p->Retain();
        return SmartPtr<T>(p);
    }

    SmartPtr(const SmartPtr<T>& o) : fPtr(o.fPtr) {
        if (fPtr)
            fPtr->Retain();
    }

    SmartPtr(SmartPtr<T>&& o) noexcept : fPtr(o.fPtr) { o.fPtr = nullptr; }

    // Converting copy: holds dynamic_cast<T*> of o's pointer, so an upcast is the
    // plain conversion and a downcast is checked. A failed cast gives null.
    template <class U> SmartPtr(const SmartPtr<U>& o) : fPtr(dynamic_cast<T*>(o.get())) {
        if (fPtr)
            fPtr->Retain();
    }

    ~SmartPtr() {
        if (fPtr)
            fPtr->Release();
    }

    // The new object is retained before the old one is released, so assigning an
    // object that is kept alive only through the old one is safe.
    SmartPtr<T>& operator=(const SmartPtr<T>& o) {
        if (&o == this)
            return *this;
        // o may live inside the old object (a node assigned its own parent), so
        // read it before releasing anything, and store before the old object's
        // destructor can run.
        T* p = o.fPtr;
        T* old = fPtr;
        if (p)
            p->Retain();
        fPtr = p;
        if (old)
            old->Release();
        return *this;
    }

    SmartPtr<T>& operator=(SmartPtr<T>&& o) noexcept {
        if (&o == this)
            return *this;
        T* old = fPtr;
        fPtr = o.fPtr;
        o.fPtr = nullptr;
        if (old)
            old->Release();
        return *this;
    }

    // Converting assignment: the new pointer is dynamic_cast<T*> of o's, null
    // when the cast fails (then the old object is still released).
    template <class U> SmartPtr<T>& operator=(const SmartPtr<U>& o) {
        T* p = dynamic_cast<T*>(o.get());
        if (p == fPtr)
            return *this;
        T* old = fPtr;
        if (p)
            p->Retain();
        fPtr = p;
        if (old)
            old->Release();
        return *this;
    }

    SmartPtr<T>& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    // A new smart pointer to the same object as U (one added reference), or null
    // when this one is null or the cast fails. This one is unchanged.
    template <class U> SmartPtr<U> dynamic_cast_to() const { return SmartPtr<U>(*this); }

    bool operator==(const SmartPtr<T>& o) const { return fPtr == o.fPtr; }
    bool operator==(std::nullptr_t) const { return fPtr == nullptr; }
    // Identity across related types (a node and an element held separately).
    template <class U> bool operator==(const SmartPtr<U>& o) const { return fPtr == o.get(); }

    T* get() const { return fPtr; }
    T* operator->() const { return fPtr; }
    T& operator*() const { return *fPtr; }
    explicit operator bool() const { return fPtr != nullptr; }

    // Releases the held object, if any, and leaves this smart pointer null.
    void reset() {
        T* old = fPtr;
        fPtr = nullptr;
        if (old)
            old->Release();
    }

    void swap(SmartPtr<T>& o) noexcept { std::swap(fPtr, o.fPtr); }

private:
    T* fPtr;
};

} // namespace ZRK
