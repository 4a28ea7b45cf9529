#pragma once

#include "game/forgeline5/script/CommandTable.h"
#include "game/forgeline5/script/ScriptState.h"

#include <cstdint>
#include <span>

namespace kor::game {
class WorldMapState;
}  // namespace kor::game

namespace kor::ui {
class Component;
class Scrollbar;
class Slider;
}  // namespace kor::ui

namespace kor::opcode {

// Puts every command built here over the machine's placeholders in table (each family registers
// its own opcodes, both forms of a component command).
void RegisterProgramCommands(CommandTable& table);
// Makes RegisterCommands (and so every runner made afterwards) install them. Main thread.
void InstallProgramCommands();

// The families.
void RegisterGeometryCommands(CommandTable& table);
void RegisterPagedLayerCommands(CommandTable& table);
void RegisterDynamicComponentCommands(CommandTable& table);
void RegisterPagedCarouselCommands(CommandTable& table);
void RegisterInterfaceDebugCommands(CommandTable& table);
void RegisterDragPanPinchScrollCommands(CommandTable& table);
void RegisterButtonCheckInputPanelCommands(CommandTable& table);
void RegisterTargetOptionNameComponentPropertyCommands(CommandTable& table);
void RegisterPanelsGridsScrollbarsFocusSizeEstimates(CommandTable& table);
void RegisterHookCommands(CommandTable& table);
void RegisterScriptQueueCommands(CommandTable& table);
void RegisterFixedAnswerCommands(CommandTable& table);
void RegisterIntegerArithmeticCommands(CommandTable& table);
void RegisterLongArithmeticCommands(CommandTable& table);
void RegisterArraySortStylesheetDeepLinkErrorReportCommands(CommandTable& table);
void RegisterInputStateWindowFocusCommands(CommandTable& table);
void RegisterCoordinateCommands(CommandTable& table);
void RegisterDateTimeCommands(CommandTable& table);
void RegisterStatSlotTableMemberTableCommands(CommandTable& table);
void RegisterStringCharacterCommands(CommandTable& table);
void RegisterEasingCommandsCurves(CommandTable& table);
void RegisterChatHistoryFiltersSending(CommandTable& table);
void RegisterQuickChatPhrasesEmoji(CommandTable& table);
void RegisterClanChannelClanSettingsCommands(CommandTable& table);
void RegisterChatChannelCommands(CommandTable& table);
void RegisterFriendsIgnoreListCommands(CommandTable& table);
void RegisterMiniMenuEntryCommands(CommandTable& table);
void RegisterComponentOptionCommands(CommandTable& table);
void RegisterOptionKeyBindings(CommandTable& table);
void RegisterComponentParametersShownObjectsFocusCommands(CommandTable& table);
void RegisterListCommandsEnumDataSource(CommandTable& table);
void RegisterComponentSpriteCommands(CommandTable& table);
void RegisterComponentTextCommands(CommandTable& table);
void RegisterTextMeasurementSpriteCommands(CommandTable& table);
void RegisterDatabaseQueryCommands(CommandTable& table);
void RegisterEnumerationCommands(CommandTable& table);
void RegisterParameterDefinitionLookupCommands(CommandTable& table);
void RegisterInventoryQueryCommands(CommandTable& table);
void RegisterItemDefinitionCommands(CommandTable& table);
void RegisterQuestDefinitionCommands(CommandTable& table);
void RegisterAchievementDefinitionsLists(CommandTable& table);
void RegisterAchievementPrerequisites(CommandTable& table);
void RegisterAchievementRequirements(CommandTable& table);
void RegisterLoginAccountCommands(CommandTable& table);
void RegisterAccountCreationCommands(CommandTable& table);
void RegisterStatusReportCommands(CommandTable& table);
void RegisterWorldListCommands(CommandTable& table);
void RegisterClientMiniMenuStoreCommands(CommandTable& table);
void RegisterInterfaceManagerCommands(CommandTable& table);
void RegisterModelComponentCommands(CommandTable& table);
void RegisterInterfaceAnimationCommands(CommandTable& table);
void RegisterCustomModelCommands(CommandTable& table);
void RegisterSlidersRadioGroups(CommandTable& table);
void RegisterGroupBoxesComboBoxesRadialProgressOverlays(CommandTable& table);
void RegisterCRMViews(CommandTable& table);
void RegisterModelGroups(CommandTable& table);
void RegisterSoundCommands(CommandTable& table);
void RegisterLinkWebPageServerMessageCommands(CommandTable& table);
void RegisterLocalPlayerInformationCommands(CommandTable& table);
void RegisterClientLaunchLoadingCommands(CommandTable& table);
void RegisterClientOptionCommands(CommandTable& table);
void Register2DCutsceneCommands(CommandTable& table);
void RegisterClientInformationPreloadProgressCommands(CommandTable& table);
void RegisterGraphicsPresetWindowDisplayCommands(CommandTable& table);
void RegisterPickingTouchCursorFixedAnswerCommands(CommandTable& table);
void RegisterGameCameraCommands(CommandTable& table);
void RegisterScriptedCameraCommands(CommandTable& table);
void RegisterCameraOrientationLookAtCameraEffects(CommandTable& table);
void RegisterWorldMapViewAreaCommands(CommandTable& table);
void RegisterWorldMapElementFlagBlinkCommands(CommandTable& table);
void RegisterNPCPlayerGroupCommands(CommandTable& table);
void RegisterPlayerAppearanceCommands(CommandTable& table);
void RegisterScriptSubjectCommands(CommandTable& table);
void RegisterScreenPositionScriptedMovementCommands(CommandTable& table);
void RegisterHighlightCommands(CommandTable& table);

// Writes handler for opcode (operand one byte).
inline void Register(CommandTable& table, std::uint16_t opcode, CommandHandler handler)
{
    table.entries[opcode] = CommandEntry{handler, opcode, false, 0};
}

// Writes handler for opcode together with the plain function it applies: the handler pops b, then
// a, and pushes function(a, b), failing only on too few ints, so the interpreter may call the
// function in its place.
inline void RegisterIntFunction(CommandTable& table, std::uint16_t opcode, CommandHandler handler,
                                IntBinaryFunction function)
{
    table.entries[opcode] = CommandEntry{handler, opcode, false, 0, function};
}

// Pushes value's four bytes onto the int stack, least significant first, 255 as -1 and every
// other byte as 0..254. False, pushing nothing, when fewer than four slots are free.
bool PushPackedBytes(std::uint32_t value, game::ScriptState& state);

// The scrollbar settings of a list, input field or combo box (type codes 10, 11 and 13); none for
// every other component, and for a component of those codes that is not of that class. The
// scrollbar commands fail "%s: attempting to call function on a component without scrollbars" on
// none.
ui::Scrollbar* GetScrollbarSettings(ui::Component& component);

// The value of the (value, weight) pair with the greatest weight, compared unsigned (the first of
// equal weights), or fallback without pairs; pairs beyond the shorter list are not looked at.
std::int32_t MaxWeightValue(std::span<const std::int32_t> values, std::span<const std::int32_t> weights,
                            std::int32_t fallback);

// The packed map position (level << 28 | x << 14 | z) of a world-map element, whose position is kept
// relative to the map's origin.
std::int32_t PackWorldMapElementCoord(const game::WorldMapState& map, std::int32_t level, std::int32_t x,
                                      std::int32_t z);

// The flags word of the slider's record (bit 0 enabled, the component flag bits).
std::int32_t GetSliderFlags(const ui::Slider& slider);

}  // namespace kor::opcode
