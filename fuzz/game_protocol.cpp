// The game protocol's byte handling on arbitrary input, checking that nothing reads outside its
// payload: the framing and dispatch of a stream under a key stream seeded from the input (through a
// loopback socket), the container messages, the scheduled field reader, the transform block and the
// bit reader.
#include "FuzzCheck.h"
#include "game/forgeline5/net/Containers.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/ScheduledReader.h"
#include "game/forgeline5/net/ServerConnection.h"

#include "core/crypto/Isaac.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using kor::fuzz::Check;

class FuzzHost final : public kor::net::ServerConnectionHost {
public:
    std::int32_t GetMainState() const override { return state; }
    void SetMainState(std::int32_t next) override { state = next; }
    bool IsLoginRunning() const override { return false; }
    bool IsLobbySessionConnected() const override { return false; }
    bool HasQueuedScriptWork() const override { return false; }
    std::int32_t state = 30;
};

// A listening loopback socket for the whole run.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
};

// A server connection with the container handlers on a table of its own.
struct ContainerSide {
    FuzzHost host;
    kor::net::ServerConnection server{host};
    kor::game::ChangeTracker tracker;
    kor::game::KeyedTable containers;
    kor::game::ContainerMessageServices services;
    ContainerSide()
    {
        services.tracker = &tracker;
        services.containers = &containers;
        services.getInterface = [](std::int32_t) {};
        kor::game::AttachContainerHandlers(server, services);
    }
};

// A connection held open for the whole run: sockets share one ping service while any is open, so
// without it every input would start the service's threads and stop them again.
struct PingKeeper {
    explicit PingKeeper(const Listener& listener)
    {
        side.server.GetGameConnection().Connect("127.0.0.1", listener.port);
        peer = ::accept(listener.fd, nullptr, nullptr);
    }
    ContainerSide side;
    int peer = -1;
};

// Every handler checks that it never sees more than its payload.
void FuzzStream(const std::uint8_t* data, std::size_t size)
{
    static Listener listener;
    static PingKeeper& keeper = *new PingKeeper(listener);
    (void)keeper;
    ContainerSide side;
    FuzzHost& host = side.host;
    kor::net::ServerConnection& server = side.server;
    for (std::int32_t opcode = 0; opcode < kor::net::kServerMessageCount; ++opcode) {
        if (opcode == 58 || server.HasHandler(opcode))
            continue;
        server.AttachHandler(opcode, [opcode](kor::net::Buffer& payload, std::int32_t& length, kor::crypto::Isaac*) {
            const std::int32_t kind = kor::net::FindServerMessage(opcode)->sizeKind;
            Check(static_cast<std::size_t>(length) == payload.Size());
            Check(kind < 0 || length == kind);
            std::uint8_t sink[8];
            while (payload.ReadBytes(sink, sizeof sink)) {
            }
            Check(payload.Position() == payload.Size());
            return kor::net::HandlerResult::Done;
        });
    }
    kor::net::Connection& game = server.GetGameConnection();
    game.Connect("127.0.0.1", listener.port);
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    if (peer < 0)
        return;
    if (size >= 16 && (data[0] & 1)) {
        std::array<std::uint32_t, 4> seed;
        std::memcpy(seed.data(), data, 16);
        auto keys = std::make_unique<kor::crypto::Isaac>();
        keys->Seed(seed);
        game.SetKeyStreams(nullptr, std::move(keys));
        data += 16;
        size -= 16;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t sent = ::send(peer, data + written, size - written, MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        written += static_cast<std::size_t>(sent);
    }
    ::shutdown(peer, SHUT_WR);
    // Until the peer's close is seen (the loss rule then resets the connection) or nothing moves.
    for (int tick = 0; tick < 2000 && host.state == 30; ++tick) {
        const std::uint32_t before = game.GetBytesReceived();
        server.Tick(true);
        if (host.state == 30 && game.GetBytesReceived() == before && tick > 50)
            break;
    }
    ::close(peer);
}

void FuzzReaders(const std::uint8_t* data, std::size_t size)
{
    kor::net::Buffer buffer(size + 1);
    buffer.Assign({data, size});
    const std::size_t kinds = size / 3;
    kor::net::ScheduledReader scheduled(buffer);
    scheduled.SetSchedule({data, kinds});
    std::uint8_t block[64];
    for (std::size_t i = 0; i < kinds; ++i) {
        switch (data[i] % 6) {
        case 0: scheduled.ReadByte(); break;
        case 1: scheduled.ReadUShort(); break;
        case 2: scheduled.ReadMedium(); break;
        case 3: scheduled.ReadInt(); break;
        case 4: scheduled.ReadBytes(block, data[i] % sizeof block); break;
        default: scheduled.Reader().ReadSmart(); break;
        }
        Check(scheduled.Reader().Position() <= size);
    }
    scheduled.Finish();
    Check(buffer.Position() <= buffer.Size());

    buffer.SetContent(size);
    kor::net::Transform transform;
    kor::net::ReadTransform(transform, buffer);
    Check(buffer.Position() <= size);

    buffer.SetContent(size);
    kor::net::BitReader bits(buffer);
    for (std::size_t i = 0; i < size && !buffer.HasFailed(); ++i)
        bits.ReadBits(1 + data[i] % 32);
    bits.FinishBits();
    Check(buffer.Position() <= size);

    // Masked texts: limits up to past the payload, back to back; never more keys than bytes read.
    buffer.SetContent(size);
    kor::crypto::Isaac keys;
    keys.Seed({size > 0 ? data[0] : 0u, 1, 2, 3});
    for (std::size_t i = 0; i < 4 && !buffer.HasFailed(); ++i) {
        const std::size_t before = buffer.Position();
        const std::uint32_t keysBefore = keys.count;
        std::string text;
        buffer.ReadMaskedString(text, static_cast<std::int32_t>(size > i ? data[i] : 0) - 16, keys);
        const std::size_t read = buffer.Position() - before;
        Check(buffer.Position() <= size);
        Check(text.size() <= 3 * read);
        Check(read == (keysBefore + 256 - keys.count) % 256 || read >= 256);
    }

    // The handlers read only the payload and the services: one side serves every input, its
    // tracker and containers made afresh.
    static ContainerSide& side = *new ContainerSide;
    side.tracker = kor::game::ChangeTracker();
    side.containers = kor::game::KeyedTable();
    for (std::int32_t opcode : {2, 114, 119, 121}) {
        buffer.SetContent(size);
        side.server.RunHandler(opcode, buffer, nullptr);
        Check(buffer.Position() <= size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 200000)
        return 0;
    if (data[0] & 2)
        FuzzStream(data + 1, size - 1);
    else
        FuzzReaders(data + 1, size - 1);
    return 0;
}
