#pragma once

#include <cstdint>

namespace kor {

class DataTableList;
namespace net {
class ServerConnection;
}

// The message that replaces every server table.
inline constexpr std::int32_t kServerTableReplaceMessage = 138;

// The twelve server-table messages: the one that replaces every table and the eleven that add,
// remove, move, pin and set tables, columns, rows and cells, all on tables. Positions that name no
// table, column or row change nothing; the tables never hold more than 5 tables, 8 columns or 40
// rows. Main thread; tables outlives the server's handlers.
void RegisterServerTableHandlers(net::ServerConnection& server, DataTableList& tables);

}  // namespace kor
