#pragma once

#include "core/io/ByteReader.h"

#include <cstdint>
#include <memory>

namespace kor::net {

class Buffer;
class ServerConnection;

// Where the player update, extra-player and appearance messages put what they read; the client's
// player list, its update decoder and its appearance decoder stand behind it. Extra players are named by a key, -2 - the message's
// byte (-2 to -257). Main thread.
class PlayerStateMessageSink {
public:
    virtual ~PlayerStateMessageSink() = default;

    // The player update (30) from the payload's first byte: the player-list block, then the update
    // blocks of the players it lists, each behind two unused bytes. False when it could not be read
    // to its end (what was applied stays); it never waits.
    virtual bool UpdatePlayers(Buffer& payload, std::int32_t size) = 0;

    // The appearance read from the rest of the message (with the decoder's signed parameter) onto
    // the extra player of the key, made when missing; false while no entity can be had (the
    // message is offered again).
    virtual bool ApplyExtraPlayerAppearance(std::int32_t key, std::int32_t parameter, io::ByteReader& appearance) = 0;
    // The same for the local player's entity.
    virtual bool ApplyLocalPlayerAppearance(std::int32_t parameter, io::ByteReader& appearance) = 0;
    // An absent key changes nothing.
    virtual void RemoveExtraPlayer(std::int32_t key) = 0;
};

// Attaches the handlers of the player update (30), the extra player appearance (160), the local
// player appearance (156) and the extra player removal (189). A payload too short for its leading fields is dropped
// (malformed) without a call.
void AttachPlayerStateHandlers(ServerConnection& server, std::shared_ptr<PlayerStateMessageSink> sink);

}  // namespace kor::net
