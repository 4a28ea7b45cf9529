#pragma once

#include <memory>

namespace kor {

class ShellHost;
namespace net {
class ChatMessageSink;
class ServerConnection;
}  // namespace net

// The chat messages applied to the client's parts: texts decoded by the ChatCodec part, lines filed
// in the ChatHistory part, the chat restriction read from the login manager's account session and
// world flags, phrases from the definitions' phrase store, speakers and their overhead text from the
// player list, senders on the SocialLists part's ignore list dropped, clan channel names from the
// PlayerRelationLists part and the group's name from the PlayerGroupState part. The console has no
// input line to fill: a server's pre-typed line is logged and dropped. Parts are looked up at each
// message. Main thread; host outlives the connection.
void AttachChatMessageHandlers(net::ServerConnection& server, ShellHost& host);
// The client side those handlers are given.
std::shared_ptr<net::ChatMessageSink> MakeProgramChatSink(ShellHost& host);

}  // namespace kor
