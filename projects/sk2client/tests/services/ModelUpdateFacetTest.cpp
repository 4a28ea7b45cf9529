/*
 * Drives a pending-update queue against one hand-built interface and checks what lands in the
 * fields of a model component. A record is looked up by kind and packed component id, filled with
 * up to three values and applied. The queue finds the component through the interface list and
 * asks the targets object for its model view, which the facet supplies by binding the component.
 */
#include "sk2client/services/ModelUpdateFacet.h"

#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"
#include "ui/components/models/ModelComponent.h"

#include <gtest/gtest.h>

#include <map>

namespace kor {
namespace {

constexpr std::int32_t kModelInterface = 12;

class ModelInterfaceList final : public ui::InterfaceList {
public:
    shared_ptr<ui::Interface> GetInterface(std::int32_t id) override
    {
        return id == kModelInterface ? loaded : shared_ptr<ui::Interface>();
    }
    // Always empty, so this list gives out components only through the loaded interface.
    shared_ptr<ui::Component> GetComponent(std::int32_t, std::uint16_t) override { return {}; }
    shared_ptr<ui::Interface> loaded = ui::InterfacePool::Create(kModelInterface, false);
};

// A component that only borrows the model's type code.
class BorrowedModelCode final : public ui::Component {
public:
    std::uint8_t GetType() const override { return ui::ModelComponentBase::kTypeCode; }
    void Draw(ui::DrawContext*, std::int32_t, std::int32_t, float) override {}
    void Decode(io::ByteReader&, int) override {}
};

class FacetTargets final : public game::PendingUpdateTargets {
public:
    game::ComponentModel* GetModel(ui::Component& component) override { return facet.Bind(component); }
    ModelUpdateFacet facet;
};

// The server's model updates reach a model component through the facet: its source, animation,
// angles and zoom (rescaled for a shown object by the laid-out width), offsets and pairs; a
// component that only borrows the type code is left alone.
TEST(ModelUpdateFacetTest, ModelUpdatesReachTheModelComponent)
{
    ModelInterfaceList interfaces;
    auto model = MakeShared<ui::Model>(nullptr, nullptr);
    auto borrowed = MakeShared<BorrowedModelCode>();
    // Slots 1 and 2 are filled below, so three entries are needed and slot 0 stays empty.
    interfaces.loaded->m_components.resize(3);
    for (const auto& [index, component] : std::map<std::uint16_t, shared_ptr<ui::Component>>{{1, model}, {2, borrowed}}) {
        component->m_interfaceId = kModelInterface;
        component->m_componentIndex = index;
        interfaces.loaded->m_components[index] = ui::ChildEntry{0, component};
    }
    FacetTargets targets;
    // The queue is given the addresses of the interfaces and targets, which are declared before it
    // and therefore outlive it. Its clock is fixed at 1000.
    game::PendingUpdateQueue queue([] { return std::uint64_t{1000}; });
    queue.SetInterfaces(&interfaces);
    queue.SetTargets(&targets);
    const auto apply = [&](std::int32_t kind, std::uint16_t index, game::ScriptValue v1, game::ScriptValue v2 = {},
                           game::ScriptValue v3 = {}) {
        // The interface id sits above the low 16 bits: 12 and index 1 give 12 * 65536 + 1 =
        // 786433.
        game::PendingUpdate& record = queue.Find(kind, kModelInterface << 16 | index);
        queue.Mark(record, true);
        record.value1 = v1;
        record.value2 = v2;
        record.value3 = v3;
        EXPECT_TRUE(queue.ApplyOne(record));
    };
    const auto i = [](std::int32_t value) { return game::ScriptValue(value); };

    // Cleared first, so that the true seen below can only come from the update.
    model->m_dirty = false;
    apply(4, 1, i(77), i(1), i(9));
    EXPECT_EQ(model->m_modelId, 77);
    EXPECT_EQ(model->m_modelType, 1);
    EXPECT_EQ(model->m_modelHash, 9);
    EXPECT_TRUE(model->m_dirty);

    model->m_keepAnimationTime = true;
    apply(5, 1, i(40));
    EXPECT_EQ(model->m_animationId, 40);
    EXPECT_FALSE(model->m_keepAnimationTime);

    model->m_width = 64;
    apply(8, 1, i(10), i(20), i(100));
    EXPECT_EQ(model->m_angleX, 10);
    EXPECT_EQ(model->m_angleY, 20);
    EXPECT_EQ(model->m_zoom, 100);
    // Having an item id switches on the width rescaling: at width 64 the same update now stores 50
    // instead of 100.
    model->m_itemId = 5;
    apply(8, 1, i(10), i(20), i(100));
    EXPECT_EQ(model->m_zoom, 50);

    apply(10, 1, i(-3), i(4), i(512));
    EXPECT_EQ(model->m_offsetX, -3);
    EXPECT_EQ(model->m_offsetY, 4);
    EXPECT_EQ(model->m_angleZ, 512);

    // These two calls queue their own records, which Apply then carries out without the lambda.
    queue.SetRecolour(true, kModelInterface << 16 | 1, 3, 0x1234, 0x4321);
    queue.SetRetexture(true, kModelInterface << 16 | 1, 2, 7, 8);
    queue.Apply();
    // The size is asserted before slot 3 is read.
    ASSERT_EQ(model->m_recolourFind.size(), 16u);
    EXPECT_EQ(model->m_recolourFind[3], 0x1234);
    EXPECT_EQ(model->m_recolourReplace[3], 0x4321);
    ASSERT_EQ(model->m_retextureFind.size(), 16u);
    EXPECT_EQ(model->m_retextureFind[2], 7);
    EXPECT_EQ(model->m_retextureReplace[2], 8);

    // The type code matches a model's, yet binding gives null, so the code alone is not enough.
    EXPECT_EQ(targets.facet.Bind(*borrowed), nullptr);
    // ApplyOne must still return true when there is no model to write to.
    apply(4, 2, i(5));
    apply(8, 2, i(1), i(2), i(3));
}

}  // namespace
}  // namespace kor
