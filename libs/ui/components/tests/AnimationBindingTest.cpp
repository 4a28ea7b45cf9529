#include "ui/components/AnimationBinding.h"

#include "ui/components/Component.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kor::ui {
namespace {

using Value = AnimationValue;

class AnimationBindingTest : public ::testing::Test {
protected:
    AnimationBindingTest() : m_toy(kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0)) {}

    AnimationBinding Bind(std::int32_t target, std::int32_t mode)
    {
        AnimationBinding binding;
        binding.track = {target, mode};
        EXPECT_TRUE(m_toy->BindAnimationTarget(binding));
        return binding;
    }

    testing::ToyClassScope m_toys;
    kor::shared_ptr<testing::ToyComponent> m_toy;
};

TEST_F(AnimationBindingTest, AlphaRelativeSaturates)
{
    m_toy->m_alpha = 250;
    AnimationBinding binding = Bind(7, AnimationBinding::kModeRelative);
    const AnimationSegment rise{Value::Int(0), Value::Int(10), 0.0f};
    binding.Apply({rise.from, rise.to, 0.3f});  // +3
    EXPECT_EQ(m_toy->m_alpha, 253);
    binding.Apply({rise.from, rise.to, 0.9f});  // +6 more than fits
    EXPECT_EQ(m_toy->m_alpha, 255);
    m_toy->m_alpha = 20;
    binding.Apply({Value::Int(0), Value::Int(-100), 0.5f});  // 9 -> -50: a fall of 59
    EXPECT_EQ(m_toy->m_alpha, 0);
    // Float tracks in the relative mode of an integer-bound alpha change nothing.
    binding.Apply({Value::Float(0.0f), Value::Float(1.0f), 1.0f});
    EXPECT_EQ(m_toy->m_alpha, 0);
}

TEST_F(AnimationBindingTest, ScaleSizeAndPosition)
{
    m_toy->m_layoutX = 100;
    AnimationBinding x = Bind(4, AnimationBinding::kModeScale);
    x.Apply({Value::Float(1.0f), Value::Float(2.0f), 0.5f});
    EXPECT_EQ(m_toy->m_layoutX, 150);

    m_toy->m_width = 40;
    m_toy->m_height = 30;
    AnimationBinding size = Bind(0, AnimationBinding::kModeRelative);
    const Value from = Value::IntPair(0, 0);
    const Value to = Value::IntPair(20, 10);
    size.Apply({from, to, 0.5f});
    EXPECT_EQ(m_toy->m_width, 50);
    EXPECT_EQ(m_toy->m_height, 35);
    AnimationBinding moved = std::move(size);  // the state travels with the binding
    moved.Apply({from, to, 1.0f});
    EXPECT_EQ(m_toy->m_width, 60);
    EXPECT_EQ(m_toy->m_height, 40);

    AnimationBinding absolute = Bind(3, 0);
    absolute.Apply({Value::IntPair(0, 100), Value::IntPair(10, 200), 0.5f});
    EXPECT_EQ(m_toy->m_layoutX, 5);
    EXPECT_EQ(m_toy->m_layoutY, 150);
}

TEST_F(AnimationBindingTest, Colours)
{
    AnimationBinding absolute = Bind(6, 0);
    absolute.Apply({Value::Colour(0, 0, 0), Value::Colour(255, 128, 0), 0.5f});
    EXPECT_EQ(m_toy->m_colour, 0x7F4000u);

    m_toy->m_colour = 0xF0F0F0;
    AnimationBinding relative = Bind(6, AnimationBinding::kModeRelative);
    relative.Apply({Value::Colour(0, 0, 0), Value::Colour(40, 0, 0), 1.0f});
    EXPECT_EQ(m_toy->m_colour, 0xFFF0F0u);
    relative.Apply({Value::Colour(0, 0, 0), Value::Colour(-255, 0, 0), 1.0f});  // -295
    EXPECT_EQ(m_toy->m_colour, 0x00F0F0u);

    m_toy->m_colour = 0x64C8FF;
    AnimationBinding scale = Bind(6, AnimationBinding::kModeScale);
    scale.Apply({Value::Colour(0, 0, 0), Value::Colour(200, 100, 400), 1.0f});  // 0.2, 0.1, 0.255
    EXPECT_EQ(m_toy->m_colour, std::uint32_t{20} << 16 | 20 << 8 | 65);
}

TEST_F(AnimationBindingTest, TargetOutsideTheTableBindsNothing)
{
    AnimationBinding binding;
    binding.track = {8, 0};
    EXPECT_FALSE(m_toy->BindAnimationTarget(binding));
    EXPECT_FALSE(binding.HasCustomApplier());
    EXPECT_EQ(binding.GetPropertyApplier(), nullptr);
    EXPECT_EQ(binding.GetFrame(), AnimationBinding::Frame::None);
    binding.Apply({Value::Int(0), Value::Int(5), 1.0f});  // nothing to run
}

// What a frame runs is settled when the binding is made or changed: a change callback follows the
// applier, a custom applier replaces everything until it is cleared, an applier of another kind is
// called with the track's mode, and the component's notice follows only a step that changed the field.
TEST_F(AnimationBindingTest, FunctionObjectsOtherAppliersAndNotices)
{
    using Frame = AnimationBinding::Frame;
    const AnimationSegment step{Value::Int(0), Value::Int(10), 0.5f};

    int callbacks = 0;
    AnimationBinding x;
    x.track = {4, 0};
    x.BindIntProperty(&m_toy->m_layoutX, [&] { ++callbacks; });
    EXPECT_EQ(x.GetFrame(), Frame::FunctionObjects);
    x.Apply(step);
    EXPECT_EQ(m_toy->m_layoutX, 5);
    EXPECT_EQ(callbacks, 1);
    int customs = 0;
    x.SetCustomApplier([&](AnimationBinding&, const AnimationSegment&) { ++customs; });
    x.Apply({step.from, step.to, 1.0f});
    EXPECT_EQ(m_toy->m_layoutX, 5);
    EXPECT_EQ(customs, 1);
    x.SetCustomApplier({});
    x.SetChangeCallback({});
    EXPECT_EQ(x.GetFrame(), Frame::IntFromIntSet);
    x.Apply({step.from, step.to, 1.0f});
    EXPECT_EQ(m_toy->m_layoutX, 10);
    EXPECT_EQ(callbacks + customs, 2);

    // A size binding's custom applier set and cleared leaves the field applier in charge.
    AnimationBinding size = Bind(0, 0);
    size.SetCustomApplier([&](AnimationBinding&, const AnimationSegment&) { ++customs; });
    size.SetCustomApplier({});
    EXPECT_EQ(size.GetFrame(), Frame::SizeAbsolute);

    static std::int32_t seenMode = -1;
    seenMode = -1;
    AnimationBinding other;
    other.track = {4, AnimationBinding::kModeScale};
    other.BindProperty({&m_toy->m_layoutX, false},
                       [](AnimatedProperty&, float, AnimationValue&, const AnimationValue&, const AnimationValue&,
                          std::int32_t mode) { seenMode = mode; });
    EXPECT_EQ(other.GetFrame(), Frame::OtherApplier);
    other.Apply(step);
    EXPECT_EQ(seenMode, AnimationBinding::kModeScale);
    // One of the four appliers on a field it cannot write does nothing.
    other.BindProperty({&m_toy->m_alpha, true}, &AnimateIntFromInt);
    EXPECT_EQ(other.GetFrame(), Frame::None);

    // Width, and the whole size: a notice for each step that moved them, none for one that did not.
    for (std::int32_t target : {1, 0}) {
        m_toy->m_width = 0;
        m_toy->m_layoutDirtyCalls = 0;
        AnimationBinding width = Bind(target, 0);
        const Value from = target == 0 ? Value::IntPair(0, 0) : Value::Int(0);
        const Value to = target == 0 ? Value::IntPair(10, 0) : Value::Int(10);
        width.Apply({from, to, 0.5f});
        width.Apply({from, to, 0.55f});  // 5 again
        width.Apply({from, to, 1.0f});
        EXPECT_EQ(m_toy->m_width, 10) << target;
        EXPECT_EQ(m_toy->m_layoutDirtyCalls, 2) << target;
    }
}

// Float conversions are defined for NaN and values beyond int32; integer arithmetic wraps.
TEST_F(AnimationBindingTest, ConversionsAreDefinedEverywhere)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(TruncToInt32(nan), 0);
    EXPECT_EQ(TruncToInt32(3e9f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(TruncToInt32(-3e9f), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(TruncToInt32(-2.9f), -2);
    AnimationBinding x = Bind(4, 0);
    x.Apply({Value::Float(0.0f), Value::Float(1.0f), 0.5f});  // float track on an absolute int: nothing
    x.Apply({Value::Int(std::numeric_limits<std::int32_t>::min()), Value::Int(std::numeric_limits<std::int32_t>::max()),
             nan});
    EXPECT_EQ(m_toy->m_layoutX, std::numeric_limits<std::int32_t>::min());
    AnimationBinding relative = Bind(5, AnimationBinding::kModeRelative);
    m_toy->m_layoutY = std::numeric_limits<std::int32_t>::max();
    relative.Apply({Value::Int(0), Value::Int(10), 1.0f});
    EXPECT_EQ(m_toy->m_layoutY, std::numeric_limits<std::int32_t>::min() + 9);
    m_toy->m_layoutX = 5;
    AnimationBinding scaled = Bind(4, AnimationBinding::kModeScale);
    scaled.Apply({Value::Float(0.0f), Value::Float(1e30f), 1.0f});
    EXPECT_EQ(m_toy->m_layoutX, std::numeric_limits<std::int32_t>::max());
    AnimationBinding alpha = Bind(7, AnimationBinding::kModeScale);
    alpha.Apply({Value::Float(nan), Value::Float(nan), 1.0f});
    EXPECT_EQ(m_toy->m_alpha, 0);
    AnimationBinding colour = Bind(6, 0);
    colour.Apply({Value::Colour(0, 0, 0), Value::Colour(32767, 0, 0), nan});
    EXPECT_EQ(m_toy->m_colour, 0u);
}

}  // namespace
}  // namespace kor::ui
