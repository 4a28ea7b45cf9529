#include "sk2client/services/ShaderPreloadStep.h"

#include "graphics/shaders/ShaderManager.h"
#include "sk2client/services/LoadingScreenServices.h"
#include "sk2client/services/ShellHost.h"

namespace kor {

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
    // The percentage counts the programs built before this frame's one, so that it starts at 0 %.
    m_shownPercent = programs->GetPreloadProgress();
    programs->PreloadStep();
}

}  // namespace kor
