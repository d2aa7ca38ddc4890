// The root of the class tree, class objects (what Delphi reaches through
// `class of T`), checked casts, reference-counted interfaces and comparable
// method pointers.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <typeinfo>
#include <utility>
#include "exceptions.h"
#include "ustring.h"

namespace qmt::rtl {

class TObject;

// Describes one class: its name and its parent. Class families with virtual
// constructors or class functions derive their own class object from this.
class TClass {
public:
    TClass(const char* name, const TClass* parent) : FName(name), FParent(parent) {}
    virtual ~TClass() = default;
    TClass(const TClass&) = delete;
    TClass& operator=(const TClass&) = delete;

    UString ClassName() const { return Latin1ToUString(FName); }
    const char* Name() const { return FName; }
    const TClass* ClassParent() const { return FParent; }
    bool InheritsFrom(const TClass* other) const {
        for (const TClass* c = this; c; c = c->FParent)
            if (c == other) return true;
        return false;
    }

private:
    const char* FName;
    const TClass* FParent;
};

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;

    static const TClass& StaticClass();
    virtual const TClass* ClassType() const;
    UString ClassName() const { return ClassType()->ClassName(); }
    bool InheritsFrom(const TClass* c) const { return ClassType()->InheritsFrom(c); }
    // Virtual work that a Delphi constructor did; factories call it right after construction.
    virtual void AfterConstruction() {}
    virtual void BeforeDestruction() {}
    void Free() { delete this; }
};

// Declares the class object accessors inside a class body; pair with
// QMT_IMPLEMENT_CLASS in the unit's .cpp.
#define QMT_DECLARE_CLASS(T)                            \
public:                                                 \
    static const ::qmt::rtl::TClass& StaticClass();     \
    const ::qmt::rtl::TClass* ClassType() const override;

#define QMT_IMPLEMENT_CLASS(T, Parent)                                                   \
    const ::qmt::rtl::TClass& T::StaticClass() {                                         \
        static const ::qmt::rtl::TClass cls(#T, &Parent::StaticClass());                 \
        return cls;                                                                      \
    }                                                                                    \
    const ::qmt::rtl::TClass* T::ClassType() const { return &StaticClass(); }

// "is a TX"
template <class T, class U>
bool Is(const U* p) {
    return p && dynamic_cast<const T*>(p) != nullptr;
}
// "as TX": raises EInvalidCast when p is not a T (nil stays nil, as in Delphi).
template <class T, class U>
T* As(U* p) {
    if (!p) return nullptr;
    T* r = dynamic_cast<T*>(p);
    if (!r) throw EInvalidCast("Invalid class typecast");
    return r;
}
// "exactly a TX"
template <class T, class U>
bool IsExactly(const U* p) {
    return p && typeid(*p) == typeid(T);
}

template <class T>
void FreeAndNil(T*& p) {
    T* q = p;
    p = nullptr;
    delete q;
}

// --- reference-counted interfaces

// Base of reference-counted interfaces: the count is intrusive and atomic.
class IInterface {
public:
    virtual int32_t _AddRef() = 0;
    virtual int32_t _Release() = 0;

protected:
    virtual ~IInterface() = default;
};

class TInterfacedObject : public TObject, public virtual IInterface {
    QMT_DECLARE_CLASS(TInterfacedObject)
public:
    int32_t _AddRef() override { return ++FRefCount; }
    int32_t _Release() override {
        int32_t n = --FRefCount;
        if (n == 0) delete this;
        return n;
    }
    int32_t RefCount() const { return FRefCount.load(); }

protected:
    std::atomic<int32_t> FRefCount{0};
};

// Smart pointer over an intrusive count, as Delphi's interface variables.
template <class I>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(I* p) : FPtr(p) { if (FPtr) FPtr->_AddRef(); }
    RefPtr(const RefPtr& o) : RefPtr(o.FPtr) {}
    RefPtr(RefPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
    template <class J, class = std::enable_if_t<std::is_convertible_v<J*, I*>>>
    RefPtr(const RefPtr<J>& o) : RefPtr(static_cast<I*>(o.get())) {}
    ~RefPtr() { reset(); }
    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(FPtr, o.FPtr);
        return *this;
    }
    void reset() {
        if (I* p = std::exchange(FPtr, nullptr)) p->_Release();
    }
    I* get() const { return FPtr; }
    I* operator->() const { return FPtr; }
    I& operator*() const { return *FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.FPtr == b.FPtr; }
    friend bool operator==(const RefPtr& a, std::nullptr_t) { return a.FPtr == nullptr; }

private:
    I* FPtr = nullptr;
};

// --- comparable method pointers

// An object pointer plus a member function, comparable for "the same code and
// data" as Delphi method pointers are (used where handlers are unsubscribed).
template <class Sig>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> {
public:
    TMethod() = default;
    template <class C, R (C::*M)(A...)>
    static TMethod Make(C* obj) {
        TMethod m;
        m.FData = obj;
        m.FCall = &Thunk<C, M>;
        return m;
    }
    R operator()(A... args) const { return FCall(FData, std::forward<A>(args)...); }
    explicit operator bool() const { return FCall != nullptr; }
    void* Data() const { return FData; }
    friend bool operator==(const TMethod& a, const TMethod& b) { return a.FData == b.FData && a.FCall == b.FCall; }

private:
    template <class C, R (C::*M)(A...)>
    static R Thunk(void* obj, A... args) {
        return (static_cast<C*>(obj)->*M)(std::forward<A>(args)...);
    }
    void* FData = nullptr;
    // The thunk is unique per class and member, so it identifies the code.
    R (*FCall)(void*, A...) = nullptr;
};

// Runs a callable when the scope ends (Delphi's try ... finally).
template <class F>
class Finally {
public:
    explicit Finally(F f) : FFunc(std::move(f)) {}
    ~Finally() { FFunc(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    F FFunc;
};

}  // namespace qmt::rtl
