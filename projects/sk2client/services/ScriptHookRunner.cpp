#include "sk2client/services/ScriptHookRunner.h"

#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "ui/HookRequest.h"

namespace kor {

void ScriptHookRunner::RunHookRequest(ui::HookRequest& request, std::int32_t budget)
{
    if (ScriptRunner* runner = Runner())
        runner->RunHookRequest(request, static_cast<std::uint32_t>(budget));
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
