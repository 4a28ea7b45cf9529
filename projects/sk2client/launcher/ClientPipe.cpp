#include "sk2client/launcher/ClientPipe.h"

#include "content/cache/LauncherMoveSink.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>

namespace kor {
namespace {

// The content store's move sink while a launcher pipe exists. The store may hold the sink pointer
// on a mover thread after the pipe is gone, so the sink is a process-wide object that forwards to
// the current session under a mutex and drops the messages when there is none.
class LauncherMoveForwarder final : public LauncherMoveSink {
public:
    void SetTarget(std::shared_ptr<launcher::LauncherSession> session)
    {
        std::lock_guard lock(m_mutex);
        m_session = std::move(session);
    }

    void SendFileMoving(std::string_view oldPath, std::string_view newPath) override
    {
        std::lock_guard lock(m_mutex);
        if (m_session)
            m_session->SendFileMoving(oldPath, newPath);
    }

    void SendMoveResult(const hal::ErrorCode& error, std::string_view oldPath, std::string_view newPath) override
    {
        std::lock_guard lock(m_mutex);
        if (m_session)
            m_session->SendFileMoved(error.crtError, error.windowsError, oldPath, newPath);
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<launcher::LauncherSession> m_session;
};

LauncherMoveForwarder& Forwarder()
{
    static LauncherMoveForwarder* forwarder = new LauncherMoveForwarder();  // outlives every mover
    return *forwarder;
}

}  // namespace

std::string ClientPipe::MakeName(std::uint64_t identifier)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s_%" PRIX64, kNamePrefix, identifier);
    return name;
}

ClientPipe::ClientPipe(launcher::LauncherHost& host, std::uint64_t identifier)
    : NamedPipe(MakeName(identifier), false),
      m_session(std::make_shared<launcher::LauncherSession>(static_cast<launcher::LauncherLink*>(this), &host))
{
    Forwarder().SetTarget(m_session);
    SetLauncherMoveSink(&Forwarder());
}

ClientPipe::~ClientPipe()
{
    // No folder move reaches this pipe from here on.
    if (GetLauncherMoveSink() == &Forwarder())
        SetLauncherMoveSink(nullptr);
    Forwarder().SetTarget(nullptr);
    // The session never waits for the main thread, so no report still running can be blocked on
    // this (main) thread: stopping the reports cannot deadlock.
    StopNotifications();
    m_session->Detach();
}

void ClientPipe::Start()
{
    GetReadEnd().StartThread();
    GetWriteEnd().StartThread();
}

void ClientPipe::OnConnected() { m_session->OnConnected(); }
void ClientPipe::OnClosed() { m_session->OnClosed(); }
void ClientPipe::OnMessage(io::ByteReader& message) { m_session->Dispatch(message); }

void ClientPipe::OnConnectFailed()
{
    NamedPipe::OnConnectFailed();
    m_session->OnConnectFailed();
}

}  // namespace kor
