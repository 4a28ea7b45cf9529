#pragma once

#include "sk2client/services/InterfaceServices.h"
#include "sk2client/services/ShellSides.h"

#include "core/SharedPtr.h"

#include <cstdint>
#include <memory>
#include <span>

namespace kor {

class ShellHost;

namespace config {
class EnumType;
struct ArchiveHandler;
}  // namespace config

namespace ui {
class Cutscene2DDefinitions;
class Cutscene2DPlayer;
class Cutscene2DTextSource;
}  // namespace ui

// The program's 2-D cutscene player: made at game start and kept for the run. It decodes every
// group of archive 66 the definition manager hands over, takes the subtitle setting and server
// message 187, and tells the server of the end of a cutscene the server started (message 61). Its
// images come from the text system's sprite cache. While it lives, the cutscene layers the
// interfaces build draw it and run their hook 54 on the client's script runner when it ends.
class ClientCutscenePlayerPart : public CutscenePlayerPart {
public:
    virtual ui::Cutscene2DPlayer& GetPlayer() = 0;
    // Server message 187: two bytes, the cutscene id; other lengths are dropped.
    virtual void OnPlayMessage(std::span<const std::uint8_t> body) = 0;
};

SubsystemHandle MakeCutscenePlayerPart(ShellHost& host);

// The interface services with the cutscene player part made here and every other part by others.
InterfaceServices& CutsceneInterfaceServices(InterfaceServices& others);

// Archive 66's handler: each group is one cutscene file, decoded under the group id (a file that
// cannot be read leaves the definition there was).
config::ArchiveHandler MakeCutsceneArchiveHandler(ui::Cutscene2DDefinitions& definitions);

// The subtitle texts of an enumeration: its text of a key, else its default text, else empty (a
// value that is not text counts as missing).
std::shared_ptr<const ui::Cutscene2DTextSource> MakeEnumerationTexts(kor::shared_ptr<config::EnumType> enumeration);

// Message 61 for the end of a server cutscene, on the lobby connection in main states 20 and 23
// when it is connected, else the game connection when connected, else the fallback one.
void SendCutsceneFinished(ShellHost& host, std::uint32_t id, std::uint32_t reason);

}  // namespace kor
