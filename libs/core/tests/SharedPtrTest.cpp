#include "core/SharedPtr.h"

#include "core/ObjectPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A block kind of the test's own (as a pool of another subsystem would make): counts the two
// lifetime operations and marks the object dead so that a revived handle would see it.
struct BlockEvents {
    std::atomic<int> destroyed{0};
    std::atomic<int> freed{0};
    std::atomic<int> strongWhileDestroyed{-1};  // strong count seen by DestroyObject
    std::function<void()> onDestroy;            // what the object's destructor does besides
};

class CountingBlock final : public kor::SharedControlBlock {
public:
    explicit CountingBlock(BlockEvents& events) : m_events(events) {}
    void DestroyObject() noexcept override
    {
        m_value.store(-1);
        m_events.strongWhileDestroyed.store(GetStrongCount());
        m_events.destroyed.fetch_add(1);
        if (m_events.onDestroy)
            m_events.onDestroy();
    }
    void FreeBlock() noexcept override
    {
        m_events.freed.fetch_add(1);
        delete this;
    }
    std::atomic<int> m_value{42};

private:
    BlockEvents& m_events;
};

kor::shared_ptr<std::atomic<int>> MakeCounted(BlockEvents& events)
{
    auto* block = new CountingBlock(events);
    return kor::shared_ptr<std::atomic<int>>::AdoptBlock(block, &block->m_value);
}

using Handle = kor::shared_ptr<std::atomic<int>>;
using Weak = kor::weak_ptr<std::atomic<int>>;

TEST(SharedPtrTest, EdgeCasesOfTheCountingRule)
{
    struct Case {
        const char* name;
        std::function<void(Handle&, Weak&)> steps;
        int destroyedAfter;
        int freedAfter;
        bool strongLeft;
    };
    const Case cases[] = {
        {"self-assignment keeps the object",
         [](Handle& s, Weak&) {
             Handle& alias = s;
             s = alias;
             EXPECT_EQ(s.UseCount(), 1);
         },
         0, 0, true},
        {"self move-assignment keeps the object",
         [](Handle& s, Weak&) {
             Handle& alias = s;
             s = std::move(alias);
             EXPECT_EQ(s.UseCount(), 1);
         },
         0, 0, true},
        {"weak self-assignment keeps the weak count",
         [](Handle& s, Weak& w) {
             w = s;
             Weak& alias = w;
             w = alias;
             EXPECT_EQ(s.GetControlBlock()->GetWeakCount(), 2);
         },
         0, 0, true},
        {"move leaves the source empty and changes no count",
         [](Handle& s, Weak&) {
             Handle moved(std::move(s));
             EXPECT_FALSE(s);
             EXPECT_EQ(s.GetControlBlock(), nullptr);
             EXPECT_EQ(moved.UseCount(), 1);
             EXPECT_EQ(moved.GetControlBlock()->GetWeakCount(), 1);
             s = std::move(moved);
         },
         0, 0, true},
        {"last strong release with a weak handle destroys but keeps the block",
         [](Handle& s, Weak& w) {
             w = s;
             s.Reset();
             EXPECT_EQ(w.GetControlBlock()->GetWeakCount(), 1);
             EXPECT_TRUE(w.Expired());
         },
         1, 0, false},
        {"lock after destruction gives an empty handle",
         [](Handle& s, Weak& w) {
             w = s;
             s = nullptr;
             EXPECT_FALSE(w.Lock());
             EXPECT_EQ(w.GetControlBlock()->GetStrongCount(), 0);
         },
         1, 0, false},
        {"last weak release after destruction frees the block",
         [](Handle& s, Weak& w) {
             w = s;
             s.Reset();
             w.Reset();
         },
         1, 1, false},
        {"lock while alive adds a strong reference",
         [](Handle& s, Weak& w) {
             w = s;
             Handle locked = w.Lock();
             EXPECT_EQ(locked.Get(), s.Get());
             EXPECT_EQ(s.UseCount(), 2);
         },
         0, 0, true},
        {"assigning a copy of itself through a second handle",
         [](Handle& s, Weak&) {
             Handle other = s;
             s = other;
             other = s;
             EXPECT_EQ(s.UseCount(), 2);
         },
         0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockEvents events;
        {
            Handle s = MakeCounted(events);
            Weak w;
            c.steps(s, w);
            EXPECT_EQ(events.destroyed.load(), c.destroyedAfter);
            EXPECT_EQ(events.freed.load(), c.freedAfter);
            EXPECT_EQ(static_cast<bool>(s), c.strongLeft);
            if (s) {
                EXPECT_EQ(s->load(), 42);
            }
        }
        EXPECT_EQ(events.destroyed.load(), 1);
        EXPECT_EQ(events.freed.load(), 1);
        // The object goes with no strong reference left, also when its only handle releases it.
        EXPECT_EQ(events.strongWhileDestroyed.load(), 0);
    }
}

TEST(SharedPtrTest, EmptyHandlesAreValidEverywhere)
{
    Handle empty;
    Handle copy = empty;
    Handle moved = std::move(copy);
    moved = empty;
    moved.Reset();
    Weak weak = empty;
    EXPECT_FALSE(weak.Lock());
    EXPECT_TRUE(weak.Expired());
    EXPECT_EQ(empty.UseCount(), 0);
    EXPECT_TRUE(empty == nullptr);
    EXPECT_FALSE(kor::shared_ptr<int>(static_cast<int*>(nullptr)));
}

// References taken out of handles (Disown) and given back several at once: the object goes with
// the last strong reference and the block with the last weak one, whether the counts given back are
// all that is left (the plain-store path) or other handles remain.
TEST(SharedPtrTest, DisownedReferencesGoBackTogether)
{
    BlockEvents events;
    Handle s = MakeCounted(events);
    kor::SharedControlBlock* block = s.GetControlBlock();
    Handle copies[3] = {s, s, s};
    for (Handle& copy : copies)
        EXPECT_EQ(copy.Disown(), block);
    EXPECT_FALSE(copies[0]);
    EXPECT_EQ(s.UseCount(), 4);
    block->ReleaseCount(2);
    EXPECT_EQ(s.UseCount(), 2);
    s.Reset();
    EXPECT_EQ(events.destroyed.load(), 0);
    block->ReleaseCount(1);
    EXPECT_EQ(events.destroyed.load(), 1);
    EXPECT_EQ(events.freed.load(), 1);
    EXPECT_EQ(events.strongWhileDestroyed.load(), 0);

    // Two strong references given back while a weak handle and two disowned weak ones remain.
    BlockEvents second;
    s = MakeCounted(second);
    block = s.GetControlBlock();
    Handle other = s;
    other.Disown();
    Weak w = s;
    Weak links[2] = {w, w};
    for (Weak& link : links)
        EXPECT_EQ(link.Disown(), block);
    EXPECT_TRUE(w.GetControlBlock() && !links[1].GetControlBlock());
    s.Disown();
    block->ReleaseCount(2);
    EXPECT_EQ(second.destroyed.load(), 1);
    EXPECT_EQ(second.strongWhileDestroyed.load(), 0);
    EXPECT_TRUE(w.Expired());
    EXPECT_FALSE(w.Lock());
    EXPECT_EQ(block->GetWeakCount(), 3);
    block->ReleaseWeakCount(2);
    EXPECT_EQ(second.freed.load(), 0);
    EXPECT_EQ(block->GetWeakCount(), 1);
    w.Reset();
    EXPECT_EQ(second.freed.load(), 1);

    // All weak references of a dead object given back at once.
    BlockEvents third;
    s = MakeCounted(third);
    block = s.GetControlBlock();
    Weak more[3] = {s, s, s};
    for (Weak& link : more)
        link.Disown();
    s.Reset();
    EXPECT_EQ(third.destroyed.load(), 1);
    block->ReleaseWeakCount(3);
    EXPECT_EQ(third.freed.load(), 1);
}

// Strong references given back by a holder that keeps the joint weak reference of a dead object
// when other weak references remain: the object goes with the last strong reference either way, and
// the block with the last weak one, now when nothing else refers to it.
TEST(SharedPtrTest, ReleaseKeepingWeakHandsOverTheJointReferenceOnlyWhileOthersRemain)
{
    struct Case {
        const char* name;
        int strongCopies;      // besides the handle given back, released before it
        int weakHandles;       // kept by the test until after the release
        bool dropWeakInDestroy;  // the object's destructor drops the weak handles
        bool kept;
    };
    const Case cases[] = {
        {"only references", 0, 0, false, false},
        {"two strong given back", 1, 0, false, false},
        {"a weak handle left", 0, 1, false, true},
        {"two weak handles left, two strong given back", 1, 2, false, true},
        {"weak handles dropped by the destructor", 1, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockEvents events;
        Handle s = MakeCounted(events);
        kor::SharedControlBlock* block = s.GetControlBlock();
        for (int i = 0; i < c.strongCopies; ++i)
            Handle(s).Disown();
        std::vector<Weak> weak(static_cast<std::size_t>(c.weakHandles), Weak(s));
        if (c.dropWeakInDestroy)
            events.onDestroy = [&weak] { weak.clear(); };
        s.Disown();
        EXPECT_EQ(block->ReleaseCountKeepingWeak(static_cast<std::uint32_t>(1 + c.strongCopies)), c.kept);
        EXPECT_EQ(events.destroyed.load(), 1);
        EXPECT_EQ(events.strongWhileDestroyed.load(), 0);
        if (!c.kept) {
            EXPECT_EQ(events.freed.load(), 1);
            continue;
        }
        EXPECT_EQ(events.freed.load(), 0);
        for (const Weak& handle : weak)
            EXPECT_TRUE(handle.Expired());
        EXPECT_EQ(block->GetWeakCount(), c.weakHandles + 1);
        // The kept reference with the handles' in one change, the plain-store path.
        for (Weak& handle : weak)
            EXPECT_EQ(handle.Disown(), block);
        block->ReleaseWeakCount(static_cast<std::uint32_t>(weak.size() + 1));
        EXPECT_EQ(events.freed.load(), 1);
    }

    // A kept reference given back before the last weak handle: the handle frees the block.
    BlockEvents events;
    Handle s = MakeCounted(events);
    kor::SharedControlBlock* block = s.GetControlBlock();
    Weak w = s;
    s.Disown();
    ASSERT_TRUE(block->ReleaseCountKeepingWeak(1));
    block->ReleaseWeak();
    EXPECT_EQ(events.freed.load(), 0);
    EXPECT_TRUE(w.Expired());
    w.Reset();
    EXPECT_EQ(events.freed.load(), 1);
}

// Random copies, moves, resets, weak copies and locks on four threads, all of one object: the
// object is destroyed once and its block freed once, and a lock never sees a destroyed object.
TEST(SharedPtrTest, ConcurrentHandleTrafficDestroysAndFreesOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    constexpr int kSteps = 3000;
    for (int round = 0; round < kRounds; ++round) {
        BlockEvents events;
        std::atomic<int> revived{0};
        {
            Handle origin = MakeCounted(events);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, seed = round * kThreads + t, strong = Handle(origin), weak = Weak(origin)]() mutable {
                    std::mt19937 random(static_cast<unsigned>(seed));
                    Handle strongs[4] = {std::move(strong)};
                    Weak weaks[4] = {std::move(weak)};
                    for (int step = 0; step < kSteps; ++step) {
                        int a = static_cast<int>(random() % 4), b = static_cast<int>(random() % 4);
                        switch (random() % 8) {
                        case 0: strongs[a] = strongs[b]; break;
                        case 1: strongs[a] = std::move(strongs[b]); break;
                        case 2: strongs[a].Reset(); break;
                        case 3: weaks[a] = strongs[b]; break;
                        case 4: weaks[a] = weaks[b]; break;
                        case 5: weaks[a].Reset(); break;
                        default:
                            if (Handle locked = weaks[a].Lock()) {
                                if (locked->load() != 42)
                                    revived.fetch_add(1);
                                strongs[b] = std::move(locked);
                            }
                            break;
                        }
                    }
                });
            }
            origin.Reset();
            for (std::thread& thread : threads)
                thread.join();
        }
        ASSERT_EQ(revived.load(), 0);
        ASSERT_EQ(events.destroyed.load(), 1);
        ASSERT_EQ(events.freed.load(), 1);
    }
}

// The last strong release and a lock racing on two threads: either the lock wins (and holds a
// live object) or it gets an empty handle.
TEST(SharedPtrTest, LockRacingTheLastReleaseNeverRevives)
{
    for (int round = 0; round < 300; ++round) {
        BlockEvents events;
        Handle strong = MakeCounted(events);
        Weak weak = strong;
        std::atomic<bool> go{false};
        bool sawDeadObject = false;
        std::thread locker([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < 50; ++i)
                if (Handle locked = weak.Lock())
                    sawDeadObject |= locked->load() != 42;
        });
        go.store(true);
        strong.Reset();
        locker.join();
        EXPECT_FALSE(sawDeadObject);
        EXPECT_FALSE(weak.Lock());
        weak.Reset();
        ASSERT_EQ(events.destroyed.load(), 1);
        ASSERT_EQ(events.freed.load(), 1);
    }
}

// References given back together on one thread while another drops its handle and a third locks
// and drops weak handles: destroyed once, freed once, never revived.
TEST(SharedPtrTest, ReleasingSeveralAtOnceRacingOtherHandles)
{
    for (int round = 0; round < 300; ++round) {
        BlockEvents events;
        Handle strong = MakeCounted(events);
        kor::SharedControlBlock* block = strong.GetControlBlock();
        Handle extra = strong;
        extra.Disown();
        Handle other = strong;
        Weak weak = strong;
        Weak link = strong;
        link.Disown();
        std::atomic<int> go{0};
        auto startTogether = [&go] {  // the three threads start their steps at once
            go.fetch_add(1);
            while (go.load() < 3) {
            }
        };
        bool sawDeadObject = false;
        std::thread dropper([&] {
            startTogether();
            other.Reset();
        });
        std::thread locker([&] {
            startTogether();
            for (int i = 0; i < 20; ++i)
                if (Handle locked = weak.Lock())
                    sawDeadObject |= locked->load() != 42;
            weak.Reset();
        });
        startTogether();
        strong.Disown();
        block->ReleaseCount(2);
        block->ReleaseWeakCount(1);
        dropper.join();
        locker.join();
        EXPECT_FALSE(sawDeadObject);
        ASSERT_EQ(events.destroyed.load(), 1);
        ASSERT_EQ(events.freed.load(), 1);
    }
}

struct Tracked : kor::EnableSharedFromThis<Tracked> {
    explicit Tracked(int v) : value(v) { ++live; }
    ~Tracked() { --live; }
    int value;
    static inline int live = 0;
};

}  // namespace

KOR_OBJECT_POOL_TRAITS(Tracked, 4, true);

namespace {

// Every kind of block: the object is destroyed by the last strong release, the self reference
// works while a strong handle exists, and the memory goes back (the leak checker sees the rest).
TEST(SharedPtrTest, EveryKindManagesLifetimeAndSelfReference)
{
    kor::ObjectPool<Tracked> pool(4);
    struct Kind {
        const char* name;
        std::function<kor::shared_ptr<Tracked>()> make;
    };
    const Kind kinds[] = {
        {"inline", [] { return kor::MakeShared<Tracked>(7); }},
        {"pooled inline", [] { return kor::MakeSharedPooled<Tracked>(7); }},
        {"typed object pool", [&pool] { return pool.Create(7); }},
        {"owning pointer", [] { return kor::shared_ptr<Tracked>(new Tracked(7)); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        kor::weak_ptr<Tracked> watcher;
        {
            kor::shared_ptr<Tracked> handle = kind.make();
            ASSERT_TRUE(handle);
            EXPECT_EQ(handle->value, 7);
            EXPECT_EQ(Tracked::live, 1);
            EXPECT_EQ(handle.UseCount(), 1);
            // One weak reference for the strong handles, one for the self reference.
            EXPECT_EQ(handle.GetControlBlock()->GetWeakCount(), 2);
            kor::shared_ptr<Tracked> self = handle->SharedFromThis();
            EXPECT_EQ(self.Get(), handle.Get());
            EXPECT_EQ(self.GetControlBlock(), handle.GetControlBlock());
            EXPECT_EQ(handle.UseCount(), 2);
            watcher = handle->WeakFromThis();
        }
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_FALSE(watcher.Lock());
    }
    std::lock_guard lock(pool.GetMutex());
    EXPECT_EQ(pool.GetBlock(0).live, 0u);
}

struct First {
    int first = 1;
};
struct Second {
    int second = 2;
};
// No virtual destructor: the block still destroys the type it was made with.
struct Both : First, Second {
    ~Both() { ++destroyed; }
    static inline int destroyed = 0;
};

TEST(SharedPtrTest, ConvertingCopiesKeepOneBlockAndAdjustThePointer)
{
    Both::destroyed = 0;
    {
        kor::shared_ptr<Both> both = kor::MakeShared<Both>();
        kor::shared_ptr<Second> second = both;
        EXPECT_EQ(second.Get(), static_cast<Second*>(both.Get()));
        EXPECT_EQ(second->second, 2);
        EXPECT_EQ(both.UseCount(), 2);

        kor::weak_ptr<Second> weakSecond = both;
        EXPECT_EQ(weakSecond.Lock().Get(), second.Get());

        kor::shared_ptr<First> first(std::move(both));
        EXPECT_FALSE(both);
        EXPECT_EQ(first.UseCount(), 2);

        kor::shared_ptr<int> member(second, &second->second);
        EXPECT_EQ(*member, 2);
        EXPECT_EQ(first.UseCount(), 3);
        first.Reset();
        second.Reset();
        EXPECT_EQ(Both::destroyed, 0);
    }
    EXPECT_EQ(Both::destroyed, 1);
}

struct Node : kor::EnableSharedFromThis<Node> {
    virtual ~Node() = default;
};
struct Leaf : Node {
    int payload = 5;
};

TEST(SharedPtrTest, SelfReferenceOfADerivedObject)
{
    kor::shared_ptr<Leaf> leaf = kor::MakeShared<Leaf>();
    kor::shared_ptr<Node> self = leaf->SharedFromThis();
    EXPECT_EQ(self.Get(), static_cast<Node*>(leaf.Get()));
    EXPECT_EQ(leaf.UseCount(), 2);

    // A copy of the object is a different object: it has no self reference of its own.
    Leaf copy = *leaf;
    EXPECT_FALSE(copy.SharedFromThis());
}

struct alignas(64) Wide {
    unsigned char bytes[64];
};

struct Thrower {
    Thrower() { throw std::runtime_error("no"); }
};

TEST(SharedPtrTest, AlignmentAndThrowingConstructors)
{
    auto wide = kor::MakeShared<Wide>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.Get()) % 64, 0u);
    auto widePooled = kor::MakeSharedPooled<Wide>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(widePooled.Get()) % 64, 0u);

    // The allocation goes back when the constructor throws (the leak checker sees the rest).
    EXPECT_THROW(kor::MakeShared<Thrower>(), std::runtime_error);
    EXPECT_THROW(kor::MakeSharedPooled<Thrower>(), std::runtime_error);
}

}  // namespace
