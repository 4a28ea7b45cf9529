#include "core/ObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Item {
    explicit Item(int v = 0) : value(v) { ++live; }
    ~Item()
    {
        --live;
        ++destroyed;
    }
    int value;
    kor::shared_ptr<Item> next;  // lets one object's destructor release another of its pool
    static inline int live = 0;
    static inline int destroyed = 0;
};

struct Plain {
    explicit Plain(int v) : value(v) {}
    ~Plain() { ++destroyed; }
    int value;
    static inline int destroyed = 0;
};

struct Shared {
    int value = 0;
};

struct Cached {
    int value = 0;
};

struct Refilled {
    int value = 0;
};

struct Batched {
    explicit Batched(int v = 0) : value(v) {}
    int value;
};

struct Returned {
    int value = 0;
};

// A visited object: its mark is set while it lives, so a visit that reached a destroyed or
// half-built object would see it clear.
struct Walked {
    static constexpr std::uint32_t kAlive = 0x600DF00Du;
    explicit Walked(int v = 0) : value(v) { mark.store(kAlive); }
    ~Walked() { mark.store(0); }
    int value;
    std::atomic<std::uint32_t> mark{0};
    std::atomic<bool> seen{false};
};

// Several cache lines big.
struct SeveralLines {
    explicit SeveralLines(int v) : value(v) {}
    int value;
    unsigned char bytes[300] = {};
};

struct Outliving {
    explicit Outliving(int v) : value(v) {}
    ~Outliving() { ++destroyed; }
    int value;
    static inline int destroyed = 0;
};

}  // namespace

KOR_OBJECT_POOL_TRAITS(Item, 4, true);
KOR_OBJECT_POOL_TRAITS(Plain, 4, false);
KOR_OBJECT_POOL_TRAITS(Shared, 8, true);
KOR_OBJECT_POOL_TRAITS(Outliving, 4, true);
KOR_OBJECT_POOL_TRAITS(SeveralLines, 2, true);
KOR_OBJECT_POOL_TRAITS(Cached, 8, true);
KOR_OBJECT_POOL_TRAITS(Refilled, 40, true);
KOR_OBJECT_POOL_TRAITS(Batched, 4, true);
KOR_OBJECT_POOL_TRAITS(Returned, 16, true);
KOR_WALKABLE_OBJECT_POOL_TRAITS(Walked, 4);

namespace {

using ItemPool = kor::ObjectPool<Item>;

// One field of each block, under the pool's mutex (the calling thread's cached slots go back first).
template <class Pool>
std::vector<std::uint64_t> PerBlock(Pool& pool, std::uint64_t kor::ObjectPoolBase::Block::*field)
{
    std::lock_guard lock(pool.GetMutex());
    std::vector<std::uint64_t> values;
    for (std::size_t i = 0; i < pool.GetBlockCount(); ++i)
        values.push_back(pool.GetBlock(i).*field);
    return values;
}

std::vector<std::uint64_t> Capacities(ItemPool& pool) { return PerBlock(pool, &kor::ObjectPoolBase::Block::capacity); }

template <class Pool>
std::uint64_t Live(Pool& pool, std::size_t block)
{
    std::lock_guard lock(pool.GetMutex());
    return pool.GetBlock(block).live;
}

// The live slots of each block, and of all blocks together.
template <class Pool>
std::vector<std::uint64_t> LivePerBlock(Pool& pool)
{
    return PerBlock(pool, &kor::ObjectPoolBase::Block::live);
}

template <class Pool>
std::uint64_t LiveSlots(Pool& pool)
{
    std::uint64_t total = 0;
    for (const std::uint64_t live : LivePerBlock(pool))
        total += live;
    return total;
}

// The free slots of each block in the order they are handed out, under the pool's mutex. A
// process-wide pool is made once per process: when a test runs again in it (--gtest_repeat), its
// blocks are there already, their free slots in the order the earlier run's returns left them.
template <class Pool>
std::vector<std::vector<std::uint64_t>> FreeOrderPerBlock(Pool& pool)
{
    std::lock_guard lock(pool.GetMutex());
    std::vector<std::vector<std::uint64_t>> orders;
    for (std::size_t i = 0; i < pool.GetBlockCount(); ++i) {
        const kor::ObjectPoolBase::Block& block = pool.GetBlock(i);
        orders.emplace_back(block.order + block.live, block.order + block.capacity);
    }
    return orders;
}

// Gives reference, a new pool of the same first-block capacity without thread caches, the blocks
// of a pool whose slots are all free, with the same free order: it takes as many slots as those
// blocks hold (growing as the pool grew) and returns each block's slots last handed out first,
// since the slot returned last is the next one handed out.
template <class Pool>
void CopyFreeOrder(Pool& pool, Pool& reference)
{
    const std::vector<std::vector<std::uint64_t>> orders = FreeOrderPerBlock(pool);
    std::size_t total = 0;
    for (const std::vector<std::uint64_t>& order : orders)
        total += order.size();
    for (std::size_t i = 0; i < total; ++i)
        kor::util::PoolAllocateLocked(reference);
    std::vector<std::byte*> storage;
    {
        std::lock_guard lock(reference.GetMutex());
        // Blocks that differ are left full, for the caller's comparison to show.
        for (std::size_t b = 0; b < reference.GetBlockCount() && b < orders.size() &&
                                reference.GetBlock(b).capacity == orders[b].size();
             ++b)
            storage.push_back(reference.GetBlock(b).storage);
    }
    for (std::size_t b = 0; b < storage.size(); ++b) {
        for (auto slot = orders[b].rbegin(); slot != orders[b].rend(); ++slot)
            reference.FreeLocked(storage[b] + *slot * reference.GetSlotSize());
    }
}

// Keeps a handle's references without ever releasing them, as a handle still held somewhere
// when the pool is torn down.
class Abandoned {
public:
    template <class H>
    void Keep(H handle)
    {
        static_assert(sizeof(H) <= sizeof(Storage));
        m_storage.emplace_back();
        ::new (m_storage.back().bytes) H(std::move(handle));
    }

private:
    struct Storage {
        alignas(void*) unsigned char bytes[2 * sizeof(void*)];
    };
    std::vector<Storage> m_storage;
};

TEST(ObjectPoolTest, GrowsByDoublingTheTotal)
{
    ItemPool pool(4);
    EXPECT_EQ(Capacities(pool), (std::vector<std::uint64_t>{4}));
    std::vector<kor::shared_ptr<Item>> items;
    const struct {
        int count;
        std::vector<std::uint64_t> capacities;
    } steps[] = {
        {4, {4}}, {5, {4, 4}}, {8, {4, 4}}, {9, {4, 4, 8}}, {16, {4, 4, 8}}, {17, {4, 4, 8, 16}},
    };
    for (const auto& step : steps) {
        while (static_cast<int>(items.size()) < step.count)
            items.push_back(pool.Create(static_cast<int>(items.size())));
        SCOPED_TRACE(step.count);
        EXPECT_EQ(Capacities(pool), step.capacities);
    }
    // Slots of a fresh block come in index order, right behind the previous slot.
    EXPECT_EQ(reinterpret_cast<std::byte*>(items[1].GetControlBlock()) -
                  reinterpret_cast<std::byte*>(items[0].GetControlBlock()),
              static_cast<std::ptrdiff_t>(pool.GetSlotSize()));
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(items[i]->value, i);
}

TEST(ObjectPoolTest, SlotsOfLargeObjectsStartOnCacheLinesAndComeBackByOffset)
{
    kor::ObjectPool<SeveralLines> pool(2);
    EXPECT_EQ(pool.GetSlotSize() % 64, 0u);
    std::vector<kor::shared_ptr<SeveralLines>> items;
    for (int i = 0; i < 7; ++i)  // three blocks
        items.push_back(pool.Create(i));
    // Returned slots are found again by their offsets in their blocks and handed out again.
    for (int i : {1, 4, 6})
        items[static_cast<std::size_t>(i)].Reset();
    for (int i : {6, 4, 1})
        items[static_cast<std::size_t>(i)] = pool.Create(10 + i);
    EXPECT_EQ(PerBlock(pool, &kor::ObjectPoolBase::Block::capacity), (std::vector<std::uint64_t>{2, 2, 4}));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(items[i].GetControlBlock()) % 64, 0u);
        EXPECT_EQ(items[i]->value, i == 1 || i == 4 || i == 6 ? 10 + static_cast<int>(i) : static_cast<int>(i));
    }
}

TEST(ObjectPoolTest, ReusesTheLastFreedSlotAndPrefersEarlierBlocks)
{
    ItemPool pool(4);
    std::vector<kor::shared_ptr<Item>> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(pool.Create(i));
    ASSERT_EQ(Capacities(pool).size(), 2u);

    // The second block has free slots, but a freed slot of the first block comes first.
    void* slot = items[1].GetControlBlock();
    items[1].Reset();
    items[1] = pool.Create(10);
    EXPECT_EQ(items[1].GetControlBlock(), slot);

    // Two slots freed a then b come back b then a.
    void* a = items[0].GetControlBlock();
    void* b = items[2].GetControlBlock();
    items[0].Reset();
    items[2].Reset();
    kor::shared_ptr<Item> first = pool.Create(11);
    kor::shared_ptr<Item> second = pool.Create(12);
    EXPECT_EQ(first.GetControlBlock(), b);
    EXPECT_EQ(second.GetControlBlock(), a);

    // With no earlier room, the freed slot of a later block is the next one handed out.
    void* later = items[4].GetControlBlock();
    items[4].Reset();
    EXPECT_EQ(pool.Create(13).GetControlBlock(), later);
}

TEST(ObjectPoolTest, WeakHandleHoldsTheSlotAfterTheObjectIsGone)
{
    ItemPool pool(4);
    kor::shared_ptr<Item> item = pool.Create(1);
    kor::weak_ptr<Item> weak = item;
    void* slot = item.GetControlBlock();
    Item::destroyed = 0;
    item.Reset();
    EXPECT_EQ(Item::destroyed, 1);
    EXPECT_EQ(Live(pool, 0), 1u);
    kor::shared_ptr<Item> other = pool.Create(2);
    EXPECT_NE(other.GetControlBlock(), slot);
    weak.Reset();
    EXPECT_EQ(Live(pool, 0), 1u);
    EXPECT_EQ(pool.Create(3).GetControlBlock(), slot);
}

TEST(ObjectPoolTest, FreeingTheOnlyLiveObjectKeepsTheStorage)
{
    kor::ObjectPool<Plain> pool(4);
    void* slot = kor::util::PoolAllocateLocked(pool);
    ::new (slot) Plain(3);
    const std::byte* storage;
    {
        std::lock_guard lock(pool.GetMutex());
        storage = pool.GetBlock(0).storage;
        EXPECT_EQ(pool.GetBlock(0).live, 1u);
    }
    static_cast<Plain*>(slot)->~Plain();
    pool.FreeLocked(slot);
    std::lock_guard lock(pool.GetMutex());
    EXPECT_EQ(pool.GetBlock(0).live, 0u);
    EXPECT_EQ(pool.GetBlock(0).storage, storage);
    // An address outside every block is ignored.
    int outside = 0;
    pool.Free(&outside);
    EXPECT_EQ(pool.GetBlock(0).live, 0u);
}

TEST(ObjectPoolTest, DestroyRunsEveryLiveDestructorOnce)
{
    Item::live = 0;
    Item::destroyed = 0;
    Abandoned abandoned;
    {
        ItemPool pool(4);
        // Live and held at teardown.
        for (int i = 0; i < 6; ++i)
            abandoned.Keep(pool.Create(i));
        // Destroyed already, slot held by a weak handle.
        kor::shared_ptr<Item> gone = pool.Create(100);
        abandoned.Keep(kor::weak_ptr<Item>(gone));
        gone.Reset();
        // Held only by another object: released from inside a destructor during the teardown.
        kor::shared_ptr<Item> holder = pool.Create(200);
        holder->next = pool.Create(201);
        abandoned.Keep(std::move(holder));
        ASSERT_EQ(Item::live, 8);
        ASSERT_EQ(Item::destroyed, 1);
        pool.Destroy();
        EXPECT_EQ(Item::live, 0);
        EXPECT_EQ(Item::destroyed, 9);
        std::lock_guard lock(pool.GetMutex());
        EXPECT_EQ(pool.GetBlockCount(), 0u);
    }

    Plain::destroyed = 0;
    {
        kor::ObjectPool<Plain> plain(4);
        for (int i = 0; i < 5; ++i)
            ::new (kor::util::PoolAllocateLocked(plain)) Plain(i);
    }
    EXPECT_EQ(Plain::destroyed, 5);
}

TEST(ObjectPoolDeathTest, ReturningASlotTwiceIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            kor::ObjectPool<Plain> pool(4);
            void* slot = kor::util::PoolAllocateLocked(pool);
            kor::util::PoolAllocateLocked(pool);
            pool.FreeLocked(slot);
            pool.FreeLocked(slot);
        },
        "is not a live slot");
    EXPECT_DEATH(
        {
            kor::ObjectPool<Plain> pool(4);
            auto* slot = static_cast<std::byte*>(kor::util::PoolAllocateLocked(pool));
            pool.FreeLocked(slot + 1);
        },
        "is not a live slot");
}

// A static made before the pool's first use: its destructor runs after every exit handler
// registered later, so it still holds its handle when the process-wide pool's own end would come.
struct LateHolder {
    kor::shared_ptr<Outliving> item;
    ~LateHolder()
    {
        const int value = item->value;
        item.Reset();
        std::fprintf(stderr, "used %d, destroyed %d\n", value, Outliving::destroyed);
    }
};

TEST(ObjectPoolDeathTest, AnObjectOutlivingTheExitHandlersIsUsedAndReleasedAfterThem)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static LateHolder holder;
            holder.item = kor::ObjectPool<Outliving>::MakeShared(7);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "used 7, destroyed 1");
}

// The process-wide pool serves several threads at once; objects made on one thread are released
// on another.
TEST(ObjectPoolTest, ProcessWidePoolAcrossThreads)
{
    auto& pool = kor::ObjectPool<Shared>::GetBlockList();
    EXPECT_EQ(&pool, &kor::ObjectPool<Shared>::GetBlockList());
    constexpr int kThreads = 4;
    constexpr int kPerThread = 300;
    std::vector<std::vector<kor::shared_ptr<Shared>>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto item = kor::ObjectPool<Shared>::MakeShared();
                item->value = t * kPerThread + i;
                if (i % 3 == 0)
                    item.Reset();  // released on the making thread
                else
                    made[t].push_back(std::move(item));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int> values;
    for (auto& list : made)
        for (auto& item : list)
            values.push_back(item->value);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end());
    made.clear();
    std::lock_guard lock(pool.GetMutex());
    for (std::size_t i = 0; i < pool.GetBlockCount(); ++i)
        EXPECT_EQ(pool.GetBlock(i).live, 0u);
}

// A thread takes back the slots it returned, last first, without the blocks seeing them; they go back
// to the blocks when the thread ends, also those of objects made on another thread.
// Slots handed out in bulk: the thread's returned ones first (last returned first), then fresh ones
// from the blocks, which grow as for single objects; each slot takes one object, and the slots left
// unused go back.
TEST(ObjectPoolTest, SlotsHandedOutInBulkTakeTheThreadsReturnedOnesFirst)
{
    using BatchedPool = kor::ObjectPool<Batched>;
    auto& pool = BatchedPool::GetBlockList();
    std::vector<kor::shared_ptr<Batched>> earlier;
    for (int i = 0; i < 3; ++i)
        earlier.push_back(BatchedPool::MakeShared(i));
    std::vector<const void*> returned;
    for (auto& handle : earlier)
        returned.push_back(handle.GetControlBlock());
    earlier.clear();  // into this thread's cache (inspecting the blocks would empty it)

    void* slots[7] = {};
    ASSERT_EQ(pool.TakeSlots(slots, 7), 7u);
    EXPECT_EQ(slots[0], returned[2]);
    EXPECT_EQ(slots[1], returned[1]);
    EXPECT_EQ(slots[2], returned[0]);
    EXPECT_EQ(std::set<void*>(std::begin(slots), std::end(slots)).size(), 7u);
    EXPECT_EQ(LiveSlots(pool), 7u);
    {
        std::lock_guard lock(pool.GetMutex());
        EXPECT_EQ(pool.GetBlockCount(), 2u) << "4 + 4 slots";
    }
    std::vector<kor::shared_ptr<Batched>> made;
    for (int i = 0; i < 5; ++i)
        made.push_back(pool.CreateInSlot(slots[i], 10 + i));
    EXPECT_EQ(made[4].GetControlBlock(), slots[4]);
    EXPECT_EQ(made[4]->value, 14);
    pool.ReturnSlot(slots[5]);
    pool.ReturnSlot(slots[6]);
    made.clear();
    std::vector<kor::shared_ptr<Batched>> again;
    for (int i = 0; i < 7; ++i)
        again.push_back(BatchedPool::MakeShared(i));
    EXPECT_EQ(LiveSlots(pool), 7u) << "every slot came back and was taken again";
}

// A thread's full cache sends half its slots back to the blocks in one go; the blocks must end as
// the same returns one by one would leave them (the slot returned last is handed out first), also
// when the slots of one go lie in different blocks. The reference is a pool without thread caches
// given the same returns in the order the cache passes them on; it starts from the process-wide
// pool's blocks and free order (one block in identity order in a new process).
TEST(ObjectPoolTest, SlotsReturnedInBulkLeaveTheBlocksAsReturnsOneByOne)
{
    using ReturnedPool = kor::ObjectPool<Returned>;
    auto& cached = ReturnedPool::GetBlockList();
    ReturnedPool single(16);
    ASSERT_EQ(LiveSlots(cached), 0u);
    CopyFreeOrder(cached, single);
    ASSERT_EQ(FreeOrderPerBlock(single), FreeOrderPerBlock(cached));
    constexpr std::size_t kObjects = 400;  // blocks of 16, 16, 32, 64, 128 and 256 slots
    // Taken in bulk, the slots come in the blocks' order with none left over in the cache.
    std::vector<void*> cachedSlots(kObjects);
    ASSERT_EQ(cached.TakeSlots(cachedSlots.data(), kObjects), kObjects);
    std::vector<kor::shared_ptr<Returned>> made;
    std::vector<void*> singleSlots;
    for (std::size_t i = 0; i < kObjects; ++i) {
        made.push_back(cached.CreateInSlot(cachedSlots[i]));
        singleSlots.push_back(kor::util::PoolAllocateLocked(single));
    }
    // The same slot indexes on both sides.
    const auto indexOf = [](auto& pool, const void* slot) {
        std::lock_guard lock(pool.GetMutex());
        std::uint64_t before = 0;
        for (std::size_t b = 0; b < pool.GetBlockCount(); ++b) {
            const kor::ObjectPoolBase::Block& block = pool.GetBlock(b);
            const auto* p = static_cast<const std::byte*>(slot);
            if (p >= block.storage && p < block.storage + block.capacity * pool.GetSlotSize())
                return before + static_cast<std::uint64_t>(p - block.storage) / pool.GetSlotSize();
            before += block.capacity;
        }
        return ~std::uint64_t{0};
    };
    std::vector<std::size_t> releaseOrder(kObjects);
    for (std::size_t i = 0; i < kObjects; ++i) {
        releaseOrder[i] = i;
        ASSERT_EQ(indexOf(cached, made[i].GetControlBlock()), indexOf(single, singleSlots[i])) << i;
    }
    std::mt19937 random(76);
    std::shuffle(releaseOrder.begin(), releaseOrder.end(), random);

    constexpr std::size_t kCapacity = kor::ObjectPoolBase::ThreadSlotCache::kCapacity;
    std::vector<void*> passedOn;  // the reference's copy of the thread's cache
    for (std::size_t i : releaseOrder) {
        made[i].Reset();
        if (passedOn.size() == kCapacity) {
            for (std::size_t n = 0; n < kCapacity / 2; ++n) {
                single.FreeLocked(passedOn.back());
                passedOn.pop_back();
            }
        }
        passedOn.push_back(singleSlots[i]);
    }
    // Inspection sends the rest back one by one, last first, on both sides.
    for (; !passedOn.empty(); passedOn.pop_back())
        single.FreeLocked(passedOn.back());

    std::lock_guard cachedLock(cached.GetMutex());
    std::lock_guard singleLock(single.GetMutex());
    ASSERT_EQ(cached.GetBlockCount(), single.GetBlockCount());
    for (std::size_t b = 0; b < cached.GetBlockCount(); ++b) {
        SCOPED_TRACE(b);
        const kor::ObjectPoolBase::Block& ours = cached.GetBlock(b);
        const kor::ObjectPoolBase::Block& reference = single.GetBlock(b);
        ASSERT_EQ(ours.capacity, reference.capacity);
        EXPECT_EQ(ours.live, 0u);
        EXPECT_TRUE(std::equal(ours.order, ours.order + ours.capacity, reference.order));
    }
}

TEST(ObjectPoolTest, ThreadReturnedSlotsGoBackToTheBlocksWhenTheThreadEnds)
{
    using CachedPool = kor::ObjectPool<Cached>;
    auto& pool = CachedPool::GetBlockList();
    std::vector<kor::shared_ptr<Cached>> fromMain;
    for (int i = 0; i < 10; ++i)
        fromMain.push_back(CachedPool::MakeShared());
    ASSERT_EQ(LiveSlots(pool), 10u);

    std::latch released(1);
    std::latch inspected(1);
    std::uint64_t parked = 0;
    bool reusedLast = false;
    std::thread worker([&] {
        std::vector<kor::shared_ptr<Cached>> own;
        for (int i = 0; i < 200; ++i)
            own.push_back(CachedPool::MakeShared());
        own.clear();
        const void* last = fromMain.back().GetControlBlock();
        fromMain.clear();  // made on the main thread, returned here
        released.count_down();
        inspected.wait();
        reusedLast = CachedPool::MakeShared().GetControlBlock() == last;
    });
    released.wait();
    parked = LiveSlots(pool);
    inspected.count_down();
    worker.join();
    // Some of the 210 slots wait in the worker's cache (at most its capacity), none were lost.
    EXPECT_GT(parked, 0u);
    EXPECT_LE(parked, kor::ObjectPoolBase::ThreadSlotCache::kCapacity);
    EXPECT_TRUE(reusedLast);
    EXPECT_EQ(LiveSlots(pool), 0u);
}

// A thread whose cache is empty takes, with the slot it asked for, half a cache of the blocks' free
// slots under the same lock; it hands them out in the blocks' own order, takes no more than the blocks
// hold free (the pool does not grow for them), and they go back when the thread ends.
TEST(ObjectPoolTest, AnEmptyThreadCacheIsRefilledFromTheFreeSlotsOfTheBlocks)
{
    using RefilledPool = kor::ObjectPool<Refilled>;
    auto& pool = RefilledPool::GetBlockList();
    constexpr std::uint64_t kHalf = kor::ObjectPoolBase::ThreadSlotCache::kCapacity / 2;
    // The block's own order: identity in a new process, else as an earlier run's returns left it.
    ASSERT_EQ(LivePerBlock(pool), std::vector<std::uint64_t>{0});
    const std::vector<std::uint64_t> order = FreeOrderPerBlock(pool)[0];
    std::latch firstMade(1), firstSeen(1), secondMade(1), secondSeen(1);
    std::vector<std::ptrdiff_t> steps;
    std::thread worker([&] {
        std::vector<kor::shared_ptr<Refilled>> made;
        made.push_back(RefilledPool::MakeShared());
        firstMade.count_down();
        firstSeen.wait();
        for (std::uint64_t i = 0; i < kHalf; ++i)
            made.push_back(RefilledPool::MakeShared());
        for (std::size_t i = 1; i < made.size(); ++i)
            steps.push_back(reinterpret_cast<const std::byte*>(made[i].GetControlBlock()) -
                            reinterpret_cast<const std::byte*>(made[0].GetControlBlock()));
        made.push_back(RefilledPool::MakeShared());  // the cache is empty again
        secondMade.count_down();
        secondSeen.wait();
    });
    firstMade.wait();
    const std::vector<std::uint64_t> afterFirst = LivePerBlock(pool);
    firstSeen.count_down();
    secondMade.wait();
    const std::vector<std::uint64_t> afterSecond = LivePerBlock(pool);
    secondSeen.count_down();
    worker.join();

    EXPECT_EQ(afterFirst, std::vector<std::uint64_t>{1 + kHalf});
    // The 40-slot block had 40 - 33 slots left for the second refill; no block was added.
    EXPECT_EQ(afterSecond, std::vector<std::uint64_t>{40});
    ASSERT_EQ(steps.size(), kHalf);
    const auto slotBytes = static_cast<std::ptrdiff_t>(RefilledPool::SlotBytes());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i], (static_cast<std::ptrdiff_t>(order[i + 1]) - static_cast<std::ptrdiff_t>(order[0])) *
                                slotBytes)
            << i;
    }
    EXPECT_EQ(LivePerBlock(pool), std::vector<std::uint64_t>{0});
}

// A visit sees every object with a strong handle, once, and holds it while it runs; objects kept only
// by weak handles are skipped; the visit may release the last handle of what it visits.
TEST(ObjectPoolTest, VisitSeesEveryObjectWithAStrongHandleAndSkipsWeakOnes)
{
    using WalkedPool = kor::ObjectPool<Walked>;
    WalkedPool pool(4);
    std::vector<kor::shared_ptr<Walked>> held;
    for (int i = 0; i < 6; ++i)  // two blocks
        held.push_back(pool.Create(i));
    kor::weak_ptr<Walked> weakOnly = held[2];
    kor::shared_ptr<Walked> copy = held[4];
    held[2].Reset();
    ASSERT_FALSE(weakOnly.Lock());

    std::multiset<int> visited;
    pool.ForEachLive([&](kor::shared_ptr<Walked>& object) {
        EXPECT_EQ(object->mark.load(), Walked::kAlive);
        visited.insert(object->value);
        if (object->value == 5)
            held[5].Reset();  // the visit's handle keeps it until the visit is done with it
    });
    EXPECT_EQ(visited, (std::multiset<int>{0, 1, 3, 4, 5}));

    // The pool's own weak reference goes with the object: released handles give their slots back,
    // a weak handle keeps its slot until it goes.
    held.clear();
    copy.Reset();
    EXPECT_EQ(Live(pool, 0) + Live(pool, 1), 1u);
    weakOnly.Reset();
    EXPECT_EQ(Live(pool, 0) + Live(pool, 1), 0u);
    visited.clear();
    pool.ForEachLive([&](kor::shared_ptr<Walked>& object) { visited.insert(object->value); });
    EXPECT_TRUE(visited.empty());
}

// Threads make and release objects (many with a single handle) while the main thread visits the
// process-wide pool: a visit never reaches an object being built or destroyed, and every slot comes back.
// The threads go on until several visits saw their objects, so that visits race them however the
// threads are scheduled (on a loaded machine they could otherwise be done before the first visit).
TEST(ObjectPoolTest, VisitsRaceNeitherMakingNorReleasing)
{
    using WalkedPool = kor::ObjectPool<Walked>;
    auto& pool = WalkedPool::GetBlockList();
    constexpr int kThreads = 4;
    constexpr int kRacingVisits = 20;
    std::atomic<int> finished{0};
    std::atomic<int> racingVisits{0};  // visits that saw objects
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&finished, &racingVisits, t] {
            std::vector<kor::shared_ptr<Walked>> kept;
            for (int i = 0; i < 20000 || racingVisits.load() < kRacingVisits; ++i) {
                kor::shared_ptr<Walked> made = WalkedPool::MakeShared(t * 100000 + i);
                if (i % 4 == 0) {
                    kept.push_back(std::move(made));
                    if (kept.size() > 16)
                        kept.erase(kept.begin());
                }
                // the others go with their only handle
            }
            finished.fetch_add(1);
        });
    }
    int visits = 0;
    bool intact = true;
    while (finished.load() < kThreads) {
        const int before = visits;
        pool.ForEachLive([&](kor::shared_ptr<Walked>& object) {
            intact = intact && object->mark.load() == Walked::kAlive;
            object->seen.store(true);
            ++visits;
        });
        if (visits != before)
            racingVisits.fetch_add(1);
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(intact);
    EXPECT_GT(visits, 0);
    std::lock_guard lock(pool.GetMutex());
    for (std::size_t i = 0; i < pool.GetBlockCount(); ++i)
        EXPECT_EQ(pool.GetBlock(i).live, 0u);
}

}  // namespace
