#pragma once

#include "core/ErrorCode.h"

#include <string_view>

// Where the content store tells the launcher about files it moves to another folder. The client's
// launcher connection implements it (messages 17 and 18); without a launcher none is installed.
namespace kor {

class LauncherMoveSink {
public:
    // Message 17, before a file moves. Called on the thread that moves the file (any thread).
    virtual void SendFileMoving(std::string_view oldPath, std::string_view newPath) = 0;
    // Message 18, after the move, for success (error {0, 0}) and for failure. Any thread.
    virtual void SendMoveResult(const hal::ErrorCode& error, std::string_view oldPath,
                                std::string_view newPath) = 0;

protected:
    ~LauncherMoveSink() = default;
};

// Installed by the client on the main thread; null removes it. The sink must outlive its
// installation and every move started while it was installed.
void SetLauncherMoveSink(LauncherMoveSink* sink);
LauncherMoveSink* GetLauncherMoveSink();  // any thread; null when there is no launcher

}  // namespace kor
