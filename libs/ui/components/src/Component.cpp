#include "ui/components/Component.h"

#include "ui/components/AnimationBinding.h"

#include "ui/components/HookProperties.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/ValueControl.h"

namespace kor::ui {
namespace {

class NoValueControl final : public ValueControl {
public:
    Kind GetKind() const override { return Kind::None; }
};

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
    static NoValueControl control;
    return control;
}

Component::Component() = default;
Component::~Component() = default;

void Component::SetActive(bool active)
{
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
    const std::int32_t mode = binding.track.mode;
    const bool relative = mode == AnimationBinding::kModeRelative;
    const bool scale = mode == AnimationBinding::kModeScale;
    Component* self = this;
    const auto notify = [self] { NotifyContentChanged(*self); };
    switch (binding.track.target) {
    case 0:  // size
    case 3:  // position
    case 6:  // colour
    {
        const std::int32_t target = binding.track.target;
        std::int32_t& a = target == 0 ? m_width : m_layoutX;
        std::int32_t& b = target == 0 ? m_height : m_layoutY;
        if (relative) {
            binding.state = target == 6 ? AnimationValue::Colour(0, 0, 0) : AnimationValue::IntPair(0, 0);
            binding.customApplier = [self, target](AnimationBinding& bound, const AnimationSegment& segment) {
                if (target == 0)
                    AnimateSizeRelative(*self, bound, segment);
                else if (target == 3)
                    AnimatePositionRelative(*self, bound, segment);
                else
                    AnimateColourRelative(*self, bound, segment);
            };
        } else if (scale) {
            binding.state = target == 6 ? AnimationValue::Packed(m_colour) : AnimationValue::IntPair(a, b);
            binding.customApplier = [self, target](AnimationBinding& bound, const AnimationSegment& segment) {
                if (target == 0)
                    AnimateSizeScale(*self, bound, segment);
                else if (target == 3)
                    AnimatePositionScale(*self, bound, segment);
                else
                    AnimateColourScale(*self, bound, segment);
            };
        } else {
            binding.state = AnimationValue::Byte(0);
            binding.customApplier = [self, target](AnimationBinding&, const AnimationSegment& segment) {
                if (target == 0)
                    AnimateSizeAbsolute(*self, segment);
                else if (target == 3)
                    AnimatePositionAbsolute(*self, segment);
                else
                    AnimateColourAbsolute(*self, segment);
            };
        }
        return true;
    }
    case 1:  // width
        binding.BindIntProperty(&m_width, notify);
        return true;
    case 2:  // height
        binding.BindIntProperty(&m_height, notify);
        return true;
    case 4:
        binding.BindIntProperty(&m_layoutX, {});
        return true;
    case 5:
        binding.BindIntProperty(&m_layoutY, {});
        return true;
    case 7:  // alpha
        binding.property = {&m_alpha, true};
        binding.state = relative ? AnimationValue::Int(0) : AnimationValue::Byte(m_alpha);
        binding.propertyApplier = scale ? &AnimateByteFromFloat : &AnimateByteFromInt;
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

namespace {

std::int32_t ScaleAspect(std::int32_t size, std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0)
        return 0;
    const std::int64_t product =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(size) * static_cast<std::uint32_t>(numerator));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(product / denominator));
}

}  // namespace

bool Component::ResolveSize(std::int32_t parentWidth, std::int32_t parentHeight, const ContentMargins& margins)
{
    const std::int32_t oldWidth = m_width;
    const std::int32_t oldHeight = m_height;
    if (!(IsSizeModeKnown(m_widthMode) && IsSizeModeKnown(m_heightMode)) && !(m_reportedModes & 1)) {
        m_reportedModes |= 1;
        ReportModeOutsideTable(kSizeModeReportLine);
    }
    m_width = ResolveSizeMode(m_widthMode, m_widthValue, parentWidth);
    m_height = ResolveSizeMode(m_heightMode, m_heightValue, parentHeight);
    if (m_widthMode == 4)
        m_width = ScaleAspect(m_height, m_aspectWidth, m_aspectHeight);
    if (m_heightMode == 4)
        m_height = ScaleAspect(m_width, m_aspectHeight, m_aspectWidth);
    if (m_subtractParentMargins) {
        m_width = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_width) -
                                            static_cast<std::uint32_t>(margins.right + margins.left));
        m_height = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_height) -
                                             static_cast<std::uint32_t>(margins.bottom + margins.top));
    }
    return m_width != oldWidth || m_height != oldHeight;
}

void Component::ResolvePosition(std::int32_t parentWidth, std::int32_t parentHeight)
{
    if (!(IsPositionModeKnown(m_xMode) && IsPositionModeKnown(m_yMode)) && !(m_reportedModes & 2)) {
        m_reportedModes |= 2;
        ReportModeOutsideTable(kPositionModeReportLine);
    }
    m_layoutX = ResolvePositionMode(m_xMode, m_x, m_width, parentWidth);
    m_layoutY = ResolvePositionMode(m_yMode, m_y, m_height, parentHeight);
}

Anchor Component::GetAnchor() const
{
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
    if (kor::shared_ptr<Component> parent = m_parent.Lock())
        parent->MarkLayoutDirty();
}

}  // namespace kor::ui
