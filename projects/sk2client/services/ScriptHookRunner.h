#pragma once

#include "ui/InterfaceSides.h"

#include <cstdint>
#include <unordered_set>

namespace kor {

class ScriptRunner;
class ShellHost;

// Hook requests and interface load hooks on the client's script runner; they do nothing while the
// script runner part, or its runner, is not there. The first run of each component's change hook
// (a watched variable, inventory or stat changed) is logged.
class ScriptHookRunner final : public ui::HookRunner {
public:
    explicit ScriptHookRunner(ShellHost& host) : m_host(host) {}
    void RunHookRequest(ui::HookRequest& request, std::int32_t budget) override;
    void RunInterfaceLoadHooks(const kor::shared_ptr<ui::Interface>& loaded, std::int32_t budget) override;

private:
    ScriptRunner* Runner() const;
    void NoteChangeHook(const ui::HookRequest& request);

    ShellHost& m_host;
    // Hook number << 32 | component key of the change hooks logged so far.
    std::unordered_set<std::uint64_t> m_loggedChangeHooks;
};

}  // namespace kor
