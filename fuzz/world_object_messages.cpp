// The world object, environment, NPC and tile-path message handlers on arbitrary payloads, the
// environment record decoded by the world's own decoder: the first byte picks one of the attached handlers, the rest is
// its payload, cut or padded to the message's fixed size or to the limit of its length field. Checks
// that nothing reads outside the payload and the cursor ends inside it.
#include "FuzzCheck.h"
#include "HandlerHarness.h"

#include "game/forgeline5/net/handlers/EntityMarkerMessages.h"
#include "game/forgeline5/net/handlers/WorldObjectMessages.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "game/forgeline5/world/EnvironmentOverride.h"

#include <cstdlib>
#include <memory>

namespace {

using kor::fuzz::Check;

class DecodingSink final : public kor::net::WorldObjectMessageSink {
public:
    void SetObjectOverride(std::int32_t, kor::net::ObjectOverride, std::optional<std::uint8_t> value, bool) override
    {
        Check(!value || *value <= 1);
    }
    void SetObjectScale(std::int32_t, std::optional<float> scale) override { Check(!scale || *scale >= 0.0f); }
    void FadeObjectValue(std::int32_t, std::int32_t, std::int32_t ticks) override { Check(ticks >= 0); }
    void FadeObjectFloat(std::int32_t, float, std::int32_t ticks) override { Check(ticks >= 0); }
    bool SetEnvironmentOverride(kor::io::ByteReader& body) override
    {
        return kor::game::DecodeEnvironmentOverride(body).has_value();
    }
};

// Slots and entries arrive bounded; a path reads its whole body and answers as the bytes let it.
class BoundedEntitySink final : public kor::net::EntityMarkerMessageSink {
public:
    void SetNpcOverrideEntry(std::int32_t, std::int32_t entry, std::int32_t, std::int32_t) override
    {
        Check(entry >= 0 && entry < kor::net::kEntityMarkerSlots);
    }
    void SetNpcOverheadText(std::int32_t, std::string_view, std::int32_t, std::int32_t) override {}
    void ClearWorldMarker(std::int32_t slot) override { Check(slot >= 0 && slot < kor::net::kEntityMarkerSlots); }
    std::int32_t GetMarkerModelCount() override { return 4; }
    void SetWorldMarkerRequest(const kor::net::WorldMarkerRequest& request) override
    {
        Check(request.slot >= 0 && request.slot < kor::net::kEntityMarkerSlots && request.modelIndex < 4);
    }
    void RemoveTilePath(std::int32_t slot) override { Check(slot >= 0 && slot < kor::net::kEntityMarkerSlots); }
    kor::net::TilePathAnswer SetTilePath(std::int32_t slot, std::int32_t, kor::io::ByteReader& body) override
    {
        Check(slot >= 0 && slot < kor::net::kEntityMarkerSlots);
        body.Skip(body.Remaining());
        return kor::net::TilePathAnswer::Done;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    kor::net::AttachWorldObjectHandlers(server, std::make_shared<DecodingSink>());
    kor::net::AttachEntityMarkerHandlers(server, std::make_shared<BoundedEntitySink>());
    kor::fuzz::RunPickedHandler(server, data, size);
    return 0;
}
