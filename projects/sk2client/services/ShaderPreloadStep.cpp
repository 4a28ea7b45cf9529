#include "sk2client/services/ShaderPreloadStep.h"

#include "graphics/shaders/ShaderManager.h"
#include "sk2client/services/LoadingScreenServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/StatusMessage.h"

#include <array>
#include <cstdio>

namespace kor {
namespace {

// By interface language: English, German, French, Brazilian Portuguese.
constexpr std::array<const char*, 4> kPreloadLabels = {
    "Pre-loading shaders...",
    "Vorbereitung der Shader...",
    "Pr\xc3\xa9" "chargement des nuanceurs...",
    "Pr\xc3\xa9-carregando sombreadores...",
};

}  // namespace

std::string ShaderPreloadStep::StatusText(std::int32_t language, std::int32_t percent)
{
    const bool known = language >= 0 && static_cast<std::size_t>(language) < kPreloadLabels.size();
    const char* label = kPreloadLabels[known ? static_cast<std::size_t>(language) : 0];
    char text[128];
    std::snprintf(text, sizeof(text), "%s%d%%", label, percent);
    return text;
}

void ShaderPreloadStep::Run()
{
    graphics::ShaderManager* programs = m_host.GetShaderManager();
    m_shownPercent.reset();
    if (!programs)
        return;
    if (!m_listRequested) {
        LoadingScreen* screen = m_host.GetLoadingScreen();
        if (!screen || !screen->IsVisible()) {
            m_listRequested = true;
            programs->LoadPreloadList();
        }
    }
    // The text counts the programs built before this frame's one, so that it starts at 0 %.
    StatusMessage& status = m_host.GetStatusMessage();
    m_shownPercent = programs->GetPreloadProgress();
    if (const std::optional<std::int32_t> percent = m_shownPercent)
        status.SetText(kStatusPriority, StatusText(m_host.GetLanguageIndex(), *percent));
    else
        status.ClearText(kStatusPriority);
    programs->PreloadStep();
}

}  // namespace kor
