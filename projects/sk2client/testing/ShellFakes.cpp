/*
 * Holds the longer operations of the scripted client host and the lookup of sent messages. The
 * host owns its parts in a map ordered by kind: AddAllParts fills it, GetPart looks parts up, and
 * ClearParts empties it from the highest kind down. The other host operations write a line to the
 * event log and change the matching field, and a change of main state also passes through the
 * registered listeners.
 */
#include "sk2client/testing/ShellFakes.h"

#include <iterator>

namespace kor::testing {

std::vector<std::vector<std::uint8_t>> RecordingServerConnection::Bodies(ConnectionKind kind,
                                                                         std::int32_t opcode) const
{
    std::vector<std::vector<std::uint8_t>> bodies;
    // Uses find because the method is const and must not add an entry. A connection on which
    // nothing was sent gives an empty result.
    const auto it = sent.find(kind);
    if (it == sent.end())
        return bodies;
    for (const SentMessage& message : it->second) {
        if (message.opcode == opcode)
            bodies.push_back(message.body);
    }
    return bodies;
}

void FakeShellHost::ClearParts()
{
    while (!parts.empty()) {
        auto last = std::prev(parts.end());
        // The part is moved out and its entry erased before it is destroyed, so GetPart already
        // answers null for it while its destructor runs. Looking up the end afresh each round
        // keeps no iterator across the erase.
        std::unique_ptr<GameSubsystem> part = std::move(last->second);
        parts.erase(last);
        part.reset();
    }
}

void FakeShellHost::AddAllParts()
{
    // AddPart replaces a part of the same kind, so a part the test adopts has to go in after this
    // call, and references to parts added earlier go stale.
    AddPart<RecordingContentClient>(ClientPart::ContentClient);
    AddPart<RecordingPreload>(ClientPart::PreloadProgress);
    AddPart<RecordingAssetPool>(ClientPart::AssetWorkerPool);
    AddPart<RecordingDefinitionManager>(ClientPart::DefinitionManager);
    AddPart<RecordingLoginManager>(ClientPart::LoginManager);
    AddPart<RecordingServerConnection>(ClientPart::ServerConnection);
    AddPart<RecordingSceneTick>(ClientPart::SceneManager);
    AddPart<RecordingWorldHolder>(ClientPart::WorldHolder);
    AddPart<RecordingRenderer>(ClientPart::Renderer);
    AddPart<RecordingInterfaceManager>(ClientPart::InterfaceManager);
    AddPart<RecordingMiniMenu>(ClientPart::MiniMenu);
    AddPart<RecordingScriptRunner>(ClientPart::ScriptRunner);
    AddPart<RecordingClientVars>(ClientPart::ChangeRings);
    AddPart<RecordingPendingUpdates>(ClientPart::PendingUpdateQueue);
    AddPart<RecordingAudioManager>(ClientPart::AudioManager);
    AddPart<RecordingConsole>(ClientPart::Console);
    AddPart<RecordingAutoConfigPart>(ClientPart::AutoConfig);
    AddPart<RecordingCutscenePlayer>(ClientPart::CutscenePlayer);
    // These kinds share one fake class; the name that AddPart passes in tells them apart in the
    // log.
    for (ClientPart part : {ClientPart::AccountPageRequests, ClientPart::NameFormatHolder, ClientPart::TimedWorldTexts,
                            ClientPart::DbCaches, ClientPart::StatusReporter, ClientPart::ChatHistory,
                            ClientPart::EndpointSet, ClientPart::TextSystem})
        AddPart<RecordingTicked>(part);
}

void FakeShellHost::SetMainState(std::int32_t state)
{
    // Logged before the listeners run, so what they log comes after it. Going from state 0 to 20
    // gives "0 20".
    m_log.Record("host", "SetMainState", std::to_string(mainState) + " " + std::to_string(state));
    // Listeners may register or leave while they are being told, which would invalidate iterators
    // into the live list. One that leaves during the round is still called from this copy, so it
    // must stay alive until the round ends.
    const std::vector<MainStateListener*> copy = listeners;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it)
        (*it)->OnMainStateChange(mainState, state);
    // Stored last, so a listener that calls GetMainState still reads the old state.
    mainState = state;
}

GameSubsystem* FakeShellHost::GetPart(ClientPart part)
{
    const auto it = parts.find(part);
    return it == parts.end() ? nullptr : it->second.get();
}

void FakeShellHost::LeaveBootMode()
{
    bootMode = false;
    m_log.Record("host", "LeaveBootMode");
}

void FakeShellHost::EnterBootMode()
{
    bootMode = true;
    m_log.Record("host", "EnterBootMode");
}

void FakeShellHost::SetLanguageIndex(std::int32_t index)
{
    languageIndex = index;
    m_log.Record("host", "SetLanguageIndex", std::to_string(index));
}

bool FakeShellHost::RefetchConfigPage()
{
    m_log.Record("host", "RefetchConfigPage");
    if (refetchAnswers.empty())
        return true;
    // The last answer is never removed: {false, true} answers false, then true on every later
    // call.
    const bool answer = refetchAnswers.front();
    if (refetchAnswers.size() > 1)
        refetchAnswers.pop_front();
    return answer;
}

void FakeShellHost::CreateLoadingScreen()
{
    m_log.Record("host", "CreateLoadingScreen");
    // Replaces any earlier screen, so pointers taken from GetLoadingScreen before this call go
    // stale.
    loadingScreen = std::make_unique<FakeLoadingScreen>(m_log, loadingScript);
}

void FakeShellHost::DeleteLoadingScreen()
{
    m_log.Record("host", "DeleteLoadingScreen");
    loadingScreen.reset();
}

void FakeShellHost::SetRichPresence(const std::string& key, const std::string& value)
{
    // Keeps each pair in call order, so setting a key twice leaves two entries.
    richPresence.emplace_back(key, value);
    m_log.Record("host", "SetRichPresence", key + "=" + value);
}

}  // namespace kor::testing
