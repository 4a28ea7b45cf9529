#pragma once

#include "sk2client/commands/opcodes/CommandSides.h"

namespace kor {

class ShellHost;
namespace text {
class EmojiTable;
}

// Binds the chat and social sides of the script commands to the parts that hold them, as each part
// comes to exist: the chat history with the quick-chat search, the friends and ignore lists, the
// chat channel and clan slots, the quick-chat definitions, the emoji table (owned by the caller),
// the send gate and what the login knows of the signed-in player. Cheap to call again; host and
// emoji outlive sides. Main thread.
void BindChatSocialSides(opcode::CommandSides& sides, ShellHost& host, text::EmojiTable& emoji);

// Whether the signed-in account may chat: the gate closes for an account of value 0 whose first
// flag is set while its third is clear, or on a world that restricts chat; open before any login.
bool ChatSendAllowed(ShellHost& host);

}  // namespace kor
