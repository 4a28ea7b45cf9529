/*
 * Draws the window that lists the tweakables, with a name filter, a switch for modified ones and a
 * button that resets them all. The constructor gives DebugUIWindow a callback to DrawContents.
 * Each draw lowercases the filter once and then lets the items that pass both the switch and
 * MatchesFilter draw themselves. Filter text and switch are members, so they last from one draw to
 * the next.
 */
#include "debugui/TweakablesWindow.h"

#include <imgui.h>

#include <cctype>
#include <string>

namespace kor {

TweakablesWindow::TweakablesWindow(DebugUI& manager)
    : DebugUIWindow(manager, kName, [this] { DrawContents(); }, 1)
{
}

// Finds the filter anywhere in the name, ignoring case. The filter must already be in lower case,
// since only the name is lowered here.
bool TweakablesWindow::MatchesFilter(std::string_view name, std::string_view lowerFilter)
{
    if (lowerFilter.empty())
        return true;
    if (name.size() < lowerFilter.size())
        return false;
    std::string lowerName(name);
    for (char& c : lowerName)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowerName.find(lowerFilter) != std::string::npos;
}

void TweakablesWindow::DrawContents()
{
    ImGui::TextUnformatted("Filter");
    ImGui::SameLine(0.0f, -1.0f);
    ImGui::InputText("##FilterInputField", m_filter.data(), m_filter.size());
    if (m_filter[0] != '\0') {
        ImGui::SameLine();
        if (ImGui::Button("X"))
            m_filter[0] = '\0';
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Clear the filter");
    }
    ImGui::SameLine(0.0f, 10.0f);
    if (ImGui::Button(m_showModifiedOnly ? "Show All" : "Show Modified"))
        m_showModifiedOnly = !m_showModifiedOnly;
    ImGui::SameLine();
    Tweakables& tweakables = Tweakables::Get();
    if (ImGui::Button("Reset All"))
        tweakables.ResetAll();

    if (ImGui::BeginChildFrame(ImGui::GetID("##Entries"), ImVec2(650.0f, 500.0f),
                               ImGuiWindowFlags_HorizontalScrollbar)) {
        std::string lowerFilter(m_filter.data());
        for (char& c : lowerFilter)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (Tweakable* item : tweakables.GetItems()) {
            if (m_showModifiedOnly && !item->IsModified())
                continue;
            if (!MatchesFilter(item->GetName(), lowerFilter))
                continue;
            item->Draw(0);
        }
    }
    // Called outside the condition because the library wants the child frame ended even when
    // BeginChildFrame returns false.
    ImGui::EndChildFrame();
}

}  // namespace kor
