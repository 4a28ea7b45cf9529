/*
 * Checks the message the interface manager sends when one component is dropped on another. Each
 * case builds a dragged and a target component, sets them as the manager's drag state, and
 * compares the body caught by a recording sink with one put together here by plain arithmetic. A
 * last call without a target checks that nothing goes out.
 */
#include "ui/InterfaceManager.h"

#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

// A toy with a graphic id.
class GraphicToy final : public testing::ToyComponent {
public:
    explicit GraphicToy(std::int32_t graphic) : ToyComponent(2, 0), m_graphic(graphic) {}
    std::int32_t GetGraphicId() const override { return m_graphic; }
    std::int32_t m_graphic;
};

// Sets the three numbers that the message identifies a component by; the graphic comes from the
// toy's override.
kor::shared_ptr<Component> MakePlaced(std::uint16_t interfaceId, std::uint16_t index, std::uint16_t subIndex,
                                      std::int32_t graphic)
{
    auto made = kor::MakeShared<GraphicToy>(graphic);
    made->m_interfaceId = interfaceId;
    made->m_componentIndex = index;
    made->m_subIndex = subIndex;
    return kor::shared_ptr<Component>(made);
}

// The body written field by field from the message's layout, independently of the encoder.
std::vector<std::uint8_t> ExpectedBody(std::uint32_t draggedSub, std::int64_t targetId, std::uint32_t targetSub,
                                       std::uint32_t draggedId, std::uint32_t targetGraphic,
                                       std::uint32_t draggedGraphic)
{
    // Sixteen bytes, in which the byte order changes from field to field. Division and remainder
    // are used instead of the encoder's own writers, so a mistake there cannot repeat itself here.
    std::vector<std::uint8_t> out;
    // Low byte plus 128, wrapped to a byte, then the high byte: 0xffff gives 0x7f, 0xff.
    out.push_back(static_cast<std::uint8_t>(((draggedSub % 256) + 128) % 256));
    out.push_back(static_cast<std::uint8_t>(draggedSub / 256));
    const auto target = static_cast<std::uint32_t>(targetId);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>((target / (1u << (8 * i))) % 256));
    out.push_back(static_cast<std::uint8_t>(targetSub / 256));
    out.push_back(static_cast<std::uint8_t>(((targetSub % 256) + 128) % 256));
    // The upper half comes first, each half with its low byte ahead: 0x12345678 is written 34 12
    // 78 56.
    for (int shift : {16, 24, 0, 8})
        out.push_back(static_cast<std::uint8_t>((draggedId / (1ull << shift)) % 256));
    out.push_back(static_cast<std::uint8_t>(targetGraphic % 256));
    out.push_back(static_cast<std::uint8_t>((targetGraphic / 256) % 256));
    // High byte first, unlike the target's graphic. Both keep just 16 bits, so 0x1abcd goes out as
    // ab cd and -1 as ff ff.
    out.push_back(static_cast<std::uint8_t>((draggedGraphic / 256) % 256));
    out.push_back(static_cast<std::uint8_t>(draggedGraphic % 256));
    return out;
}

class DragDropMessageTest : public testing::ManagerFixture {};

TEST_F(DragDropMessageTest, BodiesOverATableOfIds)
{
    struct Case {
        std::uint16_t draggedInterface, draggedIndex, draggedSub;
        std::int32_t draggedGraphic;
        std::uint16_t targetInterface, targetIndex, targetSub;
        std::int32_t targetGraphic;
    };
    // The sub indices 0x7f and 0x80 sit at the wrap of the added 128, giving 0xff and 0x00. Index
    // 0xfffe under interface 0xffff is one short of the value for no index and must stay an
    // ordinary id.
    const Case cases[] = {
        {5, 1, 0xffff, -1, 6, 2, 0xffff, -1},          // static components, no graphics
        {0x1234, 0x5678, 0, 0x1abcd, 0x9abc, 0xffff, 0x0102, 300},  // target without an index: -1
        {0xffff, 0xfffe, 0x00ff, 0, 0, 0, 0x80, 0xffff},
        {7, 3, 0x7f, 65535, 0x8000, 0x8000, 0xfffe, 2},
    };
    testing::RecordingMessageSink sink;
    m_manager->SetMessageSink(&sink);
    for (const Case& c : cases) {
        const kor::shared_ptr<Component> dragged =
            MakePlaced(c.draggedInterface, c.draggedIndex, c.draggedSub, c.draggedGraphic);
        const kor::shared_ptr<Component> target =
            MakePlaced(c.targetInterface, c.targetIndex, c.targetSub, c.targetGraphic);
        // The state is set directly, so the message is tested without any mouse input.
        m_manager->m_dragComponent = dragged;
        m_manager->m_dropTarget = target;
        m_manager->SendDragDropMessage();
        ASSERT_FALSE(sink.m_sent.empty());
        EXPECT_EQ(sink.m_sent.back().opcode, 121);
        // An index of 0xffff means no index, and the interface id is then left out: the whole id
        // becomes -1.
        const std::int64_t targetId =
            c.targetIndex == 0xffff ? -1 : (std::int64_t{c.targetInterface} << 16 | c.targetIndex);
        const std::uint32_t draggedId =
            c.draggedIndex == 0xffff ? 0xffffffffu : (std::uint32_t{c.draggedInterface} << 16 | c.draggedIndex);
        EXPECT_EQ(sink.m_sent.back().body,
                  ExpectedBody(c.draggedSub, targetId, c.targetSub, draggedId,
                               static_cast<std::uint32_t>(c.targetGraphic), static_cast<std::uint32_t>(c.draggedGraphic)));
    }
    // Without a drop target nothing is sent.
    m_manager->m_dropTarget = {};
    m_manager->SendDragDropMessage();
    // Still the four messages of the four cases, although the last dragged component is still set.
    EXPECT_EQ(sink.m_sent.size(), 4u);
}

}  // namespace
}  // namespace kor::ui
