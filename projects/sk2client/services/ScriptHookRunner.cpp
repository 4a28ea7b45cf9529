/*
 * Forwards hook requests and interface load hooks to the client's script runner, which is looked
 * up through the host again on each call, so no pointer to it is kept between calls. A request in
 * the range of change hooks is first noted in the log, then run whether or not it was logged
 * before.
 */
#include "sk2client/services/ScriptHookRunner.h"

#include "core/log/Logger.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "ui/HookRequest.h"
#include "ui/components/HookProperties.h"

#include <string>

namespace kor {

void ScriptHookRunner::RunHookRequest(ui::HookRequest& request, std::int32_t budget)
{
    if (ScriptRunner* runner = Runner()) {
        NoteChangeHook(request);
        runner->RunHookRequest(request, static_cast<std::uint32_t>(budget));
    }
}

void ScriptHookRunner::NoteChangeHook(const ui::HookRequest& request)
{
    constexpr std::uint8_t first = game::HookProperties::kFirstWatchedEvent;
    if (request.hook < first || request.hook >= first + game::HookProperties::kWatchedListCount)
        return;
    // The key's low 32 bits are the component's packed id.
    const auto packed = static_cast<std::uint32_t>(request.m_requestValue);
    // The hook number fills the bits above the packed id, so two different pairs never share a
    // key. insert reports false for a pair already in the set, which ends the method here.
    if (!m_loggedChangeHooks.insert(std::uint64_t{request.hook} << 32 | packed).second)
        return;
    // A packed id of 0x00890003 is printed as 137:3.
    const std::string line = "change hook " + std::to_string(request.hook) + " runs on component " +
                             std::to_string(packed >> 16) + ":" + std::to_string(packed & 0xFFFF) + " (script " +
                             std::to_string(request.m_scriptId) + ")";
    core::Logger::Get().Write(line, kLogInfo);
}

void ScriptHookRunner::RunInterfaceLoadHooks(const kor::shared_ptr<ui::Interface>& loaded, std::int32_t)
{
    ScriptRunner* runner = Runner();
    if (runner && loaded)
        runner->RunInterfaceLoadHooks(*loaded);
}

ScriptRunner* ScriptHookRunner::Runner() const
{
    auto* part = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner);
    return part ? part->GetRunner() : nullptr;
}

}  // namespace kor
