/*
 * Maps each client part to a fixed name by using its enum value as an index into a constant table.
 */
#include "sk2client/services/GameSubsystem.h"

#include <array>

namespace kor {
namespace {

// The order must follow ClientPart exactly, because position is the only link between the two:
// EndpointSet has value 0 and reads the first string. A part inserted into the enum needs its name
// at the same place here, or the names after it shift.
constexpr std::array<const char*, kClientPartCount> kPartNames = {
    "EndpointSet",
    "AssetWorkerPool",
    "ProductRecord",
    "ArchiveDescriptors",
    "ContentClient",
    "PreloadProgress",
    "DefinitionManager",
    "DefinitionSupport",
    "StartupRecord",
    "TextureArchiveSource",
    "RendererArchiveSet",
    "Renderer",
    "ShaderStore",
    "TextSystem",
    "FontLibrary",
    "WorldHolder",
    "DefinitionOwnerList",
    "RecordList",
    "Preferences",
    "InputReporter",
    "Controller",
    "FrameView",
    "MiniMapMarks",
    "SceneManager",
    "WorldSpaceHud",
    "ScriptCache",
    "WorldMapHolder",
    "AutoConfig",
    "MiniMenu",
    "ScriptRunner",
    "InterfaceManager",
    "ServerConnection",
    "ChatHistory",
    "WorldSwitchStatus",
    "AccountPageRequests",
    "LoginManager",
    "PendingUpdateQueue",
    "SocialLists",
    "PlayerRelationLists",
    "PlayerGroupState",
    "PendingLocationChanges",
    "DefinitionQueryList",
    "PlayerStats",
    "SharedObjectCaches",
    "ChangeRings",
    "StatusReporter",
    "PlayerSlots",
    "Projectiles",
    "SpotAnims",
    "MarkedEntities",
    "NpcMap",
    "FixedHolderA",
    "FadingObjects",
    "FixedHolderB",
    "ItemIconCache",
    "AchievementCache",
    "ProcessList",
    "TimedWorldTexts",
    "DbCaches",
    "ChatCodec",
    "CameraPaths",
    "TextList",
    "AudioManager",
    "CutscenePlayer",
    "DebugUI",
    "DebugOverlay",
    "Console",
    "NameFormatHolder",
};
static_assert(kPartNames.size() == kClientPartCount);

}  // namespace

const char* GetPartName(ClientPart part)
{
    // ClientPart::Count equals the table size, so it and larger values fail the bound and give "?"
    // instead of reading past the end.
    const auto index = static_cast<std::size_t>(part);
    return index < kPartNames.size() ? kPartNames[index] : "?";
}

}  // namespace kor
