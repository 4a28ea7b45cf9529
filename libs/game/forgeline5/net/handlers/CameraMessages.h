#pragma once

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/RegionChunkMap.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace kor::net {

class ServerConnection;

// Where the camera messages put what they read; the scene manager with its game and scripted
// cameras stands behind it. Positions in fine units, angles in 2,048ths of a turn. Main thread.
class CameraMessageSink {
public:
    virtual ~CameraMessageSink() = default;

    // Reads a full camera state into the scripted camera; false when it is cut short or
    // inconsistent (then nothing changed).
    virtual bool DecodeCameraState(io::ByteReader& body) = 0;
    // After a camera state: the game camera resets unless the scripted camera has the view.
    virtual void ResetGameCameraUnlessScripted() = 0;
    // The interfaces hear that the camera state changed (change marker 9).
    virtual void MarkCameraStateChanged() = 0;
    // The base tile (x, z) of the current region, to which messages give tiles as offsets.
    virtual std::pair<std::int32_t, std::int32_t> GetRegionBase() = 0;
    // False while the camera cannot take the target yet (the message is offered again).
    virtual bool MoveCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                              std::int32_t acceleration) = 0;
    virtual bool TurnCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                              std::int32_t acceleration) = 0;
    // The owner clamps the pitch and wraps the yaw where its camera takes angles.
    virtual void SetCameraAngle(std::int32_t pitch, std::int32_t yaw) = 0;
    // The game camera follows the local player, in the cinematic mode when asked.
    virtual void FocusOnLocalPlayer(bool cinematic) = 0;
    // The client's camera setting: whether message 118 focuses in the cinematic mode.
    virtual bool IsCameraSettingOn() = 0;
    // False while the camera cannot be reset yet (the message is offered again).
    virtual bool ResetCamera() = 0;
    virtual void AddCameraShake(std::int32_t effect, std::int32_t amplitude, std::int32_t speed, std::int32_t phase,
                                std::int32_t jitter) = 0;
    // The server-fixed view tile; level -1 clears it.
    virtual void SetViewTile(const game::TilePosition& tile) = 0;
    // One more server update to acknowledge.
    virtual void CountUpdate() = 0;
};

// Attaches the handlers of the camera messages. A payload too short for its fields is dropped
// (malformed) without a call; a camera the owner cannot move or reset yet defers its message.
void AttachCameraHandlers(ServerConnection& server, std::shared_ptr<CameraMessageSink> sink);

}  // namespace kor::net
