#pragma once

// One-time configuration of the SQLite library for the whole process.
namespace kor {

// Any thread; call before a thread opens its first database. The first call turns memory
// statistics and the log callback off, routes every SQLite allocation through the program's pools
// (each thread allocates from its own) and initialises the library; it returns whether the
// initialisation succeeded. Later calls return that same result without configuring again.
bool ConfigureSqlite();

}  // namespace kor
