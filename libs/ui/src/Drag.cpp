// Dragging a component: the input walk starts the record on a press; once a tick UpdateDrag moves it
// past its dead time and dead zone, raises hook 7 while it moves and hook 8 on the release, and sends
// the drop message when the drop target accepts drops.
#include "ui/InterfaceManager.h"

#include "ui/components/AnimationBinding.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Interface.h"
#include "ui/components/LayerBase.h"

#include <cstdlib>

namespace kor::ui {
namespace {

// Bits 18 to 20 hold how many parents to climb to the layer, 0 to 7; a mask of 0x80000 gives 2.
constexpr std::uint32_t kDragDepthBits = 7u << 18;
constexpr std::uint32_t kWindowBoundBit = 1u << 23;

std::uint32_t MaskOf(const InterfaceManager& manager, const Component& component)
{
    return static_cast<std::uint32_t>(manager.FindComponentEvents(component).mask);
}

// Whether target is layer or lies under it by parent links (a missing parent keeps it inside).
bool LiesWithin(const kor::shared_ptr<Component>& target, const Component& layer)
{
    kor::shared_ptr<Component> current = target;
    // Parent links form a tree; the count only guards against a broken one.
    for (int steps = 0; current && steps < 4096; ++steps) {
        if (current.Get() == &layer)
            return true;
        if (current->m_parentIndex == 0xffff)
            return false;
        kor::shared_ptr<Component> parent = current->m_parent.Lock();
        if (!parent)
            return true;
        current = std::move(parent);
    }
    return true;
}

}  // namespace

// Opens the drag record without moving anything: m_dragging stays false until UpdateDrag sees the
// dead time and dead zone passed. A press is ignored while a record is held or the mini menu is
// open.
void InterfaceManager::StartDrag(const kor::shared_ptr<Component>& target, std::int32_t x, std::int32_t y,
                                 const kor::shared_ptr<Interface>& owner)
{
    if (!target || !m_dragComponent.Expired() || (m_miniMenu && m_miniMenu->IsOpen()))
        return;
    const std::uint32_t mask = MaskOf(*this, *target);
    if (!(mask & (kDragDepthBits | kWindowBoundBit)) && target->m_dragLayer.Expired())
        return;
    // Set before ResolveDragLayer, which reads both the component and its interface from the
    // record.
    m_dragComponent = target;
    m_dragInterface = owner;
    m_dragInWindow = false;
    bool windowBounded = false;
    kor::shared_ptr<Component> layer = ResolveDragLayer(windowBounded);
    // The component's own layer counts when the mask names neither a depth nor the window.
    if (!layer && !windowBounded)
        layer = target->m_dragLayer.Lock();
    if (windowBounded) {
        m_dragLayer = {};
        m_dragInWindow = true;
    } else {
        m_dragLayer = layer;
    }
    // The first UpdateDrag raises this to 1, the one tick on which the seen flags are not yet
    // required.
    m_dragFrames = 0;
    m_dragging = false;
    m_grabOffset[0] = static_cast<float>(x);
    m_grabOffset[1] = static_cast<float>(y);
}

// Three outcomes: a layer; null with windowBounded true, when the window is the bound or the climb
// fails; null with windowBounded false, when the mask asks for neither or nothing is dragged. The
// window outcome also writes m_dragLayer and m_dragInWindow, so even the calls on release can
// alter the record.
kor::shared_ptr<Component> InterfaceManager::ResolveDragLayer(bool& windowBounded)
{
    windowBounded = false;
    const kor::shared_ptr<Component> dragged = m_dragComponent.Lock();
    if (!dragged)
        return {};
    const auto bounded = [&]() -> kor::shared_ptr<Component> {
        windowBounded = true;
        m_dragLayer = {};
        m_dragInWindow = true;
        return {};
    };
    const std::uint32_t mask = MaskOf(*this, *dragged);
    if (mask & kWindowBoundBit)
        return bounded();
    const std::uint32_t depth = mask >> 18 & 7;
    if (depth == 0)
        return {};
    const kor::shared_ptr<Interface> owner = m_dragInterface.Lock();
    kor::shared_ptr<Component> current = dragged;
    for (std::uint32_t step = 0; step < depth; ++step) {
        if (current->m_parentIndex != dragged->m_parentIndex && current->m_parentIndex != 0xffff)
            return bounded();
        current = GetParentComponent(*current, owner.Get());
        if (!current)
            return bounded();
    }
    return current;
}

// Uses the live parent handle first, then a lookup by index in owner. A root has no parent index,
// so the step goes through the open mount of its interface to the component that holds it,
// crossing from one interface to the next.
kor::shared_ptr<Component> InterfaceManager::GetParentComponent(const Component& component, const Interface* owner)
{
    if (component.m_parentIndex != 0xffff) {
        if (kor::shared_ptr<Component> parent = component.m_parent.Lock())
            return parent;
        return owner ? owner->GetComponent(component.m_parentIndex) : kor::shared_ptr<Component>{};
    }
    const kor::shared_ptr<SubInterfaceMount> mount = FindMountOfInterface(component, owner);
    if (!mount)
        return {};
    return m_interfaceList.FindComponent(mount->m_parentId);
}

kor::shared_ptr<SubInterfaceMount> InterfaceManager::FindMountOfInterface(const Component& component,
                                                                         const Interface* owner)
{
    if (owner && owner->m_scriptFlag)
        return {};
    for (const auto& [parentId, mount] : m_mounts) {
        if (mount && mount->m_interfaceId == component.m_interfaceId && mount->m_state == SubInterfaceMount::kStateOpen)
            return mount;
    }
    return {};
}

// Pointer position less the grab offset, kept inside m_dragBounds, which holds x, y, width,
// height. With x bounds at 100 and 200 wide and a component 50 wide, 270 becomes 250, since 270 +
// 50 passes 300. The far edge is checked last, so a component larger than the bounds lines up with
// that edge and sticks out on the near one.
std::array<float, 2> InterfaceManager::GetDragPosition() const
{
    std::array<float, 2> position = {m_frameContext.pointerX - m_grabOffset[0], m_frameContext.pointerY - m_grabOffset[1]};
    const kor::shared_ptr<Component> dragged = m_dragComponent.Lock();
    if (!dragged)
        return position;
    const std::int32_t sizes[2] = {dragged->m_width, dragged->m_height};
    for (int axis = 0; axis < 2; ++axis) {
        const float low = static_cast<float>(m_dragBounds[axis]);
        const float high = static_cast<float>(m_dragBounds[axis]) + static_cast<float>(m_dragBounds[axis + 2]);
        const float size = static_cast<float>(sizes[axis]);
        if (position[static_cast<std::size_t>(axis)] < low)
            position[static_cast<std::size_t>(axis)] = low;
        if (position[static_cast<std::size_t>(axis)] + size > high)
            position[static_cast<std::size_t>(axis)] = high - size;
    }
    return position;
}

void InterfaceManager::UpdateDrag()
{
    const kor::shared_ptr<Component> dragged = m_dragComponent.Lock();
    if (!dragged)
        return;
    ++m_dragFrames;
    // After the first tick, a component or layer not seen ends the drag with no hook 8 and no drop
    // message.
    if ((!m_dragComponentSeen || !m_dragLayerSeen) && m_dragFrames != 1) {
        ClearDragRecord();
        return;
    }
    if (m_scrollDrag.engagedX || m_scrollDrag.engagedY || m_gesture.xActive || m_gesture.yActive) {
        ClearDragRecord();
        return;
    }
    const std::array<float, 2> position = GetDragPosition();
    float reportX = 0.0f;
    float reportY = 0.0f;
    if (m_dragInWindow) {
        reportX = position[0];
        reportY = position[1];
    } else if (const kor::shared_ptr<Component> layer = m_dragLayer.Lock()) {
        // The script gets a position relative to the layer's content: position 340, bounds at 300
        // and scroll 25 report 65.
        reportX = position[0] - static_cast<float>(m_dragBounds[0]);
        reportY = position[1] - static_cast<float>(m_dragBounds[1]);
        if (layer->IsContainer()) {
            const auto& container = static_cast<const LayerBase&>(*layer);
            reportX += static_cast<float>(container.GetScrollX());
            reportY += static_cast<float>(container.GetScrollY());
        }
    }
    // A second finger counts as a release and takes the path below.
    const bool down = (m_pointerSample.anyHeld || m_touchCount > 0) && m_touchCount < 2;
    if (down) {
        // On the tick of the press the walk may not have met the bounds yet: no move is judged
        // against bounds of an earlier drag.
        if (!m_dragLayerSeen)
            return;
        // Strictly greater: a dead time of 5 is first passed on tick 6. Either axis may pass the
        // dead zone, and fractions are cut first, so with a zone of 5 a move of 5.9 does not count
        // and 6 does.
        if (!m_dragging && !m_rightPressed && m_dragFrames > dragged->m_dragDeadTime) {
            const std::int64_t movedX = TruncToInt32(position[0] - m_dragOrigin[0]);
            const std::int64_t movedY = TruncToInt32(position[1] - m_dragOrigin[1]);
            if (std::llabs(movedX) > dragged->m_dragDeadZone || std::llabs(movedY) > dragged->m_dragDeadZone)
                m_dragging = true;
        }
        if (m_dragging)
            RunHookNow(dragged, 7, TruncToInt32(reportX), TruncToInt32(reportY));
        return;
    }
    if (m_dragging) {
        EndTargeting();
        if (HasHook(*dragged, 8)) {
            kor::shared_ptr<Component> target = m_dropTarget.Lock();
            bool windowBounded = false;
            const kor::shared_ptr<Component> layer = ResolveDragLayer(windowBounded);
            // A target outside the layer reaches hook 8 as null; m_dropTarget itself stays, so the
            // message below is decided on its own.
            if (target && layer && !LiesWithin(target, *layer))
                target = {};
            RunHookNow(dragged, 8, TruncToInt32(reportX), TruncToInt32(reportY), target);
        }
        bool windowBounded = false;
        const kor::shared_ptr<Component> layer = ResolveDragLayer(windowBounded);
        if (!m_dropTarget.Expired() && (layer || windowBounded))
            SendDragDropMessage();
    } else if (m_miniMenu) {
        // The press never became a drag, so it counts as a choice in the menu; adding the grab
        // offset turns the origin back into a pointer position.
        m_miniMenu->RunPendingChoice(m_dragOrigin[0] + m_grabOffset[0], m_dragOrigin[1] + m_grabOffset[1]);
    }
    ClearDragRecord();
}

}  // namespace kor::ui
