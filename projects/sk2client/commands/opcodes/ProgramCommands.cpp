/*
 * Fills a command table by running each command family's registration in turn, and holds a few
 * helpers the families share. The table is the only thing passed from family to family; the
 * installer hands the whole sequence over as one function. The helpers work on what a command
 * already has at hand: one spreads an integer over the script's int stack, the others reach
 * settings inside a component. They report failure by false or null, leaving the error to the
 * calling command.
 */
#include "sk2client/commands/opcodes/ProgramCommands.h"

#include "ui/components/Combo.h"
#include "ui/components/Input.h"
#include "ui/components/List.h"
#include "ui/components/Slider.h"

namespace kor::opcode {

// A family needs its call here as well as its declaration in the header, or this function leaves
// its opcodes as they were. Register overwrites the table entry outright, so if two families write
// the same opcode, the later call wins.
void RegisterProgramCommands(CommandTable& table)
{
    RegisterGeometryCommands(table);
    RegisterHookCommands(table);
    RegisterScriptQueueCommands(table);
    RegisterFixedAnswerCommands(table);
    RegisterIntegerArithmeticCommands(table);
    RegisterLongArithmeticCommands(table);
    RegisterArraySortStylesheetDeepLinkErrorReportCommands(table);
    RegisterInputStateWindowFocusCommands(table);
    RegisterCoordinateCommands(table);
    RegisterDateTimeCommands(table);
    RegisterStatSlotTableMemberTableCommands(table);
    RegisterStringCharacterCommands(table);
    RegisterEasingCommandsCurves(table);
    RegisterChatHistoryFiltersSending(table);
    RegisterQuickChatPhrasesEmoji(table);
    RegisterClanChannelClanSettingsCommands(table);
    RegisterChatChannelCommands(table);
    RegisterFriendsIgnoreListCommands(table);
    RegisterPagedLayerCommands(table);
    RegisterDynamicComponentCommands(table);
    RegisterPagedCarouselCommands(table);
    RegisterInterfaceDebugCommands(table);
    RegisterDragPanPinchScrollCommands(table);
    RegisterButtonCheckInputPanelCommands(table);
    RegisterTargetOptionNameComponentPropertyCommands(table);
    RegisterPanelsGridsScrollbarsFocusSizeEstimates(table);
    RegisterMiniMenuEntryCommands(table);
    RegisterComponentOptionCommands(table);
    RegisterOptionKeyBindings(table);
    RegisterComponentParametersShownObjectsFocusCommands(table);
    RegisterListCommandsEnumDataSource(table);
    RegisterComponentSpriteCommands(table);
    RegisterComponentTextCommands(table);
    RegisterTextMeasurementSpriteCommands(table);
    RegisterDatabaseQueryCommands(table);
    RegisterEnumerationCommands(table);
    RegisterParameterDefinitionLookupCommands(table);
    RegisterInventoryQueryCommands(table);
    RegisterItemDefinitionCommands(table);
    RegisterQuestDefinitionCommands(table);
    RegisterAchievementDefinitionsLists(table);
    RegisterAchievementPrerequisites(table);
    RegisterAchievementRequirements(table);
    RegisterLoginAccountCommands(table);
    RegisterAccountCreationCommands(table);
    RegisterStatusReportCommands(table);
    RegisterWorldListCommands(table);
    RegisterClientMiniMenuStoreCommands(table);
    RegisterInterfaceManagerCommands(table);
    RegisterModelComponentCommands(table);
    RegisterInterfaceAnimationCommands(table);
    RegisterCustomModelCommands(table);
    RegisterSlidersRadioGroups(table);
    RegisterGroupBoxesComboBoxesRadialProgressOverlays(table);
    RegisterCRMViews(table);
    RegisterModelGroups(table);
    RegisterSoundCommands(table);
    RegisterLinkWebPageServerMessageCommands(table);
    RegisterLocalPlayerInformationCommands(table);
    RegisterClientLaunchLoadingCommands(table);
    RegisterClientOptionCommands(table);
    Register2DCutsceneCommands(table);
    RegisterClientInformationPreloadProgressCommands(table);
    RegisterGraphicsPresetWindowDisplayCommands(table);
    RegisterPickingTouchCursorFixedAnswerCommands(table);
    RegisterGameCameraCommands(table);
    RegisterScriptedCameraCommands(table);
    RegisterCameraOrientationLookAtCameraEffects(table);
    RegisterWorldMapViewAreaCommands(table);
    RegisterWorldMapElementFlagBlinkCommands(table);
    RegisterNPCPlayerGroupCommands(table);
    RegisterPlayerAppearanceCommands(table);
    RegisterScriptSubjectCommands(table);
    RegisterScreenPositionScriptedMovementCommands(table);
    RegisterHighlightCommands(table);
}

// Passes the function's address and calls nothing itself, since there is no table at this point.
void InstallProgramCommands() { SetCommandInstaller(&RegisterProgramCommands); }

bool PushPackedBytes(std::uint32_t value, game::ScriptState& state)
{
    // Room for all four is tested before the first push, so a refusal leaves the stack untouched
    // and the loop can write without further checks.
    if (state.m_intCount + 4 > game::ScriptState::kStackSize)
        return false;
    // 0xFF010280 pushes 128, 2, 1, -1. The most significant byte ends on top, so a script pops the
    // bytes in the reverse of this order.
    for (int shift = 0; shift < 32; shift += 8) {
        // The shift is on an unsigned value, so no sign bits spread into the byte.
        const std::uint32_t byte = (value >> shift) & 0xff;
        // 255 turns into -1 here, so a result of 255 never reaches the script.
        state.m_intStack[state.m_intCount++] = byte == 255 ? -1 : static_cast<std::int32_t>(byte);
    }
    return true;
}

// The pointer leads into the component itself: the caller doesn't own it, and it is good only
// while the component lives.
ui::Scrollbar* GetScrollbarSettings(ui::Component& component)
{
    // The type code picks the class; the cast confirms it, so a stand-in with a borrowed code gets none.
    switch (component.GetType()) {
    case 10:
        if (auto* list = dynamic_cast<ui::List*>(&component))
            return &list->m_scrollbar;
        break;
    case 11:
        if (auto* input = dynamic_cast<ui::Input*>(&component))
            return &input->m_scrollbar;
        break;
    case 13:
        if (auto* combo = dynamic_cast<ui::Combo*>(&component))
            return &combo->m_scrollbar;
        break;
    default: break;
    }
    // Reached by every other type code, and by codes 10, 11 and 13 when the cast failed and the
    // case broke out.
    return nullptr;
}

// The header only forward-declares Slider, so callers can read the flags through this function
// without including the full class.
std::int32_t GetSliderFlags(const ui::Slider& slider) { return slider.m_flags; }

}  // namespace kor::opcode
