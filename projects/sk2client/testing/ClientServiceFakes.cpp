#include "sk2client/testing/ClientServiceFakes.h"

namespace kor::testing {

void ServiceEventLog::Record(std::string service, std::string operation, std::string arguments)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back({std::move(service), std::move(operation), std::move(arguments)});
}

std::vector<ServiceEventLog::Event> ServiceEventLog::Events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::string> ServiceEventLog::Calls(const std::string& service) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> calls;
    for (const Event& event : m_events) {
        if (service.empty() || event.service == service)
            calls.push_back(event.operation + "(" + event.arguments + ")");
    }
    return calls;
}

std::size_t ServiceEventLog::Count(const std::string& service, const std::string& operation) const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const Event& event : m_events)
        count += event.service == service && event.operation == operation ? 1 : 0;
    return count;
}

void ServiceEventLog::Clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

void FakeEngineServices::AddWorkerFactory(const char* name, WorkerFactory factory)
{
    m_log.Record("engine", "AddWorkerFactory", name);
    factories[name] = std::move(factory);
}

bool FakeEngineServices::OpenUrl(const std::string& url)
{
    m_log.Record("engine", "OpenUrl", url);
    return openUrlResult;
}

shared_ptr<core::Worker> FakeContentStoreServices::CreateTransportWorker()
{
    m_log.Record("content", "CreateTransportWorker");
    return {};
}

shared_ptr<core::Worker> FakeAudioServices::CreateMixerWorker()
{
    m_log.Record("audio", "CreateMixerWorker");
    return {};
}

shared_ptr<core::Worker> FakeAudioServices::CreateDecoderWorker()
{
    m_log.Record("audio", "CreateDecoderWorker");
    return {};
}

bool FakeLoginServices::StartStorePlatform()
{
    m_log.Record("login", "StartStorePlatform");
    storePlatformActive = storePlatformResult;
    return storePlatformResult;
}

game::SpotAnimEntity* FakeEntityServices::SpotAnim(std::uintptr_t number)
{
    return reinterpret_cast<game::SpotAnimEntity*>(number * 16);
}

std::uintptr_t FakeEntityServices::NumberOf(game::SpotAnimEntity* spotAnim)
{
    return reinterpret_cast<std::uintptr_t>(spotAnim) / 16;
}

game::EntityAttachments FakeEntityServices::View(Entity& entity, bool player)
{
    game::EntityAttachments view;
    view.first = entity.first;
    if (player)
        view.second = entity.second;
    view.world = &entity.world;
    return view;
}

std::optional<game::EntityAttachments> FakeEntityServices::GetPlayerAttachments(std::int32_t slot)
{
    auto found = players.find(slot);
    if (found == players.end())
        return std::nullopt;
    return View(found->second, true);
}

std::optional<game::EntityAttachments> FakeEntityServices::GetNpcAttachments(std::int32_t index)
{
    auto found = npcs.find(index);
    if (found == npcs.end())
        return std::nullopt;
    return View(found->second, false);
}

void FakeEntityServices::ReleaseSpotAnim(game::SpotAnimEntity* spotAnim)
{
    m_log.Record("entities", "ReleaseSpotAnim", std::to_string(NumberOf(spotAnim)));
}

std::optional<PlayerEntityView> FakeEntityServices::GetPlayerEntity(std::int32_t slot)
{
    auto found = players.find(slot);
    if (found == players.end())
        return std::nullopt;
    return found->second.view;
}

}  // namespace kor::testing
