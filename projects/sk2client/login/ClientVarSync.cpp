/*
 * Carries client variable changes up to the server in paced batches and applies the server's
 * values coming down. Tick copies the store's changed values into a pending list and sends it over
 * one or more messages, with the send index marking how far it got. ApplyWorldChunk decodes
 * entries and puts them in the store through SetValue. Both directions look up a variable's type
 * through Definition, because the type decides how many bytes a value takes.
 */
#include "sk2client/login/ClientVarSync.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/script/ScriptDefinitions.h"

#include <algorithm>
#include <string>

namespace kor::game {

namespace {

constexpr std::size_t kVarMessageLengthBytes = 2;

const config::ValueTypeHandler* UploadHandler(const config::VarType* definition, const ScriptValue& value)
{
    // The definition's type wins; without one, the type is inferred from the value itself.
    if (definition && definition->GetScriptType())
        return definition->GetScriptType()->GetBase();
    return GetBaseVarType(value);
}

void LogVarSync(const std::string& text) { core::Logger::Get().Write(text, kLogWarning); }

}  // namespace

void ClientVarSync::SetStored(std::unique_ptr<StoredVarCategory> stored)
{
    // The store is pointed at the new category before the move destroys the old one, so it never
    // holds a dangling pointer.
    m_store.SetStored(stored.get());
    m_stored = std::move(stored);
}

shared_ptr<config::VarType> ClientVarSync::Definition(std::int32_t id) const
{
    return m_definitions ? m_definitions->GetVar(kVarDomain, id) : shared_ptr<config::VarType>();
}

void ClientVarSync::Tick(std::uint64_t nowMs, VarSyncLink& link)
{
    if (nowMs < m_nextSendMs)
        return;
    // New changes are taken only once the previous batch is finished. Values are copied here, so a
    // later change to the same variable goes out with the next batch.
    if (m_pending.empty()) {
        for (const std::int32_t id : m_store.TakeChangedIds()) {
            const ScriptValue* value = m_store.Find(id);
            m_pending.emplace_back(id, value ? *value : ScriptValue());
        }
        m_sendIndex = 0;
    }
    if (m_sendIndex >= m_pending.size())
        return;
    // Returning here leaves the send time alone, so the next tick tries again.
    const std::optional<std::int32_t> queued = link.GetQueuedBytes();
    if (!queued || *queued > kMaxQueuedBytes)
        return;
    // With 1,200 bytes queued, 300 remain. The max keeps a negative count from enlarging the
    // budget.
    const std::size_t budget = kMessageBudget - static_cast<std::size_t>(std::max(*queued, 0));

    // The first three bytes are placeholders for the length and the flag, known only after the
    // loop.
    io::ByteWriter body = io::ByteWriter::Growable(kMessageBudget);
    body.WriteUInt16(0);
    body.WriteUInt8(0);
    // The message's length counts its opcode byte. With at most 1,200 bytes queued the first entry
    // always fits, so every message carries at least one.
    while (m_sendIndex < m_pending.size() && 1 + body.Position() <= budget) {
        const auto& [id, value] = m_pending[m_sendIndex++];
        const shared_ptr<config::VarType> definition = Definition(id);
        const config::ValueTypeHandler* handler = UploadHandler(definition.Get(), value);
        if (!handler) {
            LogVarSync("client variable " + std::to_string(id) + ": no type known, its change is not uploaded");
            continue;
        }
        body.WriteUInt16(static_cast<std::uint16_t>(id));
        handler->Write(body, value);
    }
    const bool last = m_sendIndex >= m_pending.size();
    std::uint8_t* bytes = body.Data();
    // The length leaves out its own two bytes: a 9-byte body gives 7, written as 0 then 7.
    const std::size_t length = body.Position() - kVarMessageLengthBytes;
    bytes[0] = static_cast<std::uint8_t>(length >> 8);
    bytes[1] = static_cast<std::uint8_t>(length);
    bytes[2] = last ? 1 : 0;
    // Entries already sent stay in the list until the last message, which is what lets RestartSend
    // begin again from the first.
    if (last) {
        m_pending.clear();
        m_sendIndex = 0;
    }
    link.SendVarMessage(body.Written());
    m_nextSendMs = nowMs + kSendIntervalMs;
}

ClientVarSync::ChunkResult ClientVarSync::ApplyWorldChunk(std::span<const std::uint8_t> chunk)
{
    ChunkResult result;
    io::ByteReader reader(chunk);
    result.last = reader.ReadUInt8() == 1;
    if (reader.HasFailed()) {
        LogVarSync("world data: empty chunk");
        return result;
    }
    while (reader.Remaining() > 0) {
        const std::int32_t id = reader.ReadUInt16();
        const shared_ptr<config::VarType> definition = Definition(id);
        const config::ValueTypeHandler* handler =
            definition && definition->GetScriptType() ? definition->GetScriptType()->GetBase() : nullptr;
        // Without a type the value's size is unknown, so the next entry cannot be found. Entries
        // set before this one stay applied.
        if (reader.HasFailed() || !handler) {
            LogVarSync("world data: variable " + std::to_string(id) + " at byte " + std::to_string(reader.Position()) +
                " has no known type; the rest of the chunk is dropped");
            return result;
        }
        const ScriptValue value = handler->Read(reader);
        if (reader.HasFailed()) {
            LogVarSync("world data: the value of variable " + std::to_string(id) + " is cut short");
            return result;
        }
        SetValue(definition, value);
    }
    result.ok = true;
    return result;
}

void ClientVarSync::Reset()
{
    m_store.Reset();
    m_nextSendMs = 0;
    m_pending.clear();
    m_sendIndex = 0;
}

}  // namespace kor::game
