#pragma once

#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldTextList.h"

#include <cstdint>

namespace kor {

namespace graphics {
class GuiCanvas;
}
namespace net {
class Buffer;
class ServerConnection;
}  // namespace net

class ShellHost;

// Part TimedWorldTexts: the server's world text labels. The client tick expires them, any change of
// the main state empties them, and the interfaces' draw step draws them over the interfaces.
class WorldTextsPart final : public TickedPart {
public:
    void StepTick(std::uint32_t tickNumber) override
    {
        m_tickNumber = tickNumber;
        m_list.Expire(tickNumber);
    }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_list.OnMainStateChanged(oldState, newState);
    }
    // A label from the server, whose expiry tick holds its lifetime in ticks: a 16-bit tick number
    // would be passed for good once the client has run for 22 minutes.
    void AddLabel(game::WorldText label);
    // The labels in the program's label font over the current world's view.
    void Draw(graphics::GuiCanvas& canvas);

    game::WorldTextList& GetList() { return m_list; }

private:
    game::WorldTextList m_list;
    std::uint32_t m_tickNumber = 0;
};

// The zone base's tile (x, z) in fine units that tile texts are placed from.
struct TileTextOrigin {
    float x = 0.0f;
    float z = 0.0f;
};

// Server message 130: a skipped byte, the position byte (x in bits 4-6, z in bits 0-2), the end tick
// (16 bits, read as the label's lifetime in ticks), the height, the colour (red, green, blue) and a
// zero-terminated Windows-1252 text. The label stands at its tile's centre; false when the payload
// is cut short.
bool ReadTileText(net::Buffer& payload, const TileTextOrigin& origin, game::WorldText& out);
// Attaches message 130 to the client's TimedWorldTexts part.
void AttachWorldTextHandler(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
