/*
 * Answers the questions an error report asks about the client and packs a compact binary status
 * record. Values are fetched through the client at the moment of the call, and nothing is cached
 * here. WriteStatusRecord builds the record in a fixed field order, and FillExtraData appends the
 * finished bytes to the report. A missing region or position shrinks to a single 0 byte, while
 * other missing values are written as 0 in their usual width.
 */
#include "sk2client/client/ClientStatus.h"

#include "hal/system/SystemInfo.h"
#include "hal/window/Window.h"
#include "sk2client/app/Clock.h"
#include "sk2client/client/Client.h"
#include "sk2client/prefs/Preferences.h"

#include <algorithm>

namespace kor {
namespace {

// Keeps the extent within what a smart number can hold: -3 is written as 0 and 40000 as 32767.
void WriteExtent(io::ByteWriter& out, std::int32_t extent)
{
    out.WriteSmartCount(std::clamp(extent, 0, ClientStatus::kMaxSmartExtent));
}

// Reduces an option to on or off, so a value of 4 gives 1. A null option counts as off.
std::uint8_t OptionSet(const GraphicsOption<std::int32_t>* option) { return option && option->GetValue() != 0 ? 1 : 0; }

}  // namespace

std::string ClientStatus::GetReportBase() { return m_client.GetServices().login->GetReportBase(); }

std::string ClientStatus::GetClientToken() { return m_client.GetLaunchArguments().GetText(29); }

std::string ClientStatus::GetPlatformName() { return SystemInfo::Instance().platform; }

std::int32_t ClientStatus::GetLaunchMode() { return m_client.GetLaunchMode(); }

std::string ClientStatus::GetPlayerName() { return m_client.GetLocalPlayerName(); }

const std::int32_t* ClientStatus::GetEnvironment() { return m_client.GetLaunchArguments().GetEnvironment(); }

// The order of the tests sets the priority: with the store platform active in launch mode 7 the
// answer is 1, not 2.
std::int32_t ClientStatus::GetStateCode()
{
    const ClientServices& services = m_client.GetServices();
    if (services.login->IsStorePlatformActive())
        return 1;
    if (m_client.GetLaunchMode() == 7)
        return 2;
    if (m_client.GetLaunchMode() == 8)
        return 3;
    if (services.login->IsWebSignOnActive())
        return 5;
    return 0;
}

// Level 1 at fine position (1638400, 1638400) is tile (3200, 3200) and packs to 0x13200C80. The
// fields stay apart for tiles from 0 to 16383 and levels from 0 to 15.
std::uint32_t ClientStatus::PackPosition(std::int32_t level, float fineX, float fineZ)
{
    const auto tileX = static_cast<std::int32_t>(fineX * (1.0f / 512.0f));
    const auto tileZ = static_cast<std::int32_t>(fineZ * (1.0f / 512.0f));
    return (static_cast<std::uint32_t>(level) << 28) | (static_cast<std::uint32_t>(tileX) << 14) |
           static_cast<std::uint32_t>(tileZ);
}

void ClientStatus::WriteStatusRecord(io::ByteWriter& out)
{
    const ClientServices& services = m_client.GetServices();
    out = io::ByteWriter::Growable(kRecordCapacity);

    if (std::optional<LoadedRegion> region = services.world->GetLoadedRegion()) {
        out.WriteUInt8(1);
        out.WriteUInt16(static_cast<std::uint16_t>(region->minX));
        out.WriteUInt16(static_cast<std::uint16_t>(region->minZ));
        // Both bounds are inclusive, hence the 1: from 3200 to 3303 is 104 tiles.
        WriteExtent(out, region->maxX - region->minX + 1);
        WriteExtent(out, region->maxZ - region->minZ + 1);
    } else {
        out.WriteUInt8(0);
    }

    std::optional<PlayerEntityView> entity;
    // An index of -1 means there is no player to look up, so the entity stays empty and the
    // position is written as absent.
    if (std::optional<LocalPlayerRecord> record = services.login->GetLocalPlayerRecord();
        record && record->playerIndex != -1)
        entity = services.entities->GetPlayerEntity(record->playerIndex);
    if (entity) {
        out.WriteUInt8(1);
        out.WriteUInt32(PackPosition(entity->level, entity->fineX, entity->fineZ));
    } else {
        out.WriteUInt8(0);
    }

    const Preferences* preferences = m_client.GetPreferences();
    out.WriteUInt8(1);
    out.WriteUInt8(OptionSet(preferences ? &preferences->graphics.antialiasingMode : nullptr));
    bool fullscreen = false;
    if (AppWindow* window = m_client.GetMainWindow()) {
        if (hal::Window* platform = window->GetPlatformWindow())
            fullscreen = platform->IsFullscreen();
    }
    out.WriteUInt8(fullscreen ? 3 : 2);
    const std::optional<RenderSize> size = services.sceneRender->GetRenderSize();
    out.WriteUInt16(size ? static_cast<std::uint16_t>(size->width) : 0);
    out.WriteUInt16(size ? static_cast<std::uint16_t>(size->height) : 0);
    out.WriteUInt8(1);
    out.WriteUInt8(1);
    out.WriteUInt8(OptionSet(preferences ? &preferences->graphics.reflections : nullptr));
    out.WriteUInt8(1);
    out.WriteUInt8(OptionSet(preferences ? &preferences->graphics.bloom : nullptr));

    SystemInfo& system = SystemInfo::Instance();
    system.UpdateProcessMemoryIfDue(GetSystemClock().NowNs() / 1'000'000);
    // Shifting by 20 turns bytes into MiB: 1610612736 becomes 1536.
    out.WriteUInt16(static_cast<std::uint16_t>(system.peakWorkingSetBytes >> 20));
    out.WriteUInt8(static_cast<std::uint8_t>(m_client.GetMainState()));
    out.WriteUInt16(static_cast<std::uint16_t>(system.physicalMemoryMB));
    out.WriteCString(GetClientToken());
}

void ClientStatus::FillExtraData(io::ByteWriter& out)
{
    // WriteStatusRecord replaces the writer it is given, so it gets a local one; passing out
    // directly would drop what the report already holds.
    io::ByteWriter record;
    WriteStatusRecord(record);
    out.WriteBytes(record.Written().data(), record.Written().size());
}

}  // namespace kor
