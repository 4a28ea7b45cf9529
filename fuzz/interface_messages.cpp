// The variable, component and interface message handlers on arbitrary payloads: the low bits of the
// first byte pick one of the attached handlers (its top bit: no root interface), the rest is its
// payload, cut or padded to the message's fixed size or to the limit of its length field. Checks
// that nothing reads outside the payload and the cursor ends inside it.
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ComponentMessages.h"
#include "game/forgeline5/net/handlers/SubInterfaceMessages.h"
#include "game/forgeline5/net/handlers/VariableMessages.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "HandlerRun.h"

#include "game/forgeline5/config/ValueTypeHandler.h"

namespace {

// Typed variables with an even id are integers, the others strings.
class NullSink final : public kor::net::VariableMessageSink {
public:
    void CountUpdate() override {}
    void SetServerVar(std::int32_t, const kor::Variant&) override {}
    void SetServerVarbit(std::int32_t, std::int32_t) override {}
    void SetServerVarString(std::int32_t, std::string_view) override {}
    void SetPlayerVar(std::int32_t, const kor::Variant&) override {}
    void SetPlayerVarbit(std::int32_t, std::int32_t) override {}
    void ClearPlayerVars() override {}
    const kor::config::ValueTypeHandler* GetTypedVarType(std::int32_t id) override
    {
        return kor::config::GetValueTypeHandler(id % 2 == 0 ? 0 : 2);
    }
    void OnTypedVarChanged(std::int32_t) override {}
    void SetPlayerStat(std::int32_t, std::uint32_t, std::int32_t) override {}
};

class NullComponentSink final : public kor::net::ComponentMessageSink {
public:
    void CountUpdate() override {}
    void SetProperty(std::int32_t, std::int32_t, std::span<const kor::Variant>) override {}
    void SetRecolour(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void SetRetexture(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    std::int32_t GetLocalPlayerIndex() override { return 0; }
    kor::net::ItemViewValues GetItemView(std::int32_t) override { return {}; }
    void SetGraphicValue(std::int32_t, std::int32_t) override {}
};

// A root is loaded unless told otherwise; interfaces with an odd id exist, as do odd parents.
class NullSubInterfaceSink final : public kor::net::SubInterfaceMessageSink {
public:
    void CountUpdate() override {}
    bool HasRootInterface() override { return hasRoot; }
    bool HasInterface(std::int32_t id) override { return id % 2 != 0; }
    void OpenSubInterface(const kor::net::MountRequest&) override {}
    bool IsMounted(std::int32_t parent) override { return parent % 2 != 0; }
    void CloseSubInterface(std::int32_t, bool) override {}
    void MoveSubInterface(std::int32_t, std::int32_t) override {}
    void ClearTarget() override {}
    void SetRootInterface(std::int32_t) override {}
    void RaiseRootRefreshHook() override {}
    void SetComponentEvents(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    bool hasRoot = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    kor::config::MakeValueTypeHandlers();
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    NullSink sink;
    kor::net::VariableMessageState state;
    kor::net::AttachVariableHandlers(server, sink, state);
    NullComponentSink components;
    kor::net::AttachComponentHandlers(server, components);
    NullSubInterfaceSink interfaces;
    interfaces.hasRoot = (data[0] & 0x80) == 0;
    kor::net::AttachSubInterfaceHandlers(server, interfaces);
    RunAttachedHandler(server, data[0] & 0x7Fu, data + 1, size - 1);
    return 0;
}
