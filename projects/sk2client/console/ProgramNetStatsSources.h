#pragma once

#include "sk2client/console/NetStatsOverlay.h"

namespace kor {

class ShellHost;

// The network panel's view of the running client: the content client's transport and activity,
// the server connection's lobby and game connections, the login's waiting archives and the main
// thread's frame rate, looked up at each call (parts come and go with the session). The host must
// outlive it. Main thread.
class ProgramNetStatsSources final : public NetStatsSources {
public:
    explicit ProgramNetStatsSources(ShellHost& host) : m_host(host) {}

    bool HasContentConnection() const override;
    bool IsContentActive() const override;
    NetConnectionView GetGameConnection() const override;
    NetConnectionView GetLobbyConnection() const override;
    std::int32_t GetWaitingArchiveCount() const override;
    std::string GetFirstWaitingArchive() const override;
    float GetFps() const override;

private:
    ShellHost& m_host;
};

}  // namespace kor
