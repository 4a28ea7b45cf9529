#include "ui/components/ComponentFactory.h"

#include "ui/components/Component.h"
#include "ui/components/Interface.h"
#include "ui/components/Layer.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

#include <random>

namespace kor::ui {
namespace {

constexpr std::uint8_t kActive = Component::kFlagActive;
constexpr std::uint8_t kPass = Component::kFlagPassThrough;

struct Expected {
    std::uint8_t typeByte;
    std::int32_t contentKind;
    std::uint8_t typeCode;
    std::int32_t reportedKind;
    std::uint8_t flags;  // bits 0 and 2 as the factory leaves them on a toy (the real layer sets bit 2 itself)
};

// Both tables, written out independently of the factory's own.
const Expected kByType[] = {
    {0, 0, 19, 0, kPass},    {3, 0, 1, 0, kPass},     {4, 0, 2, 0, kPass},      {5, 0, 3, 0, 0},
    {6, 0, 4, 0, 0},         {9, 0, 0, 0, kPass},     {10, 0, 8, 0, kActive},   {11, 0, 20, 0, 0},
    {12, 0, 9, 0, kActive},  {13, 0, 11, 0, 0},       {14, 0, 12, 0, 0},        {15, 0, 21, 0, 0},
    {16, 0, 10, 0, 0},       {17, 0, 13, 0, 0},       {18, 0, 22, 0, 0},        {19, 0, 14, 0, 0},
    {20, 0, 15, 0, 0},       {21, 0, 16, 0, 0},       {22, 0, 17, 0, kActive},  {23, 0, 23, 0, 0},
    {24, 0, 6, 0, 0},        {26, 0, 18, 0, kActive}, {27, 0, 7, 0, 0},         {28, 0, 5, 0, 0},
};
const Expected kByKind[] = {
    {0, 1337, 19, 1337, kActive}, {0, 1403, 19, 1337, kActive}, {0, 1338, 19, 1338, 0},
    {5, 1339, 3, 1339, kActive},  {0, 1400, 19, 1400, kActive}, {0, 1401, 19, 1401, kActive},
    {4, 1405, 2, 1405, kActive},  {9, 1405, 2, 1405, kActive},  {3, 1405, 2, 1405, kActive},
    {4, 1406, 2, 1406, kActive | kPass}, {0, 1408, 19, 1408, 0}, {0, 1409, 19, 1409, 0},
};

void ExpectMade(const Expected& e)
{
    SCOPED_TRACE(::testing::Message() << "type byte " << int{e.typeByte} << ", content kind " << e.contentKind);
    const ComponentEnvironment environment;
    kor::shared_ptr<Component> made = CreateComponent(environment, e.typeByte, e.contentKind);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetType(), e.typeCode);
    EXPECT_EQ(made->GetContentType(), e.reportedKind);
    EXPECT_EQ(made->m_flags & (kActive | kPass), e.flags);
    EXPECT_EQ(made->IsContainerBase(), made->IsContainer());
    if (e.contentKind == 0) {
        EXPECT_EQ(TypeByteToTypeCode(e.typeByte), e.typeCode);
    }
}

TEST(ComponentFactoryTest, EveryClassOfBothTables)
{
    testing::ToyClassScope toys;
    for (const Expected& e : kByType)
        ExpectMade(e);
    for (const Expected& e : kByKind)
        ExpectMade(e);
    // A content kind whose type byte does not match gives the ordinary class: 0 with 1339 is a
    // layer, 4 with 1337 a text; kinds outside the table are ignored.
    ExpectMade({0, 1339, 19, 0, kPass});
    ExpectMade({4, 1337, 2, 0, kPass});
    ExpectMade({5, 1406, 3, 0, 0});
    ExpectMade({10, 1402, 8, 0, kActive});
    ExpectMade({7, 1405, 2, 1405, kActive});  // any type byte, also one without a class
    // Type bytes without a class make nothing, whatever the content kind (except 1405).
    const ComponentEnvironment environment;
    for (std::uint8_t typeByte : {1, 2, 7, 8, 25, 29, 30, 127}) {
        SCOPED_TRACE(int{typeByte});
        EXPECT_FALSE(CreateComponent(environment, typeByte, 0));
        EXPECT_FALSE(CreateComponent(environment, typeByte, 1339));
        EXPECT_EQ(TypeByteToTypeCode(typeByte), 0);
    }
}

TEST(ComponentFactoryTest, RealLayerAndWorldMapHook)
{
    testing::FakeInterfaceHost host;
    ComponentEnvironment environment;
    environment.layoutHost = &host;
    kor::shared_ptr<Component> made = CreateComponent(environment, 0, 0);
    ASSERT_TRUE(made);
    auto& layer = static_cast<Layer&>(*made);
    EXPECT_EQ(layer.GetHost(), &host);
    EXPECT_TRUE(layer.IsContainer());
    // Without a registered game view, a content kind of 1337 falls back to the layer.
    EXPECT_EQ(CreateComponent(environment, 0, 1337)->GetContentType(), 0);

    static int hookCalls;
    hookCalls = 0;
    testing::ToyClassScope toys;
    const WorldMapViewHook previous = SetWorldMapViewHook([](const ComponentEnvironment&, Component& view) {
        EXPECT_EQ(view.GetContentType(), 1400);
        ++hookCalls;
    });
    CreateComponent(environment, 0, 1400);
    CreateComponent(environment, 0, 1401);
    EXPECT_EQ(hookCalls, 1);
    SetWorldMapViewHook(previous);
}

// A class's pools: the first of 7168 slots, then one as large as all before it.
TEST(ComponentFactoryTest, LayerPoolsGrowByTheirTotal)
{
    auto& pool = ObjectPool<Layer>::GetBlockList();
    const auto live = [&] {
        std::lock_guard lock(pool.GetMutex());
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < pool.GetBlockCount(); ++i)
            total += pool.GetBlock(i).live;
        return total;
    };
    const auto capacities = [&] {
        std::lock_guard lock(pool.GetMutex());
        std::vector<std::uint64_t> sizes;
        for (std::size_t i = 0; i < pool.GetBlockCount(); ++i)
            sizes.push_back(pool.GetBlock(i).capacity);
        return sizes;
    };
    const auto capacity = [&] {
        std::uint64_t total = 0;
        for (std::uint64_t size : capacities())
            total += size;
        return total;
    };
    // In a fresh process the blocks go 7168, then 7168, then 14336.
    const bool fresh = capacities() == std::vector<std::uint64_t>{7168};
    const ComponentEnvironment environment;
    std::vector<kor::shared_ptr<Component>> layers;
    std::vector<std::uint64_t> expected = capacities();
    EXPECT_EQ(expected.front(), 7168u);
    for (int growth = 0; growth < 2; ++growth) {
        const std::uint64_t total = capacity();
        while (live() < total)
            layers.push_back(CreateComponent(environment, 0, 0));
        EXPECT_EQ(capacities(), expected);
        layers.push_back(CreateComponent(environment, 0, 0));
        expected.push_back(total);
        EXPECT_EQ(capacities(), expected);
    }
    if (fresh) {
        EXPECT_EQ(expected, (std::vector<std::uint64_t>{7168, 7168, 14336}));
    }
    const std::uint64_t held = live();
    const std::uint64_t made = layers.size();
    layers.clear();
    EXPECT_EQ(live(), held - made);
}

// The layout pass reads of every component its modes and flags, its hooks and its resolved layout
// with the values it is resolved from: in a pooled layer all of them share one cache line.
TEST(ComponentFactoryTest, WhatTheLayoutReadsOfAPooledLayerSharesOneLine)
{
    const auto lineOf = [](const void* address) { return reinterpret_cast<std::uintptr_t>(address) / 64; };
    std::vector<kor::shared_ptr<Component>> layers;
    for (int i = 0; i < 20; ++i)
        layers.push_back(CreateComponent({}, 0, 0));
    for (const kor::shared_ptr<Component>& layer : layers) {
        const Component& c = *layer;
        const auto lastByte = [](const auto& field) { return reinterpret_cast<const char*>(&field + 1) - 1; };
        const std::uintptr_t line = lineOf(&c.m_xMode);
        for (const void* read : {lastByte(c.m_yMode), lastByte(c.m_widthMode), lastByte(c.m_heightMode),
                                 lastByte(c.m_subtractParentMargins), lastByte(c.m_hooks), lastByte(c.m_layoutX),
                                 lastByte(c.m_layoutY), lastByte(c.m_width), lastByte(c.m_height), lastByte(c.m_x),
                                 lastByte(c.m_y), lastByte(c.m_widthValue), lastByte(c.m_heightValue)})
            EXPECT_EQ(lineOf(read), line);
    }
}

// The interface pool against a model: blocks of 128, 128, 256, and after random creates and releases
// every block's order and position arrays stay inverse permutations with the model's live count.
TEST(ComponentFactoryTest, InterfacePoolAgainstModel)
{
    auto& pool = InterfacePool::Get();
    std::vector<kor::shared_ptr<Interface>> held;
    for (int i = 0; i < 257; ++i)
        held.push_back(InterfacePool::Create(i, false));
    {
        std::lock_guard lock(pool.GetMutex());
        ASSERT_EQ(pool.GetBlockCount(), 3u);
        EXPECT_EQ(pool.GetBlock(0).capacity, 128u);
        EXPECT_EQ(pool.GetBlock(1).capacity, 128u);
        EXPECT_EQ(pool.GetBlock(2).capacity, 256u);
    }
    std::mt19937 random(7);
    for (int step = 0; step < 4000; ++step) {
        if (!held.empty() && random() % 2 == 0) {
            const std::size_t at = random() % held.size();
            held[at] = held.back();
            held.pop_back();
        } else if (held.size() < 500) {
            held.push_back(InterfacePool::Create(step, true));
            ASSERT_TRUE(held.back());
        }
        if (step % 97 != 0)
            continue;
        std::lock_guard lock(pool.GetMutex());
        std::uint64_t live = 0;
        for (std::size_t b = 0; b < pool.GetBlockCount(); ++b) {
            const ObjectPoolBase::Block& block = pool.GetBlock(b);
            live += block.live;
            for (std::uint64_t i = 0; i < block.capacity; ++i)
                ASSERT_EQ(block.position[block.order[i]], i);
        }
        ASSERT_EQ(live, held.size());
        // Every held interface lies in a live slot.
        for (const auto& iface : held) {
            bool found = false;
            for (std::size_t b = 0; b < pool.GetBlockCount() && !found; ++b) {
                const ObjectPoolBase::Block& block = pool.GetBlock(b);
                const auto* p = reinterpret_cast<const std::byte*>(iface.Get());
                if (p >= block.storage && p < block.storage + block.capacity * pool.GetSlotSize())
                    found = block.IsLive(static_cast<std::uint64_t>(p - block.storage) / pool.GetSlotSize());
            }
            ASSERT_TRUE(found);
        }
    }
}

}  // namespace
}  // namespace kor::ui
