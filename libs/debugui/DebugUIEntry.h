#pragma once

#include "debugui/Tweakables.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kor {

class DebugUI;
class DebugUIMenuNode;

// Something the debug UI lists: a window with a menu item, a panel, or a menu's owner. An entry
// registers with the manager when it is made (its dotted name places it in the menu tree: the
// window "Misc.Tweakables" is the item Tweakables in the menu Misc) and unregisters when it dies.
// Entries may be made and destroyed on any thread that does not hold the manager's entry lock.
class DebugUIEntry {
public:
    enum class Kind : std::uint8_t { Unlisted = 0, MenuOwner = 1, Window = 2 };

    // menuIdRequest: non-zero asks for the next menu id of the manager.
    DebugUIEntry(std::string_view name, std::uint16_t menuIdRequest, Kind kind);
    virtual ~DebugUIEntry();
    DebugUIEntry(const DebugUIEntry&) = delete;
    DebugUIEntry& operator=(const DebugUIEntry&) = delete;

    // Main thread, inside a menu: the entry's menu item; true when clicked.
    virtual bool DrawMenuItem(const char* icon);
    // Main thread, inside a library frame.
    virtual void Draw() = 0;
    virtual void Update() {}
    virtual void SetRegistered(bool registered) { m_registered = registered; }
    virtual std::string_view GetDisplayName() const { return {}; }

    bool IsRegistered() const { return m_registered; }
    Kind GetKind() const { return m_kind; }
    std::uint16_t GetMenuId() const { return m_menuId; }
    const DebugUIMenuNode* GetMenuNode() const { return m_menuNode; }
    const std::string& GetName() const { return m_name; }

protected:
    // For entries the manager makes inside its constructor, before it is published.
    DebugUIEntry(DebugUI& manager, std::string_view name, std::uint16_t menuIdRequest, Kind kind);
    // The manager the entry registered with; null when there was none.
    DebugUI* GetManager() const { return m_manager; }

private:
    friend class DebugUI;
    friend class DebugUIMenuNode;

    void Register(DebugUI* manager);

    DebugUI* m_manager = nullptr;  // the manager the entry registered with
    bool m_registered = false;
    Kind m_kind;
    std::uint16_t m_menuId;
    DebugUIMenuNode* m_menuNode = nullptr;
    std::string m_name;
};

// A window listed in the menu; its menu item opens and closes it. Drawn while open.
class DebugUIWindow : public DebugUIEntry {
public:
    DebugUIWindow(std::string_view name, std::function<void()> drawCallback, std::uint16_t menuIdRequest = 0);

    bool DrawMenuItem(const char* icon) override;
    void Draw() override;
    std::string_view GetDisplayName() const override;

    bool IsOpen() const { return m_open.m_value; }
    void SetOpen(bool open) { m_open.m_value = open; }
    const std::string& GetTitle() const { return m_title; }
    void SetOnOpenChanged(std::function<void(bool)> callback) { m_onOpenChanged = std::move(callback); }
    void SetAutoResize(bool autoResize) { m_autoResize = autoResize; }

    // "Misc.Tweakables" -> "Tweakables##Misc": the last component, with the rest as the library id.
    static std::string MakeTitle(std::string_view name);

protected:
    DebugUIWindow(DebugUI& manager, std::string_view name, std::function<void()> drawCallback,
                  std::uint16_t menuIdRequest);

private:
    void NotifyIfOpenChanged(bool openBefore);

    TweakableValue<bool> m_open{false};
    std::string m_title;
    std::function<void()> m_drawCallback;
    std::function<void(bool)> m_onOpenChanged;
    bool m_autoResize = true;
};

// A window outside the menu with a close button; once closed, the manager removes it (when it
// owns it). Its library title is unique to the panel.
class DebugUIPanel : public DebugUIEntry {
public:
    explicit DebugUIPanel(std::string_view label);

    void Draw() override;
    void Update() override;
    virtual void UpdateOpen() {}
    virtual void DrawContents() = 0;

    bool IsOpen() const { return m_open; }
    void Close() { m_open = false; }
    const std::string& GetTitle() const { return m_title; }

private:
    std::string m_title;
    bool m_open = true;
};

// One menu of the tree: its child menus and the entries listed in it, in insertion order.
// Guarded by the manager's entry lock.
class DebugUIMenuNode {
public:
    struct Child {
        DebugUIEntry* entry = nullptr;            // an entry (not owned), or
        std::unique_ptr<DebugUIMenuNode> node;    // a child menu
    };

    DebugUIMenuNode() = default;
    DebugUIMenuNode(DebugUIMenuNode* parent, std::string name) : m_parent(parent), m_name(std::move(name)) {}

    // Places entry under this node when its name is nodeName, following path (dotted); true when placed.
    bool Insert(DebugUIEntry& entry, std::string_view nodeName, std::string_view path);
    // Takes entry out of this node; menus left empty go with it, up to the root.
    void Remove(DebugUIEntry& entry);

    const DebugUIMenuNode* GetParent() const { return m_parent; }
    const std::string& GetName() const { return m_name; }
    const std::vector<Child>& GetChildren() const { return m_children; }
    const DebugUIEntry* GetOwnerEntry() const { return m_ownerEntry; }
    // The child menu named name, or null.
    const DebugUIMenuNode* FindChild(std::string_view name) const;

    // The last menu id handed out (used on the root).
    std::uint16_t m_nextMenuId = 0;

private:
    friend class DebugUI;

    DebugUIMenuNode* m_parent = nullptr;
    std::string m_name;
    std::vector<Child> m_children;
    DebugUIEntry* m_ownerEntry = nullptr;
};

}  // namespace kor
