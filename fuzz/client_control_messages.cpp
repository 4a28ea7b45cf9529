// The script, console, echo, web-link, logout, server-switch and server-table handlers on arbitrary
// payloads: the first byte picks one of the attached handlers (its top bit: links read under a key
// stream), the rest is its payload, cut or padded to the message's fixed size or to the limit of
// its length field. Checks that nothing reads outside the payload, that only web addresses are
// opened and that the tables stay within their limits.
#include "HandlerHarness.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/LogoutMessages.h"
#include "game/forgeline5/net/handlers/ScriptConsoleMessages.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "sk2client/services/DataTable.h"
#include "sk2client/services/ServerTableMessages.h"

#include "core/crypto/Isaac.h"

namespace {

using kor::fuzz::Check;

class CheckingConsoleSink final : public kor::net::ScriptConsoleSink {
public:
    void Acknowledge() override {}
    void RunScript(std::int32_t, std::vector<kor::Variant>) override {}
    void RunServerLine(std::string_view) override {}
    void RunConsoleAction(std::int32_t action) override { Check(action >= 0 && action <= 0xFFFF); }
    void OpenFilterWindow(std::string_view, std::span<const std::uint8_t>) override {}
    std::int32_t GetFrameRate() override { return 60; }
    void OpenUrl(std::string_view url) override { Check(kor::net::IsWebAddress(url)); }
    bool IsFlaggedCommand(std::string_view) override { return false; }
    void PrintMatches(std::string_view, bool, std::int32_t, const std::vector<std::string>&) override {}
};

class NullLogoutSink final : public kor::net::LogoutSink {
public:
    void LogOutToLoginScreen(bool) override {}
    void ReturnToLobbyOrTitle() override {}
    void ResetClient() override {}
    void HopWorld(const kor::net::NamedEndpoint&, bool) override {}
    void SetLobbyEndpoint(const kor::net::NamedEndpoint&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    CheckingConsoleSink console;
    NullLogoutSink logout;
    kor::DataTableList tables;
    kor::net::RegisterScriptConsoleHandlers(server, console);
    kor::net::RegisterWebLinkHandlers(server, console);
    kor::net::RegisterLogoutHandlers(server, logout);
    kor::RegisterServerTableHandlers(server, tables);
    kor::crypto::Isaac keys;
    keys.Seed({1, 2, 3, 4});
    kor::fuzz::RunHandlerOn(server, data[0] & 0x7F, data + 1, size - 1, (data[0] & 0x80) != 0 ? &keys : nullptr);
    Check(tables.GetTables().size() <= kor::DataTableList::kMaxTables);
    for (const kor::DataTable& table : tables.GetTables()) {
        Check(table.GetColumns().size() <= kor::DataTable::kMaxColumns);
        Check(table.GetRowKeys().size() <= kor::DataTable::kMaxRows);
        for (const auto& row : table.GetRows())
            Check(row.size() == table.GetColumns().size());
    }
    return 0;
}
