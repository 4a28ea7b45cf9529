#pragma once

#include "core/pipe/NamedPipe.h"
#include "sk2client/launcher/protocol/LauncherSession.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kor {

// The client's end of the launcher connection: the named-pipe pair "SK2LauncherConnection_<ID>"
// ("_o" the launcher writes, "_i" the client writes), both ends in the connecting role, carrying
// the launcher protocol of LauncherSession. While it lives it is the content store's launcher
// move sink (messages 17 and 18); the sink is removed before the pipe goes.
//
// The owner (the client, main thread) constructs it, calls Start and waits for GetState to be
// kReady or kFailed, running its main-thread queue meanwhile. The destructor stops the reports,
// joins the pipe threads and detaches the session: work the session queued for the main thread
// then finds it gone.
class ClientPipe final : public hal::NamedPipe, private launcher::LauncherLink {
public:
    static constexpr const char* kNamePrefix = "SK2LauncherConnection";

    // host must outlive the pipe.
    ClientPipe(launcher::LauncherHost& host, std::uint64_t identifier);
    ~ClientPipe() override;

    // "SK2LauncherConnection_" and the identifier in upper-case hexadecimal without leading zeros.
    static std::string MakeName(std::uint64_t identifier);

    // Owner's thread, once. Starts both ends' threads.
    void Start();

    std::int32_t GetState() const { return m_session->GetState(); }
    // The protocol state machine; its senders may be used from any thread.
    launcher::LauncherSession& GetSession() { return *m_session; }

    // Any thread. The senders the client uses most, forwarded to the session.
    bool SendProgress(float progress) { return m_session->SendProgress(progress); }
    // Main thread. Sends the ready message and builds the window menu, once.
    void OnClientReady() { m_session->OnClientReady(); }

private:
    void OnConnected() override;
    void OnClosed() override;
    void OnMessage(io::ByteReader& message) override;
    void OnConnectFailed() override;
    bool SendFrame(const io::ByteWriter& message) override { return Send(message); }
    void CloseLink() override { Close(); }

    std::shared_ptr<launcher::LauncherSession> m_session;
};

}  // namespace kor
