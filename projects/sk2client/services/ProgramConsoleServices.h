#pragma once

#include "console/DevConsole.h"
#include "sk2client/services/ConsoleServices.h"

#include <functional>
#include <string>

namespace kor {

namespace graphics {
class OverlayManager;
}

class PersistentConsole;

// The console service of the program: part Console is the client console over the settings
// category "console"; Print goes into that console while it exists and to the log before and after. The debug UI
// and the overlay parts are still empty. Main thread.
class ProgramConsoleServices final : public ConsoleServices {
public:
    // The console variable whose value switches the outlines of sliced sprites' pieces on (a non-zero
    // number or true); read at each step of part Console.
    static constexpr const char* kSliceOutlinesVariable = "$slice_outlines";
    // The console variable that shows the light probes as spheres: 1 their captured cube maps, 2
    // their spherical-harmonic lighting, anything else off; read at each step of part Console.
    static constexpr const char* kLightProbesVariable = "$light_probes";

    // makeSetup gives the console's input, echo and main-thread poster when part Console is made;
    // subFolder is where the settings store lives.
    explicit ProgramConsoleServices(std::function<ConsoleSetup()> makeSetup, std::string subFolder = "client");

    // Part Console: a client console; without an owner its host is a detached one (the live title
    // screen, no connections).
    SubsystemHandle Create(ClientPart part) override;
    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override;
    SubsystemHandle CreateDebugUI(bool developer) override;
    void Print(std::int32_t level, const std::string& line) override;

    // The console of the live part Console, or null.
    PersistentConsole* GetConsole() { return m_console; }
    // The developer overlays made with the live part Console, or null.
    graphics::OverlayManager* GetOverlays() { return m_overlays; }

private:
    class ConsoleGamePart;

    std::function<ConsoleSetup()> m_makeSetup;
    std::string m_subFolder;
    PersistentConsole* m_console = nullptr;
    graphics::OverlayManager* m_overlays = nullptr;
};

// The process's console service: standard input on, the echo on standard output, saves from other
// threads posted to the current application's main thread.
ConsoleServices& DefaultConsoleServices();

}  // namespace kor
