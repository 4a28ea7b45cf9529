// Sub-interface mounting: opening, the recursive close, moving, and hooks 40 and 41 over whole
// interfaces.
#include "ui/InterfaceManager.h"

#include "core/log/Logger.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/LayerBase.h"
#include "ui/components/models/ModelComponent.h"

#include <algorithm>
#include <cstdio>

namespace kor::ui {

namespace {

// RaiseHookOnComponents runs scripts for these two hooks only; with another number it walks the
// components without running anything.
constexpr std::uint8_t kHookServerMessage = 40;
constexpr std::uint8_t kHookMountsChanged = 41;
constexpr std::uint16_t kOpcodeCloseModal = 58;
constexpr std::uint16_t kOpcodeDragDrop = 121;

bool Contains(const std::vector<std::int32_t>& ids, std::int32_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A parent id packs the interface into the high 16 bits and the component into the low 16. For
// example 0x02240005 is component 5 of interface 548. The shift is done unsigned so that ids with
// the top bit set don't turn negative.
std::int32_t InterfaceOfParent(std::int32_t parentId)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(parentId) >> 16);
}

}  // namespace

// Returns a reference to a shared empty pointer when nothing is mounted there. A reference to a
// real entry dies with that entry, so callers that go on to run scripts or change the table take a
// copy.
const kor::shared_ptr<SubInterfaceMount>& InterfaceManager::FindMount(std::int32_t parentId) const
{
    static const kor::shared_ptr<SubInterfaceMount> none;
    const auto found = m_mounts.find(parentId);
    return found == m_mounts.end() ? none : found->second;
}

// Tells whether interfaceId already holds the place it is to be mounted in. Say 10 is mounted on a
// component of 5, and 5 is to be mounted on a component of 10: the walk starts at 10, finds its
// holder in 5, and 5 matches. A parent of -1 is no component, so it can't form a loop.
bool InterfaceManager::MountWouldCycle(std::int32_t interfaceId, std::int32_t parentId) const
{
    if (parentId == -1)
        return false;
    // Up from the parent's interface through the mounts holding it; bounded by the table's size so a
    // table that already holds a loop still ends.
    std::int32_t current = InterfaceOfParent(parentId);
    for (std::size_t steps = 0; steps <= m_mounts.size(); ++steps) {
        if (current == interfaceId)
            return true;
        const SubInterfaceMount* holder = nullptr;
        for (const auto& [key, mount] : m_mounts) {
            // Closed mounts can linger in the table until EraseClosedMounts runs, and they no
            // longer hold anything.
            if (mount && mount->m_interfaceId == current && mount->m_state != SubInterfaceMount::kStateClosed) {
                holder = mount.Get();
                break;
            }
        }
        if (!holder || holder->m_parentId == -1)
            return false;
        current = InterfaceOfParent(holder->m_parentId);
    }
    // Each step found a holder, and there were more steps than mounts, so one was visited twice:
    // the table already loops, and the mount is refused.
    return true;
}

// Returns true when the mount must not happen. The warning is written once per interface id, but
// the refusal applies every time.
bool InterfaceManager::RefuseCyclicMount(std::int32_t interfaceId, std::int32_t parentId)
{
    if (!MountWouldCycle(interfaceId, parentId))
        return false;
    if (!Contains(m_refusedMounts, interfaceId)) {
        m_refusedMounts.push_back(interfaceId);
        char line[128];
        std::snprintf(line, sizeof line, "interface %d not mounted under %d:%d: it would hold itself", interfaceId,
                      InterfaceOfParent(parentId), parentId & 0xffff);
        core::Logger::Get().Write(line, kLogWarning);
    }
    return true;
}

void InterfaceManager::ResetModelAnimations(std::int32_t interfaceId)
{
    const kor::shared_ptr<Interface>* loaded = m_interfaceList.FindLoaded(interfaceId);
    if (!loaded)
        return;
    // This copy keeps the interface alive through the loop, whatever happens to the list's own
    // entry.
    const kor::shared_ptr<Interface> held = *loaded;
    for (const ChildEntry& entry : held->m_components) {
        Component* component = entry.component.Get();
        if (component && component->GetType() == ModelComponentBase::kTypeCode) {
            if (auto* model = dynamic_cast<ModelComponentBase*>(component))
                model->RestartAnimation();
        }
    }
}

// Puts a mount in place: closes what is open under the same parent, enters the new one, lays it
// out, then runs load hooks and tells the root interface. With fromScript set those hooks are
// skipped, and the close of the old mount is quiet too. False means that the mount was null or
// would have made a loop.
bool InterfaceManager::OpenSubInterface(const kor::shared_ptr<SubInterfaceMount>& mount, bool fromScript)
{
    if (!mount)
        return false;
    if (RefuseCyclicMount(mount->m_interfaceId, mount->m_parentId))
        return false;
    // A mount being closed (a script of its close mounting anew) is not closed twice.
    const kor::shared_ptr<SubInterfaceMount> existing = FindMount(mount->m_parentId);
    if (existing && existing->m_state != SubInterfaceMount::kStateClosed) {
        std::vector<std::int32_t> closed;
        // The old interface is unloaded only if a different one takes its place. Replacing 10 with
        // 11 unloads 10; mounting 10 over itself keeps it loaded, though its nested script mounts
        // are still closed and unloaded.
        CloseSubInterfaceTree(existing, existing->m_interfaceId != mount->m_interfaceId, fromScript, closed);
        EraseClosedMounts(closed);
    }
    m_mounts[mount->m_parentId] = mount;
    const kor::shared_ptr<Interface> mounted = m_interfaceList.GetInterface(mount->m_interfaceId, false);
    if (mounted) {
        // The size stays 0 by 0 for a mount without a parent component, or when that component
        // isn't found.
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (mount->m_parentId != -1) {
            if (const kor::shared_ptr<Component> parent = m_interfaceList.FindComponent(mount->m_parentId)) {
                width = parent->m_width;
                height = parent->m_height;
            }
        }
        LayoutEntries(TopLevelList(*mounted), width, height, fromScript);
    }
    ResetModelAnimations(mount->m_interfaceId);
    m_pendingContinue = {};
    // Must precede the hooks below, because RaiseHookOnComponents descends only into mounts that
    // are open.
    mount->m_state = SubInterfaceMount::kStateOpen;
    if (!fromScript) {
        if (mounted)
            m_hooks.RunInterfaceLoadHooks(mounted, HookRunner::kLoadHookBudget);
        // Raised on the root only; the walk reaches the other interfaces through their open
        // mounts.
        if (m_rootInterface)
            RaiseHookOnInterface(m_rootInterfaceId, kHookMountsChanged);
    }
    return true;
}

// Closes one mount and, recursively, the script mounts inside it. Entries are only marked closed
// here, and their parent ids gathered in closed; the caller erases them with EraseClosedMounts
// once the whole tree is done. With quiet set, no mounts-changed hook is raised at any depth.
void InterfaceManager::CloseSubInterfaceTree(const kor::shared_ptr<SubInterfaceMount>& mount, bool unload, bool quiet,
                                             std::vector<std::int32_t>& closed)
{
    closed.push_back(mount->m_parentId);
    // Marked before any hook runs, so that a script which mounts anew under this parent sees it as
    // closed, and the walk over components no longer enters it.
    mount->m_state = SubInterfaceMount::kStateClosed;
    if (unload)
        m_interfaceList.Unload(mount->m_interfaceId);
    ClearInterfaceEvents(mount->m_interfaceId);
    if (m_miniMenu)
        m_miniMenu->RemoveInterfaceEntries(mount->m_interfaceId);
    if (!quiet && m_rootInterface)
        RaiseHookOnInterface(m_rootInterfaceId, kHookMountsChanged);
    // The script mounts inside the closed interface, collected before any closes: closing runs
    // scripts, which may change the table.
    std::vector<kor::shared_ptr<SubInterfaceMount>> inside;
    // Children are recognised by the interface half of their table key, so this works although the
    // interface may have been unloaded above. Mounts of other types are not followed.
    for (const auto& [parentId, child] : m_mounts) {
        if (child && child->m_mountType == SubInterfaceMount::kTypeScript &&
            InterfaceOfParent(parentId) == mount->m_interfaceId)
            inside.push_back(child);
    }
    for (const kor::shared_ptr<SubInterfaceMount>& child : inside) {
        // Checked again at this point because scripts run by an earlier sibling's close may
        // already have closed this one.
        if (child->m_state != SubInterfaceMount::kStateClosed && !Contains(closed, child->m_parentId))
            CloseSubInterfaceTree(child, true, quiet, closed);
    }
}

// Erases an entry only if it is null or still closed. A script may have opened a new mount under
// the same parent during the close; the id is then in the list, but the entry belongs to the new
// mount and has to stay.
void InterfaceManager::EraseClosedMounts(const std::vector<std::int32_t>& closed)
{
    for (const std::int32_t parentId : closed) {
        const auto found = m_mounts.find(parentId);
        if (found != m_mounts.end() && (!found->second || found->second->m_state == SubInterfaceMount::kStateClosed))
            m_mounts.erase(found);
    }
}

// The unload flag applies to this interface alone; script mounts nested in it are unloaded
// regardless.
void InterfaceManager::CloseSubInterface(const kor::shared_ptr<SubInterfaceMount>& mount, bool unload, bool quiet)
{
    if (!mount)
        return;
    std::vector<std::int32_t> closed;
    CloseSubInterfaceTree(mount, unload, quiet, closed);
    EraseClosedMounts(closed);
}

// The message, which has an empty body, goes out before anything is closed. The closes are quiet,
// so no mounts-changed hooks run.
void InterfaceManager::CloseModalSubInterfaces(bool sendMessage)
{
    if (sendMessage && m_messages)
        m_messages->SendInterfaceMessage(kOpcodeCloseModal, {});
    std::vector<kor::shared_ptr<SubInterfaceMount>> modal;
    for (const auto& [parentId, mount] : m_mounts)
        if (mount && mount->m_mountType == SubInterfaceMount::kTypeModal)
            modal.push_back(mount);
    std::vector<std::int32_t> closed;
    for (const kor::shared_ptr<SubInterfaceMount>& mount : modal)
        if (mount->m_state != SubInterfaceMount::kStateClosed)
            CloseSubInterfaceTree(mount, true, true, closed);
    m_pendingContinue = {};
    EraseClosedMounts(closed);
}

// Unlike the modal close, this one is not quiet: each closed mount raises the mounts-changed hook
// if there is a root interface.
void InterfaceManager::CloseAllMounts()
{
    // A snapshot, because the hooks run scripts that may change m_mounts during the loop. Mounts
    // which those scripts open are not in it and stay open.
    std::vector<kor::shared_ptr<SubInterfaceMount>> all;
    for (const auto& [parentId, mount] : m_mounts)
        if (mount)
            all.push_back(mount);
    std::vector<std::int32_t> closed;
    for (const kor::shared_ptr<SubInterfaceMount>& mount : all)
        if (mount->m_state != SubInterfaceMount::kStateClosed)
            CloseSubInterfaceTree(mount, true, false, closed);
    m_pendingContinue = {};
    EraseClosedMounts(closed);
}

// Moves the mount without closing, unloading or laying it out again. The loop check comes first,
// so a refused move leaves the table as it was.
void InterfaceManager::MoveSubInterface(const kor::shared_ptr<SubInterfaceMount>& mount, std::int32_t newParentId)
{
    if (!mount || RefuseCyclicMount(mount->m_interfaceId, newParentId))
        return;
    m_mounts.erase(mount->m_parentId);
    m_mounts[newParentId] = mount;
    // The table key and m_parentId have to agree, since closing takes the key to erase from the
    // mount.
    mount->m_parentId = newParentId;
    if (m_rootInterface)
        RaiseHookOnInterface(m_rootInterfaceId, kHookMountsChanged);
}

// The result tells whether the interface was available, not whether a script ran.
bool InterfaceManager::RaiseHookOnInterface(std::int32_t interfaceId, std::uint8_t hook)
{
    const kor::shared_ptr<Interface> loaded = m_interfaceList.GetInterface(interfaceId, false);
    if (!loaded)
        return false;
    // A copy: the scripts run at once and may close this interface or change its lists.
    const std::vector<ChildEntry> entries = loaded->m_components;
    RaiseHookOnComponents(entries, hook);
    return true;
}

// Goes depth first: for a container, its dynamic children come first, then the interface mounted
// on it, then its own script. RaiseHookOnInterface leads back here for the mounted interface, so
// one call on the root covers the tree of open mounts.
void InterfaceManager::RaiseHookOnComponents(const std::vector<ChildEntry>& entries, std::uint8_t hook)
{
    for (const ChildEntry& entry : entries) {
        const kor::shared_ptr<Component>& component = entry.component;
        if (!component)
            continue;
        if (component->IsContainer()) {
            // Held by value, since scripts run during the recursion may alter the container's
            // children.
            const std::vector<ChildEntry> dynamic =
                static_cast<const LayerBase&>(*component).GetEffectiveDynamicOrder();
            RaiseHookOnComponents(dynamic, hook);
            const kor::shared_ptr<SubInterfaceMount> mount = FindMount(component->GetPackedId());
            if (mount && mount->m_state == SubInterfaceMount::kStateOpen)
                RaiseHookOnInterface(mount->m_interfaceId, hook);
        }
        if (!component->m_hooks || (hook != kHookServerMessage && hook != kHookMountsChanged))
            continue;
        const ScriptHook* script = component->m_hooks->m_table.Find(hook);
        if (!script)
            continue;
        // A sub index other than 0xffff marks a dynamic child. Scripts run earlier in this walk
        // may have removed or replaced it while the copied list still holds it, so it must still
        // be the very component its parent has at that index.
        if (hook == kHookMountsChanged && component->m_subIndex != 0xffff) {
            const kor::shared_ptr<Component> parent = component->m_parent.Lock();
            if (!parent || !parent->IsContainer() ||
                static_cast<const LayerBase&>(*parent).FindDynamicChild(component->m_subIndex).Get() != component.Get())
                continue;
        }
        HookRequest request;
        request.hook = hook;
        SetHookScript(request, *script);
        // The packed id alone would not tell dynamic children of one parent apart, so the sub
        // index goes into the key.
        request.m_requestValue = PackComponentKey(component->GetPackedId(), component->m_subIndex);
        request.m_component = component;
        RunHookAtOnce(request, HookRunner::kHookBudget);
    }
}

// Builds the 16-byte body, in which byte order differs from field to field and must be kept
// exactly. A dragged sub index of 0x0103 goes out as 83 01, while the same target sub index goes
// out as 01 83. A dragged id of 0x11223344 becomes 22 11 44 33, but as target id it is plain
// little-endian, 44 33 22 11.
std::array<std::uint8_t, 16> EncodeDragDropMessage(const Component& dragged, const Component& target)
{
    const auto byte = [](std::uint32_t value, int shift) { return static_cast<std::uint8_t>(value >> shift); };
    // The sum wraps within a byte: 0x03 becomes 0x83, and 0x90 becomes 0x10.
    const auto plus128 = [](std::uint32_t value) { return static_cast<std::uint8_t>((value & 0xff) + 128); };
    const std::uint32_t draggedSub = dragged.m_subIndex;
    const std::uint32_t targetSub = target.m_subIndex;
    const auto targetId = static_cast<std::uint32_t>(target.GetPackedId());
    const auto draggedId = static_cast<std::uint32_t>(dragged.GetPackedId());
    // Cut to 16 bits, so a graphic id of -1 is sent as 0xffff.
    const auto targetGraphic = static_cast<std::uint32_t>(target.GetGraphicId()) & 0xffff;
    const auto draggedGraphic = static_cast<std::uint32_t>(dragged.GetGraphicId()) & 0xffff;
    return {plus128(draggedSub),      byte(draggedSub, 8),     byte(targetId, 0),      byte(targetId, 8),
            byte(targetId, 16),       byte(targetId, 24),      byte(targetSub, 8),     plus128(targetSub),
            byte(draggedId, 16),      byte(draggedId, 24),     byte(draggedId, 0),     byte(draggedId, 8),
            byte(targetGraphic, 0),   byte(targetGraphic, 8),  byte(draggedGraphic, 8), byte(draggedGraphic, 0)};
}

void InterfaceManager::SendDragDropMessage()
{
    // Both are weak references; if either component has gone since the drag began, no message is
    // sent.
    const kor::shared_ptr<Component> dragged = m_dragComponent.Lock();
    const kor::shared_ptr<Component> target = m_dropTarget.Lock();
    if (!dragged || !target || !m_messages)
        return;
    const std::array<std::uint8_t, 16> body = EncodeDragDropMessage(*dragged, *target);
    m_messages->SendInterfaceMessage(kOpcodeDragDrop, body);
}

// Forgets the drag but leaves m_dropTarget as it is.
void InterfaceManager::ClearDragRecord()
{
    m_dragComponent = {};
    m_dragInterface = {};
    m_dragLayer = {};
    m_dragging = false;
    m_dragInWindow = false;
}

}  // namespace kor::ui
