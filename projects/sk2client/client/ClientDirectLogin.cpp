#include "sk2client/client/Client.h"

#include "core/log/Logger.h"
#include "hal/platform/CredentialStore.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/services/UrlText.h"

// Direct login and error pages.
namespace kor {
namespace {

constexpr std::int32_t kConsoleInfo = 2;
constexpr std::int32_t kConsoleWarning = 4;

}  // namespace

void Client::DirectLogin()
{
    LoginServices& login = *m_services.login;
    ConsoleServices& console = *m_services.console;
    const bool tokenAllowed = login.IsStorePlatformActive() ||
                              (m_launchMode != 7 && m_launchMode != 8 && GetPart(ClientPart::LoginManager) &&
                               login.AllowsTokenLogin());
    if (login.HasToken() && tokenAllowed) {
        console.Print(kConsoleInfo, "Attempting direct login with sso credentials");
        login.LoginToGame({});
        return;
    }

    // The account name is a setting; its password lives in the credential store (the system keyring,
    // or this session only), never in the settings store.
    std::optional<std::string> name;
    if (std::unique_ptr<SettingsCategory> category = m_services.content->OpenSettings({1, "directlogin", {}}, {}))
        name = category->GetString("username");
    std::optional<std::string> password = name ? m_services.credentials->Load(*name) : std::nullopt;
    if (!name || !password) {
        console.Print(kConsoleWarning, "No previous direct login attempt found - please login manually the first time");
        return;
    }
    console.Print(kConsoleInfo, "Attempting direct login as: " + *name);
    login.LoginToGameWithCredentials(*name, *password, {});
}

void Client::OpenErrorPage(const std::string& name)
{
    if (m_stopPending || !IsRunning())
        return;
    const std::string& base = m_launchArguments.GetText(40);
    const std::string url = (base.empty() ? std::string(kFallbackWebBase) : base) + "/error_game_" + name + ".ws";
    // Only a well-formed web address goes to the browser, as one argument.
    if (ParseHttpUrl(url))
        m_services.engine->OpenUrl(url);
    else
        core::Logger::Get().Write("error page not opened: \"" + url + "\" is not a web address", kLogWarning);
    SetRunning(false);
}

}  // namespace kor
