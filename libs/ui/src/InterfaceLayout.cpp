// The layout pass: the root at the window size, containers' contents at their content size, hook 43
// for components whose size changed (or every one on a forced pass).
#include "ui/InterfaceManager.h"

#include "ui/components/Component.h"
#include "ui/components/Interface.h"
#include "ui/components/Layer.h"
#include "ui/components/LayerBase.h"

#include <algorithm>

namespace kor::ui {
namespace {

constexpr std::uint8_t kTypeCutsceneLayer = 7;
constexpr std::uint8_t kTypePagedCarousel = 16;
constexpr std::uint8_t kTypeLayer = 19;
constexpr std::uint8_t kTypePanel = 20;
constexpr std::uint8_t kTypeGrid = 21;
constexpr std::uint8_t kTypePagedLayer = 22;
constexpr std::uint8_t kTypeGroupBox = 23;

std::uint32_t MarginByte(std::uint32_t packed, int side) { return (packed >> (side * 8)) & 0xff; }
std::int32_t MarginOrZero(std::uint32_t packed, int side)
{
    const std::uint32_t byte = MarginByte(packed, side);
    return byte == 255 ? 0 : static_cast<std::int32_t>(byte);
}

// Containers whose content the pass lays out at the content box (the cutscene layer is a layer).
bool LaysOutContent(std::uint8_t type)
{
    return type == kTypeLayer || type == kTypeGroupBox || type == kTypePagedLayer || type == kTypeCutsceneLayer;
}

bool ArrangesChildren(std::uint8_t type)
{
    return type == kTypePanel || type == kTypeGrid || type == kTypePagedCarousel;
}

// How many entries of a list ahead the pass asks for the components' memory: the components lie
// scattered over their pool, and the pass reads of each the modes and geometry near the front and,
// of a container, the scroll size, lists, plain-layout flag and margins right after the component
// part. Only those lines are asked for: a line fetched and never read takes a place in the cache
// that the next components need.
constexpr std::size_t kPrefetchAhead = 8;

void PrefetchForLayout(const ChildEntry& entry)
{
    const Component* component = entry.component.Get();
    if (!component)
        return;
    // The modes to the last size value (56 bytes: one line of a layer's pooled slot; the aspect values
    // after them are read for aspect modes only).
    __builtin_prefetch(&component->m_xMode);
    // A container's part from the scroll size to a layer's margins (112 bytes: three lines at most);
    // for a component that is no container these lines are of a neighbour and cost a fetch only.
    const auto* bytes = reinterpret_cast<const char*>(component);
    __builtin_prefetch(bytes + sizeof(Component) + 32);
    __builtin_prefetch(bytes + sizeof(Component) + 96);
    __builtin_prefetch(bytes + sizeof(Layer) - 1);
}

}  // namespace

void InterfaceManager::QueueSizeHook(const kor::shared_ptr<Component>& component)
{
    // Most components hold no hook at all (a first layout changes the size of every component).
    if (component && component->m_hooks)
        QueueHookRequest(m_hookRequests, kHookSizeChanged, component);
}

void InterfaceManager::ResizeRoot()
{
    const InterfaceSize units = m_client.GetWindowSizeInUnits();
    m_windowWidth = units.width;
    m_windowHeight = units.height;
    if (m_rootInterface)
        LayoutChildren(TopLevelList(*m_rootInterface), m_windowWidth, m_windowHeight);
}

void InterfaceManager::LayoutChildren(const std::vector<ChildEntry>& list, std::int32_t width, std::int32_t height)
{
    LayoutList(list, width, height, true);
}

void InterfaceManager::LayoutEntries(const std::vector<ChildEntry>& list, std::int32_t width, std::int32_t height,
                                     bool allowHook)
{
    LayoutList(list, width, height, allowHook);
}

void InterfaceManager::LayoutList(const std::vector<ChildEntry>& list, std::int32_t width, std::int32_t height,
                                  bool allowHook)
{
    // A hook or a container may not change the list; still, it is read again after every call out
    // of the loop (a copy would allocate per pass). Between calls its entries and count stay at hand.
    const ChildEntry* entries = list.data();
    std::size_t count = list.size();
    // A layer none of whose lists was ever given an entry is known empty from its first line; the
    // others have their lists read.
    const auto holdsAnything = [this](const Layer& layer) {
        return (layer.MayHoldChildren() &&
                (!layer.GetEffectiveStaticOrder().empty() || !layer.GetEffectiveDynamicOrder().empty())) ||
               !m_mounts.empty();
    };
    for (std::size_t i = 0; i < std::min(count, kPrefetchAhead); ++i)
        PrefetchForLayout(entries[i]);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kPrefetchAhead < count)
            PrefetchForLayout(entries[i + kPrefetchAhead]);
        Component* component = entries[i].component.Get();
        if (!component)
            continue;
        const bool changed = component->ResolveSize(width, height, m_viewportOffset);
        component->ResolvePosition(width, height);
        if (component->m_subtractParentMargins) {
            component->m_layoutX += m_viewportOffset.left;
            component->m_layoutY += m_viewportOffset.top;
        }
        bool calledOut = false;
        if (allowHook && (m_forceRelayout || changed)) {
            QueueSizeHook(entries[i].component);
            calledOut = true;
        }
        if (component->IsContainerBase()) {
            auto& container = static_cast<LayerBase&>(*component);
            if (!container.HasPlainLayout()) {
                LayoutContainer(container, allowHook);
                calledOut = true;
            } else if (holdsAnything(static_cast<const Layer&>(container))) {
                // Most layers of an interface hold nothing: those end at the test, without a call.
                LayoutContentOf(static_cast<Layer&>(container), kTypeLayer, allowHook);
                calledOut = true;
            }
        }
        if (calledOut) {
            entries = list.data();
            count = list.size();
        }
    }
}

void InterfaceManager::LayoutComponent(const kor::shared_ptr<Component>& component, bool allowHook, bool layoutSelf)
{
    if (!component)
        return;
    if (layoutSelf && component->m_subIndex != 0xffff) {
        // A dynamic child whose parent is gone keeps its size.
        if (const kor::shared_ptr<Component> parent = component->m_parent.Lock()) {
            if (ArrangesChildren(parent->GetType())) {
                LayoutComponent(parent, allowHook, false);
                return;
            }
            const bool changed = component->ResolveSize(parent->m_width, parent->m_height, m_viewportOffset);
            if (allowHook && (m_forceRelayout || changed))
                QueueSizeHook(component);
        }
    }
    if (component->IsContainerBase())
        LayoutContainer(static_cast<LayerBase&>(*component), allowHook);
}

void InterfaceManager::LayoutContainer(LayerBase& container, bool allowHook)
{
    // A layer or a view built on it (the cutscene layer among them) lays out its content as a
    // layer. Its type code is not asked for: the virtual call would read the object's first line,
    // which the pass has no other use for.
    if (container.HasPlainLayout()) {
        LayoutContentOf(static_cast<Layer&>(container), kTypeLayer, allowHook);
        return;
    }
    const std::uint8_t type = container.GetType();
    if (LaysOutContent(type)) {
        LayoutContent(container, type, allowHook);
        return;
    }
    if (!container.Relayout(true))
        return;
    for (const std::vector<ChildEntry>* list : {&container.GetEffectiveStaticOrder(), &container.GetEffectiveDynamicOrder()}) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const kor::shared_ptr<Component>& child = (*list)[i].component;
            if (!child)
                continue;
            if (allowHook)
                QueueSizeHook(child);
            if (child->IsContainerBase())
                LayoutContainer(static_cast<LayerBase&>(*child), allowHook);
        }
    }
}

void InterfaceManager::LayoutContainerContent(LayerBase& container, bool allowSizeHook)
{
    LayoutContent(container, container.GetType(), allowSizeHook);
}

void InterfaceManager::LayoutContent(LayerBase& container, std::uint8_t type, bool allowSizeHook)
{
    if (container.HasPlainLayout())
        LayoutContentOf(static_cast<Layer&>(container), type, allowSizeHook);
    else
        LayoutContentOf(container, type, allowSizeHook);
}

// For a layer (its operations final: read in place) or any other container; type matters only to
// a group box and a paged layer, so a layer passes its own code whatever view it is.
template <class Container>
void InterfaceManager::LayoutContentOf(Container& container, std::uint8_t type, bool allowSizeHook)
{
    std::int32_t width = container.m_width;
    std::int32_t height = container.m_height;
    if (const std::int32_t scrollWidth = container.GetScrollWidth())
        width = scrollWidth;
    if (const std::int32_t scrollHeight = container.GetScrollHeight())
        height = scrollHeight;

    std::uint32_t margins = container.GetContentMargins(0);
    if (type == kTypeGroupBox || type == kTypePagedLayer) {
        const ContainerLayoutDefaults defaults = container.GetLayoutDefaults();
        for (int side = 0; side < 4; ++side) {
            if (MarginByte(margins, side) == 255) {
                margins = (margins & ~(0xffu << (side * 8))) | (MarginByte(defaults.defaultMargins, side) << (side * 8));
            }
        }
        if (type == kTypeGroupBox)
            height -= std::min(defaults.titleBand1 + defaults.titleBand2, height);
    }
    // Both sums are kept to 8 bits; the box shrinks on both axes or on neither.
    const std::int32_t horizontal = (MarginOrZero(margins, 0) + MarginOrZero(margins, 2)) & 0xff;
    const std::int32_t vertical = (MarginOrZero(margins, 1) + MarginOrZero(margins, 3)) & 0xff;
    if (width >= horizontal && height >= vertical) {
        width -= horizontal;
        height -= vertical;
    }
    if (const std::vector<ChildEntry>& list = container.GetEffectiveStaticOrder(); !list.empty())
        LayoutList(list, width, height, allowSizeHook);
    if (const std::vector<ChildEntry>& list = container.GetEffectiveDynamicOrder(); !list.empty())
        LayoutList(list, width, height, allowSizeHook);
    // A sub-interface mounted under the container (whatever the mount's state).
    if (m_mounts.empty())
        return;
    if (const kor::shared_ptr<SubInterfaceMount>& mount = FindMount(container.GetPackedId())) {
        if (const kor::shared_ptr<Interface> mounted = m_interfaceList.GetInterface(mount->m_interfaceId, false))
            LayoutList(TopLevelList(*mounted), width, height, allowSizeHook);
    }
}

void InterfaceManager::LayoutSingle(const kor::shared_ptr<Component>& component, const kor::shared_ptr<Interface>& owner)
{
    if (!component)
        return;
    // A root of a mounted interface lays out against the container it is mounted under.
    kor::shared_ptr<Component> parent = component->m_parent.Lock();
    if (!parent)
        parent = GetParentComponent(*component, owner.Get());
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (parent) {
        width = parent->m_width;
        height = parent->m_height;
        if (parent->GetType() == kTypeGroupBox && parent->IsContainer()) {
            const ContainerLayoutDefaults defaults = static_cast<const LayerBase&>(*parent).GetLayoutDefaults();
            const std::int32_t bands = defaults.titleBand1 + defaults.titleBand2;
            if (height > bands)
                height -= bands;
        }
        // Only a fully set margin word counts here, each axis on its own.
        const std::uint32_t margins = parent->GetContentMargins(0);
        if (MarginByte(margins, 0) != 255 && MarginByte(margins, 1) != 255 && MarginByte(margins, 2) != 255 &&
            MarginByte(margins, 3) != 255) {
            const auto horizontal = static_cast<std::int32_t>((MarginByte(margins, 0) + MarginByte(margins, 2)) & 0xff);
            const auto vertical = static_cast<std::int32_t>((MarginByte(margins, 1) + MarginByte(margins, 3)) & 0xff);
            if (width > horizontal)
                width -= horizontal;
            if (height > vertical)
                height -= vertical;
        }
    } else {
        const InterfaceSize units = m_client.GetWindowSizeInUnits();
        width = units.width;
        height = units.height;
    }
    component->ResolveSize(width, height, m_viewportOffset);
    component->ResolvePosition(width, height);
    if (component->m_subtractParentMargins) {
        component->m_layoutX += m_viewportOffset.left;
        component->m_layoutY += m_viewportOffset.top;
    }
}

}  // namespace kor::ui
