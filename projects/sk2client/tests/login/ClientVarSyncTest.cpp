// The client variables' upload in message 118, their world data and their stored category.
#include "sk2client/login/ClientVarSync.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/script/ScriptDefinitions.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kor::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SyncStoredCategory final : public StoredVarCategory {
public:
    explicit SyncStoredCategory(std::map<std::string, std::string>& values) : m_values(values) {}
    std::optional<std::int64_t> GetInt(std::string_view key) override
    {
        const auto found = m_values.find(std::string(key));
        return found == m_values.end() ? std::nullopt : std::optional<std::int64_t>(std::stoll(found->second));
    }
    std::optional<std::string> GetString(std::string_view key) override
    {
        const auto found = m_values.find(std::string(key));
        return found == m_values.end() ? std::nullopt : std::optional(found->second);
    }
    void SetInt(std::string_view key, std::int64_t value) override { m_values[std::string(key)] = std::to_string(value); }
    void SetString(std::string_view key, std::string_view value) override { m_values[std::string(key)] = value; }

private:
    std::map<std::string, std::string>& m_values;
};

class SyncVarTable final : public ScriptDefinitions {
public:
    shared_ptr<config::VarType> GetVar(std::int32_t domain, std::int32_t id) override
    {
        const auto found = vars.find(id);
        return domain == ClientVarSync::kVarDomain && found != vars.end() ? found->second : nullptr;
    }
    shared_ptr<config::VarBitType> GetVarBit(std::int32_t) override { return nullptr; }
    std::map<std::int32_t, shared_ptr<config::VarType>> vars;
};

// The connection: its queued bytes (none: no connection) and the bodies sent, each stamped.
class RecordingSyncLink final : public VarSyncLink {
public:
    std::optional<std::int32_t> GetQueuedBytes() override { return queued; }
    void SendVarMessage(std::span<const std::uint8_t> body) override { sent.push_back({now, Bytes(body.begin(), body.end())}); }

    struct Sent {
        std::uint64_t at;
        Bytes body;
    };
    std::optional<std::int32_t> queued = 0;
    std::uint64_t now = 0;
    std::vector<Sent> sent;
};

struct SyncEntry {
    std::int32_t id;
    ScriptValue value;
};

// A message body: length field, flag, entries decoded by the table's types.
struct SyncMessage {
    std::size_t length = 0;
    std::uint8_t flag = 0;
    std::vector<SyncEntry> entries;
};

class ClientVarSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
        sync.SetStored(std::make_unique<SyncStoredCategory>(stored));
    }
    void TearDown() override
    {
        config::FreeVarDomains();
        config::FreeScriptVarTypes();
        config::FreeValueTypeHandlers();
    }
    // A client variable of a script type (0 int, 110 long, 36 string) and storage kind.
    shared_ptr<config::VarType> Var(std::int32_t id, std::uint8_t typeId, std::uint8_t kind)
    {
        auto variable = MakeShared<config::VarType>(nullptr, id, config::VarDomain::ById(ClientVarSync::kVarDomain));
        std::vector<std::uint8_t> opcodes{3, typeId, 4, kind, 0};
        io::ByteReader reader(opcodes);
        EXPECT_TRUE(variable->DecodeAll(reader).IsReady());
        table.vars[id] = variable;
        return variable;
    }
    SyncMessage Decode(const Bytes& body)
    {
        SyncMessage out;
        io::ByteReader reader(body);
        out.length = reader.ReadUInt16();
        EXPECT_EQ(out.length, body.size() - 2);
        out.flag = reader.ReadUInt8();
        while (reader.Remaining() > 0 && !reader.HasFailed()) {
            const std::int32_t id = reader.ReadUInt16();
            const config::ValueTypeHandler* handler = table.vars.at(id)->GetScriptType()->GetBase();
            if (handler->GetId() == 2) {
                EXPECT_EQ(reader.ReadUInt8(), 0);  // the written form's version byte
            }
            out.entries.push_back({id, handler->Read(reader)});
        }
        EXPECT_FALSE(reader.HasFailed());
        return out;
    }
    void TickAt(std::uint64_t now)
    {
        link.now = now;
        sync.Tick(now, link);
    }

    SyncVarTable table;
    std::map<std::string, std::string> stored;
    ClientVarSync sync{&table};
    RecordingSyncLink link;
};

// 300 changed server-kept variables go up one message a second; before each entry the message's
// length (opcode byte included) plus the bytes queued is at most 1,500; the last message's flag
// is 1, and its entries leave nothing pending.
TEST_F(ClientVarSyncTest, ManyChangesGoUpOneMessageASecondWithinTheBudget)
{
    for (std::int32_t id = 0; id < 300; ++id)
        sync.SetValue(Var(id, 0, 2), ScriptValue(id * 7));
    link.queued = 100;
    for (std::uint64_t now = 5000; now < 9000; now += 20)
        TickAt(now);
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[1].at - link.sent[0].at, ClientVarSync::kSendIntervalMs);
    std::vector<std::int32_t> ids;
    for (std::size_t m = 0; m < link.sent.size(); ++m) {
        const SyncMessage message = Decode(link.sent[m].body);
        EXPECT_EQ(message.flag, m + 1 == link.sent.size() ? 1 : 0);
        // Each int entry is 6 bytes: the last one began at or below the budget, one more would not.
        const std::size_t before = 1 + 2 + 1 + 6 * (message.entries.size() - 1);
        EXPECT_LE(before + 100, ClientVarSync::kMessageBudget);
        if (m == 0) {
            EXPECT_GT(before + 6 + 100, ClientVarSync::kMessageBudget);
        }
        for (const SyncEntry& entry : message.entries) {
            EXPECT_EQ(entry.value, ScriptValue(entry.id * 7));
            ids.push_back(entry.id);
        }
    }
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), 300u);
    for (std::int32_t id = 0; id < 300; ++id)
        EXPECT_EQ(ids[static_cast<std::size_t>(id)], id);
    EXPECT_EQ(sync.GetPendingCount(), 0u);
    EXPECT_EQ(sync.GetSendIndex(), 0u);

    // A value set to what it is is no change; a new one goes up alone a second later.
    sync.SetValue(table.vars[4], ScriptValue(28));
    TickAt(10000);
    EXPECT_EQ(link.sent.size(), 2u);
    sync.SetValue(table.vars[4], ScriptValue(29));
    TickAt(10000);
    ASSERT_EQ(link.sent.size(), 3u);
    const SyncMessage alone = Decode(link.sent[2].body);
    EXPECT_EQ(alone.flag, 1);
    ASSERT_EQ(alone.entries.size(), 1u);
    EXPECT_EQ(alone.entries[0].value, ScriptValue(29));
}

// Without a connection, or with more than 1,200 bytes queued on it, the entries wait; a lost
// connection sends the pending entries again from the first.
TEST_F(ClientVarSyncTest, TheUploadWaitsForARoomyConnectionAndRestartsAfterALoss)
{
    for (std::int32_t id = 0; id < 300; ++id)
        sync.SetValue(Var(id, 0, 2), ScriptValue(id));
    link.queued = std::nullopt;
    TickAt(0);
    link.queued = 1201;
    TickAt(20);
    EXPECT_TRUE(link.sent.empty());
    link.queued = 1200;
    TickAt(40);
    ASSERT_EQ(link.sent.size(), 1u);
    const SyncMessage first = Decode(link.sent[0].body);
    EXPECT_EQ(first.flag, 0);
    EXPECT_EQ(first.entries.size(), 50u);  // 4 + 6 x 49 + 1,200 <= 1,500 < 4 + 6 x 50 + 1,200
    sync.RestartSend();
    link.queued = 0;
    TickAt(1040);
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(Decode(link.sent[1].body).entries.front().id, first.entries.front().id);
}

// A server-kept text of 81 characters is kept and uploaded as its first 80; a stored one is not cut.
TEST_F(ClientVarSyncTest, ServerKeptTextsAreCutTo80Characters)
{
    const std::string text81 = std::string(80, 'x') + "y";
    sync.SetValue(Var(7, 36, 2), ScriptValue(std::string_view(text81)));
    sync.SetLoaded();
    sync.SetValue(Var(8, 36, 1), ScriptValue(std::string_view(text81)));
    EXPECT_EQ(sync.Find(7)->GetString(), std::string(80, 'x'));
    EXPECT_EQ(stored["8"], text81);
    TickAt(1);
    ASSERT_EQ(link.sent.size(), 1u);
    const SyncMessage message = Decode(link.sent[0].body);
    ASSERT_EQ(message.entries.size(), 1u);
    EXPECT_EQ(message.entries[0].value.GetString(), std::string(80, 'x'));
}

// SetVarbit reports whether the value fit its bits; one that does not leaves the base unchanged.
TEST(ClientVarSyncBitsTest, BitsOutOfRangeLeaveTheVariableAndReportFalse)
{
    testing::LoadedDefinitionWorld world;
    world.Load();
    const shared_ptr<config::VarBitType> varbit = world.Varbit0();
    ASSERT_TRUE(varbit);
    ClientVarSync sync(world.definitions.get());
    sync.SetValue(varbit->GetBaseVariable(), ScriptValue(0x41));
    bool fitted = true;
    sync.SetVarbit(varbit, 8, &fitted);  // bits 3..5 hold 0 to 7
    EXPECT_FALSE(fitted);
    EXPECT_EQ(sync.GetValue(varbit->GetBaseVariable()), ScriptValue(0x41));
    sync.SetVarbit(varbit, 7, &fitted);
    EXPECT_TRUE(fitted);
    EXPECT_EQ(sync.GetValue(varbit->GetBaseVariable()), ScriptValue(0x79));
}

// World data: each chunk's values set through SetValue (so a differing server-kept value goes up
// again), its first byte marks the last; an unknown id or a short value drops the rest. Reset
// empties the values and the upload.
TEST_F(ClientVarSyncTest, WorldDataChunksSetTheirValuesAndResetEmptiesTheSession)
{
    Var(1, 0, 2);
    Var(2, 110, 2);
    Var(3, 36, 2);
    const Bytes chunk = {0, 0, 1, 0, 0, 0, 9, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 3, 'h', 'i', 0};
    const ClientVarSync::ChunkResult first = sync.ApplyWorldChunk(chunk);
    EXPECT_TRUE(first.ok);
    EXPECT_FALSE(first.last);
    EXPECT_EQ(*sync.Find(1), ScriptValue(9));
    EXPECT_EQ(*sync.Find(2), ScriptValue(std::int64_t{0x100000002}));
    EXPECT_EQ(sync.Find(3)->GetString(), "hi");

    const ClientVarSync::ChunkResult last = sync.ApplyWorldChunk(Bytes{1, 0, 1, 0, 0, 0, 10});
    EXPECT_TRUE(last.ok);
    EXPECT_TRUE(last.last);
    EXPECT_EQ(*sync.Find(1), ScriptValue(10));
    struct Bad {
        const char* what;
        Bytes chunk;
    };
    for (const Bad& bad : {Bad{"empty", {}}, Bad{"unknown id", {1, 0, 99, 0, 0, 0, 1}}, Bad{"short value", {1, 0, 1, 0, 0}},
                           Bad{"half an id", {1, 0}}}) {
        SCOPED_TRACE(bad.what);
        EXPECT_FALSE(sync.ApplyWorldChunk(bad.chunk).ok);
        EXPECT_EQ(*sync.Find(1), ScriptValue(10));
    }
    TickAt(0);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(Decode(link.sent[0].body).entries.size(), 3u);

    sync.SetValue(table.vars[1], ScriptValue(11));
    sync.Reset();
    EXPECT_EQ(sync.Find(1), nullptr);
    TickAt(1);  // the send clock is back at 0 and nothing has changed since the reset
    EXPECT_EQ(link.sent.size(), 1u);
    sync.SetValue(table.vars[1], ScriptValue(12));
    TickAt(2);
    EXPECT_EQ(link.sent.size(), 2u);
}

// Stored variables set before "vt-varc" loaded are neither replaced by the stored value nor lost:
// they are written when it loads.
TEST_F(ClientVarSyncTest, StoredValuesSetBeforeTheLoadAreWrittenWhenItLoads)
{
    const auto early = Var(40, 0, 1);
    const auto later = Var(41, 0, 1);
    stored = {{"40", "1"}, {"41", "2"}};
    sync.SetValue(early, ScriptValue(5));
    EXPECT_EQ(stored["40"], "1");
    sync.SetLoaded();
    EXPECT_EQ(stored["40"], "5");
    EXPECT_EQ(sync.GetValue(early), ScriptValue(5));
    EXPECT_EQ(sync.GetValue(later), ScriptValue(2));
}

}  // namespace
}  // namespace kor::game
