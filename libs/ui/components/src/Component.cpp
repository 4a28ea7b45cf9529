/*
 * Supplies the behaviour a component has at this base level: flag changes, animation binding, hook
 * queries, anchoring, and the links to a parent and an owner. Operations with nothing to act on
 * here do nothing or return a neutral result, so callers need no special case. Attaching sets the
 * identity indices and both weak links; layout changes then travel upward through the parent link,
 * which is locked on each use because the parent may already be gone.
 */
#include "ui/components/Component.h"

#include "ui/components/AnimationBinding.h"

#include "ui/components/HookProperties.h"
#include "ui/components/InterfaceTeardown.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/ValueControl.h"

namespace kor::ui {
namespace {

class NoValueControl final : public ValueControl {
public:
    Kind GetKind() const override { return Kind::None; }
};

// Tests the half-open range from first to first + count, so (3, 3) checks indices 3, 4 and 5. A
// component with no hook table has no hooks.
bool AnyHookAt(const game::HookProperties* hooks, std::size_t first, std::size_t count)
{
    if (!hooks)
        return false;
    for (std::size_t i = first; i < first + count; ++i) {
        if (hooks->HasHookByIndex(i))
            return true;
    }
    return false;
}

}  // namespace

ValueControl& ValueControl::None()
{
    // One instance serves every caller and is built on first use, so it must not hold state
    // belonging to one component.
    static NoValueControl control;
    return control;
}

Component::Component() = default;
Component::~Component()
{
    // Taking an interface down, the link to a parent of the interface goes with the others at the end.
    if (m_parent.GetControlBlock()) {
        // The test above looks at the control block, not at whether the parent is alive, so an
        // expired link is handed over too. With no teardown on this thread, the link is released
        // with the other members.
        if (InterfaceTeardown* teardown = InterfaceTeardown::OnThisThread())
            teardown->TakeParentLink(m_parent, m_parentIndex);
    }
}

void Component::SetActive(bool active)
{
    // Sets or clears just this bit; the other flags share the word and must survive.
    m_flags = active ? (m_flags | kFlagActive) : (m_flags & ~kFlagActive);
}

void Component::SetInputSuppressed(bool suppressed)
{
    m_flags = suppressed ? (m_flags | kFlagInputSuppressed) : (m_flags & ~kFlagInputSuppressed);
}

void Component::SetContentMargins(std::int32_t, std::uint32_t) {}
std::uint32_t Component::GetContentMargins(std::int32_t) const { return 0; }
bool Component::HasContentMargins(std::int32_t) const { return false; }
bool Component::BindAnimationTarget(AnimationBinding& binding)
{
    using Field = AnimationBinding::FieldApplier;
    const std::int32_t mode = binding.track.mode;
    const bool relative = mode == AnimationBinding::kModeRelative;
    const bool scale = mode == AnimationBinding::kModeScale;
    switch (binding.track.target) {
    case 0:  // size
    case 3:  // position
    case 6:  // colour
    {
        const std::int32_t target = binding.track.target;
        std::int32_t& a = target == 0 ? m_width : m_layoutX;
        std::int32_t& b = target == 0 ? m_height : m_layoutY;
        // Rows: size, position, colour; columns: absolute, scale, relative.
        static constexpr Field kAppliers[3][3] = {
            {Field::SizeAbsolute, Field::SizeScale, Field::SizeRelative},
            {Field::PositionAbsolute, Field::PositionScale, Field::PositionRelative},
            {Field::ColourAbsolute, Field::ColourScale, Field::ColourRelative},
        };
        // The starting state depends on the mode: relative starts from zero, scale captures the
        // current value, and any other mode is treated as absolute and gets a zero byte.
        if (relative)
            binding.state = target == 6 ? AnimationValue::Colour(0, 0, 0) : AnimationValue::IntPair(0, 0);
        else if (scale)
            binding.state = target == 6 ? AnimationValue::Packed(m_colour) : AnimationValue::IntPair(a, b);
        else
            binding.state = AnimationValue::Byte(0);
        // Targets 0, 3 and 6 divide by 3 into rows 0, 1 and 2. Position in scale mode, for
        // example, picks row 1, column 1: PositionScale. A new target in this case group must keep
        // that spacing.
        binding.BindFieldApplier(*this, kAppliers[target / 3][relative ? 2 : scale ? 1 : 0]);
        return true;
    }
    case 1:  // width
        binding.BindIntPropertyNotifying(&m_width, *this);
        return true;
    case 2:  // height
        binding.BindIntPropertyNotifying(&m_height, *this);
        return true;
    case 4:
        binding.BindIntProperty(&m_layoutX, {});
        return true;
    case 5:
        binding.BindIntProperty(&m_layoutY, {});
        return true;
    case 7:  // alpha
        binding.state = relative ? AnimationValue::Int(0) : AnimationValue::Byte(m_alpha);
        // Scale mode feeds the byte from a float; the other modes feed it from an int.
        binding.BindProperty({&m_alpha, true}, scale ? &AnimateByteFromFloat : &AnimateByteFromInt);
        return true;
    default:
        return false;
    }
}
bool Component::LinkComponent(const kor::shared_ptr<Component>&) { return false; }
void Component::SetGraphicId(std::int32_t) {}
void Component::SetGraphicSource(std::int64_t) {}
bool Component::HandleDrag(std::int32_t, std::int32_t) { return false; }
ValueControl* Component::GetValueControl() { return &ValueControl::None(); }
void Component::ApplyStyle(const Stylesheet&) {}

// Group positions of HookProperties::kGroupEvents: A 0 to 2, B 3 to 5, C 6 and 7.
bool Component::HasHookGroupB() const { return AnyHookAt(m_hooks.get(), 3, 3); }
bool Component::HasHookGroupA() const { return AnyHookAt(m_hooks.get(), 0, 3); }
bool Component::HasHookGroupC() const { return AnyHookAt(m_hooks.get(), 6, 2); }

Anchor Component::GetAnchor() const
{
    // Fractions are fixed point with 14 fractional bits: in mode 3 a value of 8192 gives 0.5 and
    // 16384 gives 1.0.
    constexpr float kUnit = 1.0f / 16384.0f;
    const auto axis = [](std::uint8_t mode, std::int32_t value, std::int32_t size, std::int32_t& offset,
                         float& fraction) {
        switch (mode) {
        case 0:
            offset = value;
            break;
        case 1:
            offset = -(size / 2);
            fraction = 0.5f;
            break;
        case 2:
            offset = -size;
            fraction = 1.0f;
            break;
        case 3:
            fraction = static_cast<float>(value) * kUnit;
            break;
        case 4:
            offset = -(size / 2);
            fraction = static_cast<float>(value) * kUnit;
            break;
        case 5:
            offset = -size;
            fraction = static_cast<float>(value) * kUnit;
            break;
        default:
            break;
        }
    };
    Anchor anchor;
    axis(m_xMode, m_x, m_width, anchor.offsetX, anchor.fractionX);
    axis(m_yMode, m_y, m_height, anchor.offsetY, anchor.fractionY);
    return anchor;
}

void Component::AttachToParent(const kor::shared_ptr<Component>& parent, std::uint16_t subIndex)
{
    // The parent is dereferenced at once, so it must not be null. The child takes over the
    // parent's component index as its own, and the sub-index tells it apart.
    m_interfaceId = parent->m_interfaceId;
    m_componentIndex = parent->m_componentIndex;
    m_parentIndex = parent->m_componentIndex;
    m_subIndex = subIndex;
    m_parent = parent;
    // A parent without a live owner is taken as the static ancestor itself.
    if (kor::shared_ptr<Component> owner = parent->m_owner.Lock())
        m_owner = owner;
    else
        m_owner = parent;
}

void Component::MarkParentLayoutDirty()
{
    // Locking keeps the parent alive during the call. With no parent, or one already destroyed,
    // nothing happens.
    if (kor::shared_ptr<Component> parent = m_parent.Lock())
        parent->MarkLayoutDirty();
}

}  // namespace kor::ui
