/*
 * Runs the debug UI: one manager with its own ImGui context, made by the first Get and taken down
 * by Destroy, at the latest at process exit. BuildFrame feeds in the queued input, draws the menu
 * bar and then the registered entries, and last destroys the panels closed meanwhile. One mutex
 * guards the instance and the settings path, another the entry lists and the menu tree. Scale and
 * modified tweakables are loaded through an ImGui settings handler at the end of construction and
 * saved at the start of Shutdown, so SetSettingsFile must come before the first Get.
 */
#include "debugui/DebugUI.h"

#include "core/crypto/Base64.h"
#include "core/text/Integer.h"
#include "debugui/TweakablesWindow.h"
#include "hal/input/InputDevices.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kor {
namespace {

constexpr const char* kUserConfigSection = "UserConfig";

std::mutex& DebugUISingletonMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& DebugUISettingsPath()
{
    static std::string path;
    return path;
}

// Shuts a manager that still exists down at process exit.
struct DebugUIExitGuard {
    ~DebugUIExitGuard() { DebugUI::Destroy(); }
};

// Any non-null result will do: the library passes a section's lines to the read function only if
// opening it returned something.
void* DebugUISettingsOpen(ImGuiContext*, ImGuiSettingsHandler* handler, const char*) { return handler->UserData; }

void DebugUISettingsReadLine(ImGuiContext*, ImGuiSettingsHandler* handler, void*, const char* line)
{
    static_cast<DebugUI*>(handler->UserData)->ReadIniLine(line);
}

void DebugUISettingsWrite(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out)
{
    static_cast<DebugUI*>(handler->UserData)->WriteIni(*out);
}

// Recurses only into menus that are open, as BeginMenu returns false for the others, and EndMenu
// may be called only after a true. The caller holds the entries mutex, since the tree must not
// change during the walk.
void DrawDebugUIMenu(const DebugUIMenuNode& node)
{
    for (const DebugUIMenuNode::Child& child : node.GetChildren()) {
        if (child.node) {
            if (ImGui::BeginMenu(child.node->GetName().c_str())) {
                DrawDebugUIMenu(*child.node);
                ImGui::EndMenu();
            }
        } else if (child.entry) {
            child.entry->DrawMenuItem(nullptr);
        }
    }
}

}  // namespace

std::atomic<DebugUI*> DebugUI::s_instance{nullptr};

DebugUI* DebugUI::Get()
{
    // Once the manager exists no lock is taken. The acquire pairs with the release store below, so
    // a caller that sees the pointer also sees the finished object.
    if (DebugUI* instance = s_instance.load(std::memory_order_acquire))
        return instance;
    // The lock exists before the exit guard, so that it is still there when the guard runs.
    std::mutex& mutex = DebugUISingletonMutex();
    static DebugUIExitGuard exitGuard;
    std::lock_guard lock(mutex);
    // Looked up again under the lock, because another thread may have made the manager between the
    // first check and here.
    DebugUI* instance = s_instance.load(std::memory_order_acquire);
    if (!instance) {
        // Published only once complete: entries the constructor makes register with it directly.
        instance = new (std::nothrow) DebugUI();
        // If the allocation failed, null is stored and returned, and the next Get tries again.
        s_instance.store(instance, std::memory_order_release);
    }
    return instance;
}

void DebugUI::Destroy()
{
    std::lock_guard lock(DebugUISingletonMutex());
    // The pointer is cleared before the teardown, so Get no longer hands out the dying manager.
    // Shutdown and the destructor run with the singleton lock held: nothing they call may use Get,
    // which would now try to take that lock on the same thread.
    DebugUI* instance = s_instance.exchange(nullptr, std::memory_order_acq_rel);
    if (!instance)
        return;
    instance->Shutdown();
    delete instance;
}

// The constructor copies the path, so a change affects only a manager made later.
void DebugUI::SetSettingsFile(std::string path)
{
    std::lock_guard lock(DebugUISingletonMutex());
    DebugUISettingsPath() = std::move(path);
}

DebugUI::DebugUI() : m_settingsFile(DebugUISettingsPath())
{
    // Remembered and restored at the end, so that making the manager does not disturb other code
    // that uses ImGui with a context of its own.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    // The manager reads and writes its settings file itself.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    // Pairs each library key with the engine's number for it. Tab, 512, lands in slot 0, Enter,
    // 525, in slot 13 and keypad Enter, 627, in slot 115.
    const std::pair<ImGuiKey, std::int32_t> keyMap[] = {
        {ImGuiKey_Tab, 512},      {ImGuiKey_LeftArrow, 513}, {ImGuiKey_RightArrow, 514}, {ImGuiKey_UpArrow, 515},
        {ImGuiKey_DownArrow, 516}, {ImGuiKey_PageUp, 517},   {ImGuiKey_PageDown, 518},  {ImGuiKey_Home, 519},
        {ImGuiKey_End, 520},      {ImGuiKey_Insert, 521},    {ImGuiKey_Delete, 522},    {ImGuiKey_Backspace, 523},
        {ImGuiKey_Space, 524},    {ImGuiKey_Enter, 525},     {ImGuiKey_Escape, 526},    {ImGuiKey_KeyPadEnter, 627},
        {ImGuiKey_A, 546},        {ImGuiKey_C, 548},         {ImGuiKey_V, 567},         {ImGuiKey_X, 569},
        {ImGuiKey_Y, 570},        {ImGuiKey_Z, 571}};
    // The library's key slots are the newer key numbers less 512.
    for (const auto& [libraryKey, key] : keyMap)
        io.KeyMap[libraryKey] = key - 512;

    ImGuiSettingsHandler handler;
    handler.TypeName = kUserConfigSection;
    // The library finds the handler for a section by this hash, so it must be taken from the same
    // string as TypeName.
    handler.TypeHash = ImHashStr(kUserConfigSection);
    handler.ReadOpenFn = DebugUISettingsOpen;
    handler.ReadLineFn = DebugUISettingsReadLine;
    handler.WriteAllFn = DebugUISettingsWrite;
    handler.UserData = this;
    // Must precede the load at the end of the constructor: lines of a section without a handler
    // are skipped.
    m_context->SettingsHandlers.push_back(handler);

    ConnectListeners();
    // The window is given the manager explicitly. Get is still running and holds the singleton
    // lock, so an entry that called it here would lock that mutex twice.
    AddEntry(std::make_unique<TweakablesWindow>(*this));
    // Made before the settings are loaded, because ReadIniLine dereferences it.
    m_persistTypedTweakables = std::make_unique<TweakableValue<bool>>(true);
    m_dockingEnabled = std::make_unique<TweakableValue<bool>>(false);

    if (!m_settingsFile.empty())
        ImGui::LoadIniSettingsFromDisk(m_settingsFile.c_str());
    // Without an earlier context, the manager's own stays current.
    if (previous)
        ImGui::SetCurrentContext(previous);
}

// The teardown is done by Shutdown, which Destroy calls first.
DebugUI::~DebugUI() = default;

void DebugUI::MakeCurrent() const
{
    if (ImGui::GetCurrentContext() != m_context)
        ImGui::SetCurrentContext(m_context);
}

// The order matters: settings are saved while the context and the tweakables still exist, then the
// entries go, then the context, then the tweakables. A renderer has to be shut down before this,
// as its backend record hangs on the context.
void DebugUI::Shutdown()
{
    MakeCurrent();
    m_context->SettingsDirtyTimer = 0.0f;
    if (!m_settingsFile.empty()) {
        std::size_t size = 0;
        // The text belongs to the library's context and is not freed here.
        const char* text = ImGui::SaveIniSettingsToMemory(&size);
        if (std::FILE* file = std::fopen(m_settingsFile.c_str(), "wt")) {
            std::fwrite(text, 1, size, file);
            std::fclose(file);
        }
    }

    std::vector<std::unique_ptr<DebugUIEntry>> owned;
    {
        std::lock_guard lock(m_entriesMutex);
        // Every entry still registered lets go of the manager, so that none that outlives it
        // reaches back into freed memory; the owned ones then die without taking the lock.
        for (DebugUIEntry* entry : m_registeredEntries) {
            if (entry->m_menuNode)
                entry->m_menuNode->Remove(*entry);
            entry->SetRegistered(false);
            entry->m_manager = nullptr;
        }
        m_registeredEntries.clear();
        m_pendingRemoval.clear();
        owned = std::move(m_ownedEntries);
        m_ownedEntries.clear();
        // This runs under m_entriesMutex. The entry destructors skip their own locking because the
        // loop above cleared their registration; a destructor that took the mutex in some other
        // way would block on itself.
        owned.clear();
    }

    AttachInput(nullptr);
    DisconnectListeners();
    ImGui::DestroyContext(m_context);
    m_context = nullptr;
    Tweakables::Destroy();
    m_indexBuffers.ReleaseAll();
    m_indexBuffers.Replace(nullptr);
    m_vertexBuffers.ReleaseAll();
    m_vertexBuffers.Replace(nullptr);
}

// Only records ownership. The entry registered itself when it was constructed, and since that
// takes the same mutex, it has to be complete before the lock here.
void DebugUI::AddEntry(std::unique_ptr<DebugUIEntry> entry)
{
    if (!entry)
        return;
    std::lock_guard lock(m_entriesMutex);
    m_ownedEntries.push_back(std::move(entry));
}

// The caller holds m_entriesMutex. This runs from the entry's base constructor, when the derived
// part does not exist yet, so it must not call overridden methods.
void DebugUI::RegisterLocked(DebugUIEntry& entry)
{
    m_registeredEntries.push_back(&entry);
    // An entry without a name is still drawn each frame but is listed in no menu.
    if (!entry.m_name.empty()) {
        m_menuRoot.Insert(entry, {}, entry.m_name);
        // A non-zero request only asks for an id; its value is replaced. With the counter at 4, a
        // request of 1 yields id 5.
        if (entry.m_menuId != 0)
            entry.m_menuId = ++m_menuRoot.m_nextMenuId;
        m_menuChanged = true;
    }
    entry.SetRegistered(true);
}

// Called from the entry's destructor with m_entriesMutex held.
void DebugUI::RemoveEntry(DebugUIEntry& entry)
{
    auto it = std::find(m_registeredEntries.begin(), m_registeredEntries.end(), &entry);
    if (it != m_registeredEntries.end())
        m_registeredEntries.erase(it);
    // A pointer left in the queue could match a new entry made at the same address, and
    // RemoveClosedPanels would destroy that one.
    std::erase(m_pendingRemoval, &entry);
    if (entry.m_menuNode)
        entry.m_menuNode->Remove(entry);
    entry.SetRegistered(false);
}

// The caller holds m_entriesMutex. A panel the manager does not own is not queued, so closing it
// merely hides it.
void DebugUI::QueueClosedPanel(DebugUIEntry& panel)
{
    const bool owned = std::any_of(m_ownedEntries.begin(), m_ownedEntries.end(),
                                   [&](const std::unique_ptr<DebugUIEntry>& e) { return e.get() == &panel; });
    if (owned && std::find(m_pendingRemoval.begin(), m_pendingRemoval.end(), &panel) == m_pendingRemoval.end())
        m_pendingRemoval.push_back(&panel);
}

// Hands out a copy, so the caller can walk it without the lock. The pointers do not keep the
// entries alive.
std::vector<DebugUIEntry*> DebugUI::GetRegisteredEntries()
{
    std::lock_guard lock(m_entriesMutex);
    return m_registeredEntries;
}

std::size_t DebugUI::GetOwnedEntryCount()
{
    std::lock_guard lock(m_entriesMutex);
    return m_ownedEntries.size();
}

void DebugUI::SetScale(float scale)
{
    // Rejects NaN, infinity and values out of range, which also covers a damaged settings file.
    if (!std::isfinite(scale) || scale < kMinScale || scale > kMaxScale)
        return;
    MakeCurrent();
    ImGui::GetIO().FontGlobalScale = scale;
    // ScaleAllSizes multiplies the sizes as they are now, so it gets the ratio to the last scale.
    // Going from 1.5 to 2 passes about 1.33; passing 2 would scale on top of the earlier 1.5.
    ImGui::GetStyle().ScaleAllSizes(m_scale != 0.0f ? scale / m_scale : scale);
    m_scale = scale;
}

void DebugUI::ReadIniLine(std::string_view line)
{
    // Splits at the first '=', so the padding at the end of a Base64 value stays in the value. A
    // line without '=' becomes a key with an empty value.
    const std::size_t equals = line.find('=');
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
    if (key == "Scale") {
        float scale = 0.0f;
        if (util::ParseFloat(value, scale))
            SetScale(scale);
        return;
    }
    if (key != "Tweakables")
        return;
    Tweakables& tweakables = Tweakables::Get();
    tweakables.LoadText(value);
    // Has to follow LoadText, so that the resets apply to the values just loaded.
    if (!m_persistTypedTweakables->m_value) {
        for (Tweakable* item : tweakables.GetItems()) {
            if (item->GetTypeId() == kTypedTweakableId)
                item->Reset();
        }
    }
    // The docking switch is kept in m_dockingEnabled only: this library has no docking.
}

void DebugUI::WriteIni(ImGuiTextBuffer& out)
{
    // The library matches the first bracket to the handler's type name, so it must equal
    // kUserConfigSection.
    out.append("[UserConfig][UserConfig]\n");
    // Two decimals are kept: a scale of 1.333 comes back as 1.33.
    out.appendf("Scale=%.2f\n", static_cast<double>(m_scale));
    const std::vector<std::uint8_t> blob = Tweakables::Get().WriteModified();
    // With nothing modified the line is left out.
    if (!blob.empty()) {
        std::string text;
        util::Base64Encode(text, blob, util::Base64Tables::Get().standardAlphabet);
        out.appendf("Tweakables=%s\n", text.c_str());
    }
    out.append("\n");
}

// Returns null while hidden. Otherwise the draw data belongs to the library and holds until its
// next frame begins, so a renderer on another thread needs a copy.
ImDrawData* DebugUI::BuildFrame(float seconds, float width, float height)
{
    if (!IsVisible()) {
        // Done once, on the first call after the UI was hidden.
        if (m_wasVisible)
            ResetHeldInput();
        m_wasVisible = false;
        return nullptr;
    }
    m_wasVisible = true;
    MakeCurrent();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(width, 1.0f), std::max(height, 1.0f));
    // The library needs a positive time step, so zero, negative and non-finite values become one
    // sixtieth of a second.
    io.DeltaTime = seconds > 0.0f && std::isfinite(seconds) ? seconds : 1.0f / 60.0f;
    // NewFrame requires a built font atlas. Fetching the pixels builds it; the pixels themselves
    // are not used here.
    if (!io.Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int atlasWidth = 0;
        int atlasHeight = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    }
    // Must come before NewFrame, which turns the input state into this frame's clicks and key
    // presses.
    ApplyQueuedInput();
    ImGui::NewFrame();
    DrawMenuBar();
    DrawEntries();
    ImGui::Render();
    m_wantsMouse.store(io.WantCaptureMouse, std::memory_order_release);
    m_wantsKeyboard.store(io.WantCaptureKeyboard, std::memory_order_release);
    // Comes after the drawing, so no panel is destroyed while DrawEntries still holds a pointer to
    // it.
    RemoveClosedPanels();
    return ImGui::GetDrawData();
}

void DebugUI::DrawMenuBar()
{
    if (!ImGui::BeginMainMenuBar()) {
        m_menuBarHeight.store(0, std::memory_order_release);
        return;
    }
    // Has to be read between begin and end, while the bar is the library's current window.
    m_menuBarHeight.store(static_cast<std::int32_t>(ImGui::GetWindowSize().y), std::memory_order_release);
    {
        // Menu callbacks (a window's open-changed callback) must not make or destroy entries.
        std::lock_guard lock(m_entriesMutex);
        DrawDebugUIMenu(m_menuRoot);
    }
    ImGui::EndMainMenuBar();
}

void DebugUI::DrawEntries()
{
    // Drawn outside the lock: a panel's Update takes it.
    for (DebugUIEntry* entry : GetRegisteredEntries()) {
        // The loop runs over a copy of raw pointers, so no Draw or Update may destroy another
        // registered entry.
        entry->Draw();
        entry->Update();
    }
}

void DebugUI::RemoveClosedPanels()
{
    std::vector<std::unique_ptr<DebugUIEntry>> closed;
    {
        std::lock_guard lock(m_entriesMutex);
        for (DebugUIEntry* panel : m_pendingRemoval) {
            // The queue holds plain addresses. One that no longer matches an owned entry is
            // skipped without being dereferenced.
            auto it = std::find_if(m_ownedEntries.begin(), m_ownedEntries.end(),
                                   [&](const std::unique_ptr<DebugUIEntry>& e) { return e.get() == panel; });
            if (it != m_ownedEntries.end()) {
                closed.push_back(std::move(*it));
                m_ownedEntries.erase(it);
            }
        }
        m_pendingRemoval.clear();
    }
    // Destroyed outside the lock: each unregisters itself.
    closed.clear();
}

}  // namespace kor
