// Launcher messages into the client's dispatch: the first input byte picks the session state
// (hello sent or ready), the rest is one message (header and body) as the pipe delivers it. The
// queued main-thread work runs at once, so the appliers see every decoded field.
#include "sk2client/launcher/protocol/LauncherSession.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace {

class NullLink final : public kor::launcher::LauncherLink {
public:
    bool SendFrame(const kor::io::ByteWriter& message) override { return message.Written().size() <= 65535; }
    void CloseLink() override {}
};

class InlineHost final : public kor::launcher::LauncherHost {
public:
    void PostToMainThread(std::function<void()> task) override { task(); }
    void StopClient() override {}
    bool ApplyLauncherFolders(const kor::launcher::LauncherFolders& folders) override
    {
        return folders.cacheFolder.size() + folders.userFolder.size() > 0;
    }
    void SetPreferencesStart(bool) override {}
    void ApplyWindowFields(const kor::launcher::LauncherWindowFields& fields) override
    {
        if (fields.placement && fields.placement->size() != 34)
            __builtin_trap();
    }
    void BringForward(bool) override {}
    bool CanInstallMenu() override { return true; }
    void InstallMenu(kor::launcher::LauncherMenu menu) override
    {
        if (menu.entries.size() != 6)
            __builtin_trap();
    }
    std::uint64_t GetCacheFolderBytes() override { return 1; }
    std::uint64_t GetUserFolderBytes() override { return 2; }
    void OnLauncherProblem(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    NullLink link;
    InlineHost host;
    auto session = std::make_shared<kor::launcher::LauncherSession>(&link, &host);
    session->OnConnected();
    if (data[0] & 1) {
        // Ready first: a well-formed hello reply from a version-4 launcher.
        const std::uint8_t hello[] = {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0};
        kor::io::ByteReader reply(hello, sizeof hello);
        session->Dispatch(reply);
    }
    kor::io::ByteReader message(data + 1, size - 1);
    session->Dispatch(message);
    session->OnClientReady();
    session->Detach();
    return 0;
}
