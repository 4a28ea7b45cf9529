#include "sk2client/client/Client.h"

#include "core/log/Logger.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/services/ClientConfig.h"
#include "sk2client/services/UrlText.h"

#include <algorithm>
#include <array>
#include <string_view>

// The configuration page: fetched when the client was not handed launcher arguments, retried at
// most once a second, refused for good when it asks for a newer client; its "param=" entries become
// the launch arguments.
namespace kor {
namespace {

constexpr std::int32_t kStatusFetchFailed = 2;
constexpr std::int32_t kStatusOutOfDate = 3;

// Launch parameters that decide where the client connects and what it sends: endpoint numbers,
// hosts and ports, the client token, the website base and the web sign-on addresses. Only the page
// itself may set them, never the launch URL's own query.
constexpr std::array<std::string_view, 21> kPageOnlyParameters = {
    "2",  "3",  "27", "29", "35", "37", "38", "40", "41", "42", "43",
    "44", "45", "46", "47", "48", "49", "53", "54", "55", "56",
};

// An address as logs show it: without its query, which may carry parameters.
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The host part of a "host[:port]" setting.
std::string_view HostOf(std::string_view hostAndPort)
{
    if (!hostAndPort.empty() && hostAndPort.front() == '[') {
        const std::size_t close = hostAndPort.find(']');
        return close == std::string_view::npos ? hostAndPort : hostAndPort.substr(1, close - 1);
    }
    return hostAndPort.substr(0, hostAndPort.find(':'));
}

// The configured service's domain: its last two labels ("launch.example.net" -> "example.net").
std::string_view DomainOf(std::string_view host)
{
    const std::size_t last = host.rfind('.');
    if (last == std::string_view::npos || last == 0)
        return host;
    const std::size_t previous = host.rfind('.', last - 1);
    return previous == std::string_view::npos ? host : host.substr(previous + 1);
}

bool InDomain(std::string_view host, std::string_view domain)
{
    if (host == domain)
        return true;
    return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::string Client::LaunchUrlToPageUrl(const std::string& launchUrl)
{
    std::string url;
    if (StartsWith(launchUrl, "sk-launchs"))
        url = "https" + launchUrl.substr(10);
    else if (StartsWith(launchUrl, "sk-launch"))
        url = "http" + launchUrl.substr(9);
    else if (StartsWith(launchUrl, "world"))
        url = "http://" + launchUrl;
    else
        url = launchUrl;
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += "binaryType=2";
    return url;
}

bool Client::IsAllowedPageUrl(const std::string& url) const
{
    const std::optional<HttpUrl> parsed = ParseHttpUrl(url);
    if (!parsed)
        return false;
    if (IsLoopbackHost(parsed->host))
        return true;
    const std::string_view configHost = HostOf(m_configHost);
    if (IsLoopbackHost(configHost))
        return false;  // a local service vouches for no other host
    return parsed->isHttps && InDomain(parsed->host, DomainOf(configHost));
}

std::optional<std::string> Client::BuildConfigPageUrl(const LaunchSettings& settings)
{
    std::string url;
    if (IsLaunchUrl(settings)) {
        url = LaunchUrlToPageUrl(settings.arguments.Words()[1]);
        // Plain http is for this machine only: a page from elsewhere comes over https.
        if (StartsWith(url, "http://")) {
            if (std::optional<HttpUrl> parsed = ParseHttpUrl(url); parsed && !IsLoopbackHost(parsed->host))
                url.insert(4, "s");
        }
    } else {
        const std::string scheme = IsLoopbackHost(HostOf(m_configHost)) ? "http://" : "https://";
        url = scheme + m_configHost + "/l=" + std::to_string(GetConfigSettings().identifier) +
              "/jav_config.ws?binaryType=2";
    }
    if (!IsAllowedPageUrl(url))
        return std::nullopt;
    return url;
}

void Client::StartConfigRequest(const std::string& url)
{
    m_pageRequest = m_services.engine->CreatePageRequest();
    m_pageRequestUrl = url;
    m_pageRequest->StartGet(url, kConfigTimeoutSeconds, kMaxConfigPageBytes);
}

bool Client::FetchConfigPage(const LaunchSettings& settings)
{
    if (m_pageRefused)
        return false;
    const std::uint64_t now = NowMs();
    if (m_lastPageAttemptMs && *m_lastPageAttemptMs + kConfigRetryMs >= now)
        return false;
    if (ParseLauncherArguments(settings))
        return true;
    m_lastPageAttemptMs = now;
    if (!m_pageRequest) {
        std::optional<std::string> url = BuildConfigPageUrl(settings);
        if (!url) {
            Log("configuration page refused: its address is not an allowed configuration service (" + m_configHost +
                    " or this machine)",
                kLogWarning);
            m_pageRefused = true;
            return false;
        }
        StartConfigRequest(*url);
    }
    return ApplyConfigPage();
}

bool Client::ApplyConfigPage()
{
    if (!m_pageRequest)
        return false;
    const PageRequest::State state = m_pageRequest->GetState();
    if (state == PageRequest::kRunning)
        return false;
    const std::int32_t status = m_pageRequest->GetStatus();
    if (state != PageRequest::kDone || status < 200 || status > 299) {
        // Without an HTTP status the transport says what went wrong.
        std::string why = status == 0 ? m_pageRequest->GetErrorText() : "HTTP status " + std::to_string(status);
        return FailPageAttempt(why.empty() ? "no answer" : why);
    }

    const std::vector<std::uint8_t>& body = m_pageRequest->GetBody();
    ClientConfig config;
    config.Parse(body.data(), body.size());
    if (config.GetServerVersion() > kBuild) {
        m_lastPageFailure = "the configuration page asks for client " + std::to_string(config.GetServerVersion()) +
                            "; this is " + std::to_string(kBuild);
        Log(m_lastPageFailure, kLogWarning);
        if (m_loadingScreen)
            m_loadingScreen->SetConfigStatus(kStatusOutOfDate);
        m_pageRefused = true;
        m_pageRequest.reset();
        return false;
    }

    std::vector<std::string> words = {"dummy_exe"};
    for (const auto& [name, value] : config.GetParams()) {
        words.push_back(name);
        words.push_back(value);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    ParseUrlQuery(m_pageRequestUrl, pairs);
    for (auto& [name, value] : pairs) {
        if (std::find(kPageOnlyParameters.begin(), kPageOnlyParameters.end(), name) != kPageOnlyParameters.end()) {
            Log("launch URL parameter " + name + " ignored: only the configuration page may set it", kLogWarning);
            continue;
        }
        words.push_back(std::move(name));
        words.push_back(std::move(value));
    }
    // Read aside first: a body that is no usable page (any answer with status 200 may be one) must
    // leave the arguments as they were and count as a failed fetch.
    LaunchArguments arguments = m_launchArguments;
    arguments.Parse(ArgList(std::move(words)));
    std::string unusable = arguments.GetError();
    if (unusable.empty())
        unusable = arguments.DescribeMissing();
    if (!unusable.empty())
        return FailPageAttempt("not a usable page: " + unusable);
    m_launchArguments = std::move(arguments);
    NormaliseHosts();
    if (!m_launchArguments.GetAutomateHost().empty())
        m_automateIp = m_launchArguments.GetAutomateHost();
    if (!m_launchArguments.GetAutomatePort().empty())
        m_automatePort = m_launchArguments.GetAutomatePort();
    m_serverBranch = config.GetValue("server_branch");
    m_stream = config.GetValue("stream");
    m_loginMusicTrack = config.GetLoginMusicTrack();
    Log("configuration page accepted (branch " + m_serverBranch + ")", kLogInfo);
    m_pageRequest.reset();
    return true;
}

bool Client::FailPageAttempt(const std::string& why)
{
    Log("configuration page from " + WithoutQuery(m_pageRequestUrl) + " failed (" + why + "); retrying", kLogWarning);
    m_lastPageFailure = why;
    if (m_loadingScreen)
        m_loadingScreen->SetConfigStatus(kStatusFetchFailed);
    m_pageRequest.reset();
    return false;
}

const LanguageEntry& Client::GetConfigSettings()
{
    if (m_language)
        return *m_language;
    std::int64_t stored = 0;
    if (std::unique_ptr<SettingsCategory> config = m_services.content->OpenSettings({1, "Config", {}}, {}))
        stored = config->GetInt("Language").value_or(0);
    const auto identifier = static_cast<std::uint32_t>(stored);
    m_language = &LaunchArguments::kLanguages[identifier >= LaunchArguments::kLanguageCount ? 0 : identifier];
    return *m_language;
}

}  // namespace kor
