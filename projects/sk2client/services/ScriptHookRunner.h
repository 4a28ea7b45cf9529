#pragma once

#include "ui/InterfaceSides.h"

namespace kor {

class ScriptRunner;
class ShellHost;

// Hook requests and interface load hooks on the client's script runner; they do nothing while the
// script runner part, or its runner, is not there.
class ScriptHookRunner final : public ui::HookRunner {
public:
    explicit ScriptHookRunner(ShellHost& host) : m_host(host) {}
    void RunHookRequest(ui::HookRequest& request, std::int32_t budget) override;
    void RunInterfaceLoadHooks(const kor::shared_ptr<ui::Interface>& loaded, std::int32_t budget) override;

private:
    ScriptRunner* Runner() const;
    ShellHost& m_host;
};

}  // namespace kor
