#pragma once

#include "core/io/ByteWriter.h"
#include "sk2client/services/ErrorReporter.h"

#include <cstdint>
#include <string>

namespace kor {

class Client;

// The client's status provider: what an error report says about the client (where to send it,
// token, build, platform, player, state code and the binary status record). A member of the
// client; the error reporter calls it on whichever thread reports, and it reads the client's
// members as they are then, without locks. Every answer is empty, 0 or an absent section when
// what it reads does not exist.
class ClientStatus final : public ErrorReportSource {
public:
    static constexpr std::int32_t kBuildNumber = 945;
    static constexpr std::int32_t kSubBuild = 1;
    // The record starts in a buffer of this size and grows for a long client token.
    static constexpr std::size_t kRecordCapacity = 256;
    // Largest region extent a smart number holds; larger extents are written as this.
    static constexpr std::int32_t kMaxSmartExtent = 32767;

    explicit ClientStatus(Client& client) : m_client(client) {}

    std::string GetReportBase();
    std::string GetClientToken();
    std::string GetPlatformName();
    std::int32_t GetLaunchMode();
    std::string GetPlayerName();
    const std::int32_t* GetEnvironment();
    // 1 store platform, 2 launch mode 7, 3 launch mode 8, 5 web sign-on, else 0.
    std::int32_t GetStateCode();
    // Replaces out with a fresh growable writer holding the status record:
    //   region present u8; [min x u16, min z u16, width smart, height smart]
    //   position present u8; [level << 28 | tile x << 14 | tile z, u32]
    //   1, anti-aliasing u8, window mode u8 (3 borderless full screen, else 2),
    //   render width u16, render height u16, 1, 1, reflections u8, 1, bloom u8,
    //   peak working set MiB u16, main state u8, physical memory MiB u16, client token, 0
    void WriteStatusRecord(io::ByteWriter& out);
    std::int32_t GetBuildNumber() override { return kBuildNumber; }
    std::int32_t GetSubBuild() { return kSubBuild; }

    // The error reporter's view.
    std::string GetBaseUrl() override { return GetReportBase(); }
    std::int32_t GetClientId() override { return GetLaunchMode(); }
    std::string GetUserName() override { return GetPlayerName(); }
    std::uint16_t GetLaunchKind() override { return static_cast<std::uint16_t>(GetStateCode()); }
    void FillExtraData(io::ByteWriter& out) override;
    std::int32_t GetBuildSubNumber() override { return kSubBuild; }

    // The tile-position word of the record for an entity at fine coordinates (512 per tile).
    static std::uint32_t PackPosition(std::int32_t level, float fineX, float fineZ);

private:
    Client& m_client;
};

}  // namespace kor
