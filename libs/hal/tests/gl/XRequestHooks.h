#pragma once

#include <functional>

// Seams in the test program's Xlib: SDL reaches these Xlib calls through the program, so a test can
// act right after SDL made the request (the request is then still in Xlib's buffer, and SDL's wait
// for the server's answer comes next). Each hook runs once, on the calling thread.
namespace kor::hal {

// After the next XMapRaised (SDL's show).
void RunAfterNextMapRaised(std::function<void()> hook);
// After the next XWithdrawWindow (SDL's hide).
void RunAfterNextWithdraw(std::function<void()> hook);

}  // namespace kor::hal
