// The zone base, clear zone and zone update messages and every zone-addressed handler on arbitrary
// payloads: the first byte picks one of the attached handlers (the zone update most often, since it
// reaches all the others), the rest is its payload. Checks that nothing reads outside the payload,
// the cursor ends inside it, and every tile a handler names lies in the current zone's box.
#include "FuzzCheck.h"
#include "HandlerHarness.h"

#include "game/forgeline5/net/handlers/ZoneMessages.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"

#include <memory>

namespace {

using kor::fuzz::Check;

// The registered handlers call back into this sink, and each override that checks something tests
// the decoded arguments against the range its message can carry. The zone is read from the
// connection at every call, so a handler that moves the zone base is judged by the new base.
class ZoneCheckingSink final : public kor::net::ZoneMessageSink {
public:
    // Keeps only a reference, so the connection must outlive every call into the sink.
    explicit ZoneCheckingSink(const kor::net::ServerConnection& server) : m_server(server) {}

    kor::game::TilePosition GetRegionBase() override { return {0, 3200, 3136}; }
    std::int32_t GetRegionKind() override { return 3; }
    bool HasWorld() override { return true; }
    void ClearZone(const kor::net::ZoneBase& zone) override { Check(zone == m_server.GetZoneBase()); }
    void InvalidateMiniMapSquare(const kor::net::LocationChangeFields& change) override { CheckTile(change.tile); }
    void CancelLocationSlot(const kor::net::LocationChangeFields& change) override { CheckTile(change.tile); }
    void AddLocationChange(const kor::net::LocationChangeFields& change,
                           const std::shared_ptr<const kor::net::LocationCustomData>& custom) override
    {
        CheckTile(change.tile);
        // Shape must fit five bits (0 to 31) and rotation two (0 to 3).
        Check(change.shape >= 0 && change.shape < 32 && change.rotation >= 0 && change.rotation < 4);
        Check(!custom || custom->values.size() <= 255);
    }
    // Names no tile, and admits a full byte of shape where a location change admits only 0 to 31.
    void PreloadLocation(std::int32_t, std::int32_t shape) override { Check(shape >= 0 && shape < 256); }
    // Answers by the parity of x, so the eight columns of one zone give four of each answer and
    // handlers can take both paths.
    bool IsInsideRegionBounds(const kor::game::TilePosition& tile) override { return (tile.x & 1) == 0; }
    std::int32_t GetLocalPlayerIndex() override { return 1; }
    void AddGroundItem(const kor::game::TilePosition& tile, std::int32_t item, std::int32_t amount) override
    {
        CheckTile(tile);
        Check(item >= 0 && item < 65536 && amount >= 0 && amount < 65536);
    }
    void RemoveGroundItem(const kor::game::TilePosition& tile, std::int32_t) override { CheckTile(tile); }
    void ChangeGroundItemAmount(const kor::game::TilePosition& tile, std::int32_t, std::int32_t, std::int32_t) override
    {
        CheckTile(tile);
    }
    void SpawnProjectile(const kor::net::ProjectileFields& f) override { Check(f.graphic != 0xFFFF); }
    void PlaySpotAnimAtTile(const kor::game::TilePosition& tile, std::int32_t, std::int32_t, const kor::net::SpotAnimFields&) override
    {
        CheckTile(tile);
    }
    void PlayTileSound(const kor::net::TileSoundFields& sound) override
    {
        CheckTile(sound.tile);
        Check(sound.group == 6 || sound.group == 8);
    }
    void AddTileText(const kor::net::TileTextFields&) override {}

private:
    void CheckTile(const kor::game::TilePosition& tile) const
    {
        const kor::net::ZoneBase& zone = m_server.GetZoneBase();
        // The box is half open: with zone.x at 3200, x from 3200 to 3207 passes and 3208 aborts.
        Check(tile.level == zone.level && tile.x >= zone.x && tile.x < zone.x + 8 && tile.z >= zone.z && tile.z < zone.z + 8);
    }

    const kor::net::ServerConnection& m_server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An empty input has no selector byte, and size - 1 below would wrap around.
    if (size < 1)
        return 0;
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    kor::net::RegisterZoneHandlers(server, std::make_shared<ZoneCheckingSink>(server));
    // Selector values 128 to 255, half of all, go straight to handler 123; their low seven bits
    // have no effect.
    if ((data[0] & 0x80) != 0) {
        kor::net::Buffer buffer(size);
        buffer.Assign({data + 1, size - 1});
        server.RunHandler(123, buffer, nullptr);
        // The bound is the payload without the selector: 10 input bytes allow a position up to 9.
        Check(buffer.Position() <= size - 1);
        return 0;
    }
    kor::fuzz::RunPickedHandler(server, data, size);
    return 0;
}
