// The client-state, game-flow and account-reply handlers on arbitrary payloads: the first byte
// picks one of the attached handlers (its top bit: no account session), the rest is its payload,
// cut or padded to the message's fixed size or to the limit of its length field. Checks that
// nothing reads outside the payload and the cursor ends inside it.
#include "HandlerHarness.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ClientStateMessages.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"

#include <array>
#include <optional>

namespace {

using kor::fuzz::Check;

class NullStateSink final : public kor::net::ClientStateSink {
public:
    std::optional<std::int32_t> GetSessionValue(kor::net::SessionValue) override
    {
        return hasSession ? std::optional<std::int32_t>(0) : std::nullopt;
    }
    void SetSessionValue(kor::net::SessionValue, std::int32_t) override { Check(hasSession); }
    std::int32_t GetMainState() override { return 30; }
    void MarkStatsChanged() override {}
    void SetCountdown(std::int32_t ticks) override { Check(ticks >= 0); }
    void RunTrigger(std::int32_t) override {}
    void SetAccountReply(std::int32_t, std::int32_t, std::string_view) override {}
    void SetUid(std::span<const std::uint8_t> uid) override { Check(uid.size() == kor::net::kUidSize); }
    void SetPlayerOption(std::int32_t slot, std::string_view, std::int32_t, bool) override
    {
        Check(slot >= 1 && slot <= 8);
    }
    void SetWalkOption(std::optional<std::string_view>, std::int32_t) override {}
    void SetMenuFlag(bool) override {}
    void SetMiniMapState(std::int32_t state, bool) override { Check(state >= 0 && state < 3); }
    void SetSceneOptionValue(std::int32_t value) override { Check(value >= 0 && value < 256); }
    std::optional<std::array<std::int32_t, 2>> GetSceneBase() override
    {
        return hasSession ? std::optional<std::array<std::int32_t, 2>>({3200, 3200}) : std::nullopt;
    }
    void QueueDestination(const kor::net::DestinationUpdate&) override {}
    void Acknowledge() override {}
    bool hasSession = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    NullStateSink sink;
    sink.hasSession = (data[0] & 0x80) == 0;
    kor::net::ClientStateValues values;
    kor::net::RegisterPlayerStateHandlers(server, sink, values);
    kor::net::RegisterGameFlowHandlers(server, sink);
    kor::net::RegisterAccountHandlers(server, sink);
    kor::net::RegisterClientControlHandlers(server, sink);
    kor::fuzz::RunPickedHandler(server, data, size);
    return 0;
}
