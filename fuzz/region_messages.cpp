// The region messages (by map set and built) on arbitrary payloads, with and without the player
// list's block in front: the first byte picks the message and the world-entered flag, the rest is
// its payload. Checks that nothing reads outside the payload, the cursor ends inside it, and what
// reaches the sink is bounded: square bounds inside the map, a chunk map of exactly four levels of
// width x height entries, each -1 or a 26-bit reference.
#include "FuzzCheck.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/RegionMessages.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"

#include <memory>

namespace {

using kor::fuzz::Check;

class RegionCheckingSink final : public kor::net::RegionMessageSink {
public:
    // The block stands in as its first byte's count of bytes.
    void InitLocalPlayer(kor::net::Buffer& payload, std::int32_t) override { payload.Skip(payload.ReadUInt8()); }
    std::int32_t GetRegionSize() override { return 256; }
    void SetNpcCoordinateBits(std::int32_t bits) override { Check(bits >= 0 && bits < 256); }
    bool HasWorld() override { return m_world; }
    bool IsWorldOfMapSet(std::int32_t mapSet) override { return mapSet == m_mapSet; }
    void DropWorldEntities(bool) override {}
    void CreateWorld(const kor::net::MapSetRegion& r) override
    {
        Check(r.firstSquareX >= 0 && r.firstSquareX < 256 && r.secondSquareZ >= 0 && r.secondSquareZ < 256);
        m_world = true;
        m_mapSet = r.mapSet;
    }
    bool SetMapData(const kor::net::BuiltRegion& r) override
    {
        CheckBuilt(r);
        return (r.chunks.size() & 1) == 0;
    }
    bool CreateWorldFromPacket(const kor::net::BuiltRegion& r) override
    {
        CheckBuilt(r);
        m_world = true;
        return r.width != 3;
    }
    void RenewImageExpiry() override {}
    void ResetMiniMap() override {}
    void SetSceneBase(std::int32_t kind, std::int32_t, std::int32_t) override { Check(kind >= 3 && kind <= 7); }
    void FocusCamera() override {}

private:
    static void CheckBuilt(const kor::net::BuiltRegion& r)
    {
        Check(r.kind >= 4 && r.kind <= 7 && r.width >= 0 && r.width < 256 && r.height >= 0 && r.height < 256);
        Check(r.chunks.size() == static_cast<std::size_t>(4 * r.width * r.height));
        for (std::int32_t chunk : r.chunks)
            Check(chunk >= -1 && chunk < (1 << 26));
    }

    bool m_world = false;
    std::int32_t m_mapSet = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    kor::net::AttachRegionHandlers(server, std::make_shared<RegionCheckingSink>());
    server.SetWorldEntered((data[0] & 2) != 0);
    const std::size_t payloadSize = size - 1 > 65535 ? 65535 : size - 1;
    kor::net::Buffer buffer(payloadSize + 1);
    buffer.Assign({data + 1, payloadSize});
    server.RunHandler((data[0] & 1) != 0 ? 15 : 45, buffer, nullptr);
    Check(buffer.Position() <= payloadSize);
    return 0;
}
