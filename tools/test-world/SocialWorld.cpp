#include "test-world/SocialWorld.h"

#include "game-peer/PeerFields.h"

#include <string>

namespace kor::testworld {
namespace {

// One record of message 3: not a rename, no previous name, rank 0, no flags.
peer::PeerFields& FriendRecord(peer::PeerFields& fields, const char* name, std::uint16_t world)
{
    fields.Byte(0).String(name).String("").Field(world, "q0 q1").Byte(0).Byte(0);
    if (world != 0)
        fields.String("World " + std::to_string(world)).Byte(0).Field(0, "q0 q1 q2 q3");
    return fields.String("");
}

// One member of message 120: name, no extra string, world, rank, world text.
peer::PeerFields& ChannelMember(peer::PeerFields& fields, const char* name, std::uint16_t world, std::int32_t rank)
{
    return fields.String(name).Byte(0).Field(world, "q0 q1").Byte(rank).String("World " + std::to_string(world));
}

}  // namespace

std::vector<SocialMessage> MakeSocialSignInMessages()
{
    std::vector<SocialMessage> messages;
    messages.push_back({31, {}});
    peer::PeerFields friends;
    FriendRecord(friends, kOnlineFriend, kFriendWorld);
    FriendRecord(friends, kOfflineFriend, 0);
    messages.push_back({3, friends.Take()});
    // Flags 2: the entry's flag; no previous name; an empty third text.
    messages.push_back({10, peer::PeerFields().Byte(2).String(kIgnoredName).String("").String("").Take()});
    peer::PeerFields channel;
    channel.String(kChannelName).Byte(0).String(kChannelName).Byte(0).Byte(2 + 1);
    ChannelMember(channel, kOnlineFriend, kFriendWorld, 0);
    ChannelMember(channel, "Visitor", kFriendWorld, -1);
    messages.push_back({120, channel.Take()});
    // Clan settings of slot 0, version 6: one member, no banned names, one int variable (id 1 = 5).
    messages.push_back({83, peer::PeerFields()
                                .Byte(0).Byte(6).Byte(2).Field(0, "q0 q1 q2 q3").Field(0, "q0 q1 q2 q3")
                                .Field(1, "q0 q1").Byte(0).String(kClanName).Field(0, "q0 q1 q2 q3")
                                .Byte(0).Byte(0).Byte(0).Byte(0).Byte(0)
                                .String(kOnlineFriend).Byte(100).Field(0, "q0 q1 q2 q3").Field(0, "q0 q1").Byte(0)
                                .Field(1, "q0 q1").Field(1, "q0 q1 q2 q3").Field(5, "q0 q1 q2 q3")
                                .Take()});
    // The clan channel of slot 0, flags 0 (version 2), update number 0, one member.
    messages.push_back({28, peer::PeerFields()
                                .Byte(0).Byte(0).Field64(0, "q0 q1 q2 q3").Field64(0, "q0 q1 q2 q3")
                                .String(kClanName).Byte(0).Byte(0).Byte(0)
                                .Field(1, "q0 q1").String(kOnlineFriend).Byte(0).Field(kFriendWorld, "q0 q1")
                                .Take()});
    // Update 0 of each: operation 12 renames the clan; operation 1 adds a channel member.
    messages.push_back({84, peer::PeerFields()
                                .Byte(0).Field64(0, "q0 q1 q2 q3").Field(0, "q0 q1 q2 q3")
                                .Byte(12).String(kRenamedClanName).Field(0, "q0 q1 q2 q3").Byte(0)
                                .Take()});
    messages.push_back({86, peer::PeerFields()
                                .Byte(0).Field64(0, "q0 q1 q2 q3").Field64(0, "q0 q1 q2 q3")
                                .Byte(1).Byte(255).String(kOfflineFriend).Field(0, "q0 q1").Byte(-1)
                                .Field64(0, "q0 q1 q2 q3").Byte(0)
                                .Take()});
    return messages;
}

SocialMessage MakeFriendLogoutMessage()
{
    peer::PeerFields friends;
    FriendRecord(friends, kOnlineFriend, 0);
    return {3, friends.Take()};
}

}  // namespace kor::testworld
