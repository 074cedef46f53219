/*
 * These tests follow reference counts through each way a SmartPtr can be made, copied, converted,
 * assigned, moved and reset. A new object starts with a count of one, which SmartPtr's constructor
 * takes over without adding to it, while make_ref adds a reference of its own. Constructors and
 * destructors keep a tally of living objects, so a leak or an early death shows even where the
 * counts look right. The last test repeats copying on several threads with the locking base class.
 */
#include "ZRKSmartPtr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A plain int without a lock, so objects that change it belong on one thread; Shared has a counter
// of its own.
int gLiving = 0;

struct Base : ZRK::Retainable {
    Base() { ++gLiving; }
    ~Base() override { --gLiving; }
    static ZRK::SmartPtr<Base> Make() { return ZRK::SmartPtr<Base>(new Base); }
    ZRK::SmartPtr<Base> Self() { return ZRK::SmartPtr<Base>::make_ref(this); }
    // Lets one object hold the last reference to another, which the assignment tests need.
    ZRK::SmartPtr<Base> parent;
};
struct Derived : Base {
    static ZRK::SmartPtr<Derived> Make() { return ZRK::SmartPtr<Derived>(new Derived); }
};
struct Other : Base {};

// The counter belongs to the test and has to outlive the object, as the destructor still writes to
// it.
struct Shared : ZRK::TSRetainable {
    explicit Shared(int* living) : fLiving(living) { ++*fLiving; }
    ~Shared() override {
        // The count lock was released before we got here; the object lock is free.
        fObjectLock.Lock();
        fObjectLock.Unlock();
        --*fLiving;
    }
    int* fLiving;
};

class SmartPtrTest : public ::testing::Test {
protected:
    void SetUp() override { gLiving = 0; }
    // Runs after the test's local pointers are gone, so the tally has to be back at zero. Above
    // zero is a leak, below zero a second destruction.
    void TearDown() override { EXPECT_EQ(gLiving, 0) << "an object leaked or died twice"; }
};

} // namespace

TEST_F(SmartPtrTest, FactoryHandsOverTheFirstReference) {
    {
        auto p = Base::Make();
        EXPECT_EQ(p->GetRetainCount(), 1u);
        EXPECT_EQ(gLiving, 1);
    }
    EXPECT_EQ(gLiving, 0);
}

TEST_F(SmartPtrTest, MakeRefAddsAReferenceForItsLifetime) {
    auto p = Base::Make();
    {
        auto self = p->Self();
        EXPECT_EQ(p->GetRetainCount(), 2u);
        EXPECT_TRUE(self == p);
    }
    EXPECT_EQ(p->GetRetainCount(), 1u);
    EXPECT_FALSE(ZRK::SmartPtr<Base>::make_ref(nullptr));
}

TEST_F(SmartPtrTest, CopyAndAssignmentKeepTheCountRight) {
    auto p = Base::Make();
    auto q = p;
    EXPECT_EQ(p->GetRetainCount(), 2u);

    auto& alias = p;
    p = alias; // self-assignment
    EXPECT_EQ(p->GetRetainCount(), 2u);
    p = q; // same object through another variable
    EXPECT_EQ(p->GetRetainCount(), 2u);

    auto r = Base::Make();
    // q gives up its reference to the first object and takes one to r's, so the counts go from 2
    // and 1 to 1 and 2.
    q = r;
    EXPECT_EQ(p->GetRetainCount(), 1u);
    EXPECT_EQ(r->GetRetainCount(), 2u);
    q = nullptr;
    EXPECT_EQ(r->GetRetainCount(), 1u);
    EXPECT_EQ(gLiving, 2);
}

TEST_F(SmartPtrTest, AssigningAnObjectKeptAliveOnlyByTheOldOne) {
    auto node = Base::Make();
    node->parent = Base::Make();
    // Releasing the old node first would also destroy its parent, the very object being assigned.
    node = node->parent; // the child dies, but only after the parent was retained
    EXPECT_EQ(gLiving, 1);
    EXPECT_EQ(node->GetRetainCount(), 1u);

    ZRK::SmartPtr<Derived> child = Derived::Make();
    child->parent = Derived::Make();
    child = child->parent; // the same through the converting assignment
    ASSERT_TRUE(child);
    EXPECT_EQ(child->GetRetainCount(), 1u);
    // The two are the surviving parents, now held by node and child.
    EXPECT_EQ(gLiving, 2);
}

TEST_F(SmartPtrTest, ConvertingCopiesAndCasts) {
    ZRK::SmartPtr<Derived> d = Derived::Make();
    ZRK::SmartPtr<Base> b = d; // upcast
    EXPECT_EQ(d->GetRetainCount(), 2u);

    ZRK::SmartPtr<Derived> back = b; // checked downcast that succeeds
    EXPECT_EQ(back.get(), d.get());
    EXPECT_EQ(d->GetRetainCount(), 3u);

    // The object is a Derived, and Other is only a sibling class, so the cast gives null and takes
    // no reference.
    ZRK::SmartPtr<Other> wrong = b; // failed downcast: null, source untouched
    EXPECT_FALSE(wrong);
    EXPECT_EQ(d->GetRetainCount(), 3u);

    auto viaCast = b.dynamic_cast_to<Derived>();
    EXPECT_EQ(viaCast.get(), d.get());
    EXPECT_EQ(d->GetRetainCount(), 4u);
    EXPECT_FALSE(b.dynamic_cast_to<Other>());
    EXPECT_EQ(d->GetRetainCount(), 4u);
    // Casting an empty pointer gives an empty pointer.
    EXPECT_FALSE(ZRK::SmartPtr<Base>().dynamic_cast_to<Derived>());
}

TEST_F(SmartPtrTest, ConvertingAssignment) {
    ZRK::SmartPtr<Base> b = Derived::Make();
    ZRK::SmartPtr<Derived> target = Derived::Make();
    EXPECT_EQ(gLiving, 2);

    // Of the two objects, the one target held loses its only reference and dies; the other is now
    // held by b and target.
    target = b; // succeeds: the old derived object is released
    EXPECT_EQ(gLiving, 1);
    EXPECT_EQ(b->GetRetainCount(), 2u);
    target = b; // already holds it: nothing changes
    EXPECT_EQ(b->GetRetainCount(), 2u);

    ZRK::SmartPtr<Other> other(new Other);
    ZRK::SmartPtr<Base> plain = Base::Make();
    other = plain; // failed cast releases the old object and leaves null
    EXPECT_FALSE(other);
    EXPECT_EQ(plain->GetRetainCount(), 1u);
    // What lives is the Derived shared by b and target, and plain's object; the Other is gone.
    EXPECT_EQ(gLiving, 2);
}

TEST_F(SmartPtrTest, EqualityComparesPointers) {
    ZRK::SmartPtr<Base> n1, n2;
    auto a = Base::Make();
    auto b = Base::Make();
    EXPECT_TRUE(n1 == n2);
    EXPECT_FALSE(n1 == a);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == ZRK::SmartPtr<Base>::make_ref(a.get()));
    ZRK::SmartPtr<Derived> d = Derived::Make();
    ZRK::SmartPtr<Base> asBase = d;
    // Pointers of different static types are equal when they hold the same object.
    EXPECT_TRUE(asBase == d);
    EXPECT_TRUE(d == asBase);
    EXPECT_FALSE(d == a);
    EXPECT_TRUE(d != a);
    EXPECT_TRUE(n1 == nullptr);
    EXPECT_TRUE(a != nullptr);
}

TEST_F(SmartPtrTest, MovesTransferTheReference) {
    auto a = Base::Make();
    Base* raw = a.get();
    ZRK::SmartPtr<Base> b(std::move(a));
    EXPECT_EQ(b.get(), raw);
    // The count stays at one: the reference changed hands and none was added.
    EXPECT_EQ(raw->GetRetainCount(), 1u);
    b.reset();
    // The object dies although a is still in scope, so the move left a without a reference.
    EXPECT_EQ(gLiving, 0);
    static_assert(sizeof(ZRK::SmartPtr<Base>) == sizeof(Base*));
}

// Eight threads each take and drop 10000 references. An update lost between threads would leave a
// count other than 1, or destroy the object early.
TEST(TSRetainable, CountsUnderLockAcrossThreadsAndDestroysOnce) {
    int living = 0;
    ZRK::SmartPtr<Shared> shared(new Shared(&living));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] { // each thread holds its own copy
            for (int i = 0; i < 10000; ++i) {
                ZRK::SmartPtr<Shared> copy = shared;
                copy.reset();
            }
        });
    // The count is read only after the join, when the copies held by the threads are gone.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared->GetRetainCount(), 1u);
    EXPECT_EQ(living, 1);
    shared.reset(); // deleting destructor runs outside the count lock
    EXPECT_EQ(living, 0);
}
