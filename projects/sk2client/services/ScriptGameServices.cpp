#include "sk2client/services/ScriptGameServices.h"

#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "sk2client/services/ShellSides.h"

#include <memory>

namespace kor {

namespace {

// Part ChangeRings: the player-variable store and the change log the interface hooks read.
class StoreChangeRingsPart final : public ClientVarStorePart {
public:
    std::int32_t NextChanged() override { return m_store->NextChanged(); }
    std::int32_t GetIntValue(std::int32_t varId) const override
    {
        const game::ScriptValue* value = m_store->FindVisibleValue(varId);
        return value && value->GetType() == Variant::Type::Int32 ? value->GetInt32() : 0;
    }
    void LogChange(std::int32_t varId) override { m_changes.Push(game::ChangeTracker::kClientVarRing, varId); }
    void StampChangeLog(std::uint32_t tickNumber) override { m_changes.SetGeneration(tickNumber); }
    // The server-set countdown and the maps a state change clears come with their messages.
    void StepCountdown() override {}
    void ClearForStateChange() override {}
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_changes.OnMainStateChanged(oldState, newState);
    }

private:
    // The store's tables are large: it lives on the heap, made once with the part.
    std::unique_ptr<game::ClientVarStore> m_store = std::make_unique<game::ClientVarStore>();
    game::ChangeTracker m_changes;
};

class ScriptGameServicesImpl final : public GameServices {
public:
    explicit ScriptGameServicesImpl(GameServices& fallback) : m_fallback(fallback) {}
    SubsystemHandle Create(ClientPart part) override
    {
        if (part == ClientPart::ChangeRings)
            return std::make_unique<StoreChangeRingsPart>();
        return m_fallback.Create(part);
    }

private:
    GameServices& m_fallback;
};

}  // namespace

std::unique_ptr<GameServices> MakeScriptGameServices(GameServices& fallback)
{
    return std::make_unique<ScriptGameServicesImpl>(fallback);
}

}  // namespace kor
