/*
 * Gives the debug UI its windows, its panels and the menu tree that lists them. Constructing an
 * entry registers it with the manager, which files a named one under its dotted path, and
 * destroying it takes it out again. While its menu is open a listed window draws its menu item,
 * which toggles it; the manager then calls Draw and Update on the registered entries each frame. A
 * closed window stays registered and can be reopened, whereas a closed panel queues itself for
 * destruction if the manager owns it. Registration, removal and menu drawing happen under the
 * manager's entries mutex.
 */
#include "debugui/DebugUIEntry.h"

#include "core/text/FormatInto.h"
#include "debugui/DebugUI.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <mutex>

namespace kor {

// Get makes the manager if there is none yet, so this form must not be used while the manager
// itself is being constructed or destroyed.
DebugUIEntry::DebugUIEntry(std::string_view name, std::uint16_t menuIdRequest, Kind kind)
    : m_kind(kind), m_menuId(menuIdRequest), m_name(name)
{
    Register(DebugUI::Get());
}

DebugUIEntry::DebugUIEntry(DebugUI& manager, std::string_view name, std::uint16_t menuIdRequest, Kind kind)
    : m_kind(kind), m_menuId(menuIdRequest), m_name(name)
{
    Register(&manager);
}

void DebugUIEntry::Register(DebugUI* manager)
{
    // Get returns null if the manager could not be allocated. The entry then stays unregistered
    // and its destructor does nothing.
    if (!manager)
        return;
    m_manager = manager;
    std::lock_guard lock(manager->m_entriesMutex);
    manager->RegisterLocked(*this);
}

DebugUIEntry::~DebugUIEntry()
{
    // DebugUI::Shutdown clears both, so an entry that outlives the manager stops here.
    if (!m_registered || !m_manager)
        return;
    std::lock_guard lock(m_manager->m_entriesMutex);
    m_manager->RemoveEntry(*this);
}

bool DebugUIEntry::DrawMenuItem(const char*) { return false; }

// Puts the last part first: "Misc.Tweakables" becomes "Tweakables##Misc". The library shows only
// the text before "##" but identifies the window by the whole string, so "A.Stats" and "B.Stats"
// stay separate windows. A name without a dot is kept, and "Misc." becomes "Misc".
std::string DebugUIWindow::MakeTitle(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return std::string(name);
    if (dot + 1 == name.size())
        return std::string(name.substr(0, dot));
    std::string title;
    return util::FormatInto(title, "%.*s##%.*s", static_cast<int>(name.size() - dot - 1), name.data() + dot + 1,
                            static_cast<int>(dot), name.data());
}

DebugUIWindow::DebugUIWindow(std::string_view name, std::function<void()> drawCallback, std::uint16_t menuIdRequest)
    : DebugUIEntry(name, menuIdRequest, Kind::Window), m_title(MakeTitle(name)), m_drawCallback(std::move(drawCallback))
{
}

DebugUIWindow::DebugUIWindow(DebugUI& manager, std::string_view name, std::function<void()> drawCallback,
                             std::uint16_t menuIdRequest)
    : DebugUIEntry(manager, name, menuIdRequest, Kind::Window), m_title(MakeTitle(name)),
      m_drawCallback(std::move(drawCallback))
{
}

// Cuts at the first '#', which gives "Tweakables" for "Tweakables##Misc". The view points into
// m_title.
std::string_view DebugUIWindow::GetDisplayName() const
{
    const std::string_view title = m_title;
    return title.substr(0, title.find('#'));
}

void DebugUIWindow::NotifyIfOpenChanged(bool openBefore)
{
    if (m_onOpenChanged && m_open.m_value != openBefore)
        m_onOpenChanged(m_open.m_value);
}

// The manager draws the menu with its entries mutex held, so the open-changed callback must not
// construct or destroy an entry.
bool DebugUIWindow::DrawMenuItem(const char* icon)
{
    const bool openBefore = m_open.m_value;
    const bool clicked = ImGui::MenuItemEx(m_title.c_str(), icon, nullptr, false, true);
    if (clicked)
        m_open.m_value = !m_open.m_value;
    NotifyIfOpenChanged(openBefore);
    return clicked;
}

void DebugUIWindow::Draw()
{
    const bool openBefore = m_open.m_value;
    if (m_open.m_value) {
        // The null argument means no close button; the menu item closes the window. Begin returns
        // false for a collapsed window and the callback is skipped, but End is due either way.
        if (ImGui::Begin(m_title.c_str(), nullptr, m_autoResize ? ImGuiWindowFlags_AlwaysAutoResize : 0) &&
            m_drawCallback)
            m_drawCallback();
        ImGui::End();
    }
    // Also catches a draw callback that closes its own window.
    NotifyIfOpenChanged(openBefore);
}

// The empty name keeps the panel out of the menus.
DebugUIPanel::DebugUIPanel(std::string_view label) : DebugUIEntry({}, 0, Kind::Unlisted)
{
    // The panel's address makes its library id unique.
    util::FormatInto(m_title, "%.*s##%p", static_cast<int>(label.size()), label.data(), static_cast<const void*>(this));
}

void DebugUIPanel::Draw()
{
    if (!m_open)
        return;
    // Passing m_open adds a close button that clears it. The Update that follows in the same frame
    // sees this.
    if (ImGui::Begin(m_title.c_str(), &m_open, ImGuiWindowFlags_AlwaysAutoResize))
        DrawContents();
    ImGui::End();
}

void DebugUIPanel::Update()
{
    if (m_open) {
        UpdateOpen();
        return;
    }
    DebugUI* manager = GetManager();
    if (!manager || !IsRegistered())
        return;
    // QueueClosedPanel expects the caller to hold this lock. The panel is only queued, as
    // destroying it here would delete the object whose method is running.
    std::lock_guard lock(manager->EntriesMutex());
    manager->QueueClosedPanel(*this);
}

// Returns false, with nothing changed, if this node is not called nodeName. For the window
// "Misc.Tweakables" the root splits off "Misc", finds or makes that node and passes "Tweakables"
// on; nothing is left after that, so the window is listed in "Misc".
bool DebugUIMenuNode::Insert(DebugUIEntry& entry, std::string_view nodeName, std::string_view path)
{
    if (m_name != nodeName)
        return false;
    const std::size_t dot = path.find('.');
    const std::string_view head = path.substr(0, dot);
    const std::string_view rest = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    // A window's last part is its own item, not a menu. For the other kinds the last part becomes
    // a node too, and the entry is listed inside it.
    if (head.empty() || (entry.GetKind() == DebugUIEntry::Kind::Window && rest.empty())) {
        // The latest menu owner replaces an earlier one.
        if (entry.GetKind() == DebugUIEntry::Kind::MenuOwner)
            m_ownerEntry = &entry;
        m_children.push_back(Child{&entry, nullptr});
        entry.m_menuNode = this;
        return true;
    }
    for (Child& child : m_children) {
        if (child.node && child.node->Insert(entry, head, rest))
            return true;
    }
    // The new node is named head, so the insertion below is bound to match it.
    m_children.push_back(Child{nullptr, std::make_unique<DebugUIMenuNode>(this, std::string(head))});
    return m_children.back().node->Insert(entry, head, rest);
}

void DebugUIMenuNode::Remove(DebugUIEntry& entry)
{
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](const Child& c) { return c.entry == &entry; });
    if (it != m_children.end())
        m_children.erase(it);
    entry.m_menuNode = nullptr;
    if (m_children.empty() && m_parent) {
        // Empty menus go, up to the first one that still lists something (or the root). This
        // node is destroyed on the way: nothing of it is touched afterwards.
        DebugUIMenuNode* node = this;
        while (node->m_children.empty() && node->m_parent) {
            DebugUIMenuNode* parent = node->m_parent;
            std::erase_if(parent->m_children, [node](const Child& c) { return c.node.get() == node; });
            node = parent;
        }
        return;
    }
    // Ownership passes to the first remaining menu owner in the order they were added.
    if (m_ownerEntry == &entry) {
        m_ownerEntry = nullptr;
        for (const Child& child : m_children) {
            if (child.entry && child.entry->GetKind() == DebugUIEntry::Kind::MenuOwner) {
                m_ownerEntry = child.entry;
                break;
            }
        }
    }
}

// Looks at direct children only; a dotted path is not split.
const DebugUIMenuNode* DebugUIMenuNode::FindChild(std::string_view name) const
{
    for (const Child& child : m_children) {
        if (child.node && child.node->m_name == name)
            return child.node.get();
    }
    return nullptr;
}

}  // namespace kor
