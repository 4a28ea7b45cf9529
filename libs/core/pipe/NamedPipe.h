#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kor::io {
class ByteReader;
class ByteWriter;
}  // namespace kor::io

namespace kor::hal {

namespace detail {
struct PipeShared;
}

class NamedPipe;

// One direction of a named-pipe channel, with its own thread. The state behind it is shared with
// that thread, so the thread may outlive the channel object without touching it.
class PipeEnd {
public:
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;

    // Owner's thread, once per end (read end first). Starts the end's thread: a server end creates
    // its pipe and waits for the peer, a connecting end opens the peer's pipe. Raises the standard
    // system error (resource_unavailable_try_again) when no thread can be created.
    void StartThread();

    // Any thread. True from StartThread until the end's thread has finished its work.
    bool IsRunning() const;
    // Any thread. True while the end holds an open pipe.
    bool HasHandle() const;
    // Any thread. The end's stop flag (set when the end is being closed).
    bool IsStopped() const;

private:
    friend class NamedPipe;
    PipeEnd(detail::PipeShared* shared, int index) : m_shared(shared), m_index(index) {}

    detail::PipeShared* m_shared;
    int m_index;
};

// A message channel to another process of the same user on this machine: two one-way pipes under
// one base name, one per direction, each end served by its own thread. Every message travels as
// one frame: payload length n (u16 little-endian), then n payload bytes (0 to 65,535).
//
// The pipes are Unix-domain stream sockets "<base>_i" and "<base>_o" in the user's private pipe
// folder (see PipeFolder). The server role creates both and waits for the peer; the connecting
// role opens the peer's. The server writes to "_o" and reads from "_i"; the connecting side writes
// to "_i" and reads from "_o". A peer that runs as another user is refused on both sides.
//
// What happens is reported through the virtual operations, on the ends' threads: owners hand the
// work to their own thread themselves. Reports stop for good once the channel is being destroyed.
// A derived class whose operations use its own members calls StopNotifications first thing in its
// destructor, so that no report runs on a half-destroyed object; no operation may block waiting
// for the thread that destroys the channel.
class NamedPipe {
public:
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Owner's thread. Stops reports (waiting for one still running on another thread), stops both
    // ends and waits for their threads; reports nothing. May run inside a report of this channel.
    virtual ~NamedPipe();

    PipeEnd& GetReadEnd() { return m_readEnd; }
    PipeEnd& GetWriteEnd() { return m_writeEnd; }
    const std::string& GetName() const { return m_name; }

    // Any thread. Sends the writer's written bytes as one frame; frames of concurrent senders never
    // mix. False, with nothing written, when the channel is not fully open, the message is longer
    // than 65,535 bytes or the writer has failed; false after a failed write, which also ends the
    // write end (OnClosed follows).
    bool Send(const io::ByteWriter& message);

    // Any thread. Ends the channel from the owner's side: both ends stop and drop their pipes, and
    // OnClosed is reported here (once per channel) unless it already was.
    void Close();

protected:
    // Both ends take the base name and the role: server (creates the pipes) or connecting.
    NamedPipe(std::string name, bool serverRole);

    // Both ends hold an open pipe; reported once per channel, by the end that completes the pair.
    virtual void OnConnected() = 0;
    // The channel has ended (peer gone, failed read or write, or Close); reported once per channel.
    virtual void OnClosed() = 0;
    // One message arrived, on the read end's thread; the reader holds exactly the payload at
    // position 0 and is valid during the call only.
    virtual void OnMessage(io::ByteReader& message) = 0;
    // An end could not create or open its pipe (or the peer was refused). The default sets the
    // connect-failed flag, which keeps later end failures from reporting OnClosed.
    virtual void OnConnectFailed();

    // Any thread. Sets or reads the connect-failed flag.
    void SetConnectFailed(bool failed);
    bool HasConnectFailed() const;

    // Owner's thread, first thing in a derived destructor. Stops every later report and waits for
    // those running on other threads to return. Idempotent.
    void StopNotifications();

private:
    friend struct detail::PipeShared;

    std::string m_name;
    std::shared_ptr<detail::PipeShared> m_shared;
    PipeEnd m_readEnd;
    PipeEnd m_writeEnd;
};

// Where the pipes of this user live: $XDG_RUNTIME_DIR when it is set, else "/tmp/kor-pipes-<uid>"
// (created on first use). The folder must be a real folder (not a link) owned by this user and
// closed to everyone else (no group or other permission bits).
struct PipeFolder {
    bool ok = false;
    std::string path;   // the folder, when ok
    std::string error;  // why not, when not ok
};

// Any thread. Resolves, creates when needed and checks the folder.
PipeFolder ResolvePipeFolder();

// Any thread. The socket path of one pipe: folder + "/" + base name + suffix ("_i" or "_o"). False
// with a reason when the folder fails its checks, the base name is empty, ".", "..", holds a '/'
// or the path is too long for a socket address.
bool MakePipePath(const std::string& baseName, const char* suffix, std::string& path, std::string& error);

}  // namespace kor::hal
