/*
 * Passes changed option values on to the services behind the client: settings storage, haptics,
 * audio and the diagnostics panels. Each OnChanged runs once m_value already holds the new value,
 * so it reads that and ignores the old one. Where the service it drives is absent, the value is
 * kept and nothing else happens.
 */
#include "sk2client/prefs/ClientOptions.h"

#include "sk2client/prefs/src/OptionStyles.h"

namespace kor {
namespace {

constexpr std::int32_t kMasterChannel = 0;
constexpr std::int32_t kMainMusicChannel = 4;

}  // namespace

// Writes the choice to the settings group as part of the change, without waiting for a separate
// Store call.
void LanguageOption::OnChanged(std::int32_t /*oldValue*/)
{
    Store();
}

HapticFeedbackOption::HapticFeedbackOption(SettingsGroup* store, PreferenceClient* client)
    : BasicOption(store, "HapticFeedback", 0, 1, 0, kAvailableToggle), m_client(client)
{
}

void HapticFeedbackOption::OnChanged(std::int32_t /*oldValue*/)
{
    if (m_client)
        m_client->SetHapticFeedbackEnabled(m_value == 1);
}

VolumeOption::VolumeOption(SettingsGroup* store, const char* name, std::int32_t channel, PreferenceClient* client)
    : BasicOption(store, name, 0, 255, channel == kMasterChannel ? 255 : 127), m_channel(channel), m_client(client)
{
}

void VolumeOption::OnChanged(std::int32_t /*oldValue*/)
{
    OptionAudio* audio = m_client ? m_client->GetAudio() : nullptr;
    if (!audio)
        return;
    audio->SetChannelVolume(m_channel, static_cast<std::uint8_t>(m_value & 0xFF));
    if (m_channel != kMasterChannel && m_channel != kMainMusicChannel)
        return;
    // Music plays only while both the master and main music channels are above 0. When either
    // reaches 0, the current track is remembered and stopped; once both are audible it is started
    // again, and -1 clears the memory so that later volume steps do not restart it.
    if (audio->GetChannelVolume(kMasterChannel) != 0 && audio->GetChannelVolume(kMainMusicChannel) != 0) {
        const std::int32_t deferred = audio->GetDeferredMusicTrack();
        if (deferred > 0 && audio->HasMusicStarter()) {
            audio->StartMusic(deferred);
            audio->SetDeferredMusicTrack(-1);
        }
    } else if (audio->HasCurrentMusic()) {
        audio->SetDeferredMusicTrack(audio->GetCurrentMusicTrack());
        audio->StopCurrentMusic();
    }
}

DiagnosticsOption::DiagnosticsOption(SettingsGroup* store, PreferenceClient* client)
    : BasicOption(store, "Diagnostics", 0, 1, 0, {option_names::kOnOff, true}), m_client(client)
{
}

void DiagnosticsOption::OnChanged(std::int32_t /*oldValue*/)
{
    if (!m_panels)
        return;
    if (m_value != 1) {
        m_panels->SetEnabled(false);
        return;
    }
    if (m_client)
        m_client->SetDebugPanelsEnabled(true);
    m_panels->SetExpandOnHover(false);
    m_panels->ShowPanelsOfKind(kNetworkPanelKind);
    m_panels->SetEnabled(true);
}

}  // namespace kor
