#include "ui/components/Component.h"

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
bool Component::BindAnimationTarget(AnimationBinding&) { return false; }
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

void Component::MarkParentLayoutDirty()
{
    if (kor::shared_ptr<Component> parent = m_parent.Lock())
        parent->MarkLayoutDirty();
}

}  // namespace kor::ui
