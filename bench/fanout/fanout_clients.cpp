// N WebSocket viewers in one process (epoll, non-blocking), separate from the server being measured.
// Prints READY and the milliseconds from the first connect once every viewer has its first state (and ends
// there when MESSAGES is 0), then "C <i> <bytes>" once every viewer has pushed message i (found by the
// speaker message text "m<i>"; bytes: its payload as it came over the wire to one viewer), and at the end
// the monotonic time at which the last viewer received each message.
// The server is 127.0.0.1 unless given as HOST:PORT; on loopback the viewers come from four addresses.
// The fourth argument says what the viewers ask for: "plain" (nothing), "deflate" (permessage-deflate, as
// any browser offers), "v2" (also the subprotocol cuevane.v2, as our own pages do) or "mixed" (every other
// viewer v2, the others deflate only: our pages beside panels and scripts); compressed messages are
// inflated to find the message. With a fifth argument (a remote-control key, "-" for none) the messages are
// not the driver's: one button panel posts /api/control/message/show?text=m<i> on a kept-alive connection
// each time the driver writes a line "P" on the standard input (the driver paces them, and can alternate two
// servers), and gives at the end the time each was sent ("S <i> <time>"; printed then so that the driver's
// reading is not on the measured path).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Viewer {
    int fd = -1;
    bool upgraded = false;
    bool ready = false;
    std::string buffer;
    int received = 0;
};

// A compressed message back to its text (each message stands alone: no context is kept between them).
std::string inflated(z_stream& z, const std::string& payload) {
    inflateReset(&z);
    std::string in = payload + std::string("\x00\x00\xff\xff", 4);
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int rc = inflate(&z, Z_SYNC_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (rc != Z_OK) break;
    } while (z.avail_in > 0 || z.avail_out == 0);
    return out;
}

int messageIndex(const std::string& payload) {
    const auto at = payload.find("\"text\":\"m");
    if (at == std::string::npos) return -1;
    return std::atoi(payload.c_str() + at + 9);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: fanout_clients [HOST:]PORT VIEWERS MESSAGES [plain|deflate|v2|mixed]\n");
        return 2;
    }
    const char* mode = argc > 4 ? argv[4] : "plain";
    const bool mixed = std::strcmp(mode, "mixed") == 0;
    const bool v2 = std::strcmp(mode, "v2") == 0;
    const bool deflate = v2 || mixed || std::strcmp(mode, "deflate") == 0;
    z_stream z{};
    inflateInit2(&z, -15);
    std::string host = "127.0.0.1";
    const char* portText = argv[1];
    if (const char* colon = std::strrchr(argv[1], ':')) {
        host.assign(argv[1], static_cast<size_t>(colon - argv[1]));
        portText = colon + 1;
    }
    const bool loopback = host == "127.0.0.1";
    const char* postKey = argc > 5 ? argv[5] : nullptr;
    const int port = std::atoi(portText);
    const int count = std::atoi(argv[2]);
    const int messages = std::atoi(argv[3]);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const int ep = epoll_create1(0);
    std::vector<Viewer> viewers(count);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr, "not an IPv4 address: %s\n", host.c_str());
        return 2;
    }
    auto handshakeFor = [&](bool compact) {
        return "GET /ws HTTP/1.1\r\nHost: " + host +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
               std::string(deflate ? "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n" : "") +
               std::string(compact ? "Sec-WebSocket-Protocol: cuevane.v2\r\n" : "") + "\r\n";
    };
    const std::string handshake = handshakeFor(v2);
    const std::string otherHandshake = handshakeFor(!v2);

    const long long started = nowNs();
    int connected = 0;
    int ready = 0;
    std::vector<long long> lastReceipt(messages, 0);
    std::vector<int> receipts(messages, 0);
    int complete = 0;
    auto connectNext = [&] {
        // Connect in batches so the server's accept queue is not flooded.
        while (connected < count && connected - ready < 256) {
            Viewer& v = viewers[connected];
            v.fd = socket(AF_INET, SOCK_STREAM, 0);
            if (loopback) {
                // From four loopback addresses, as from four machines: one address may not hold every viewer.
                sockaddr_in from{};
                from.sin_family = AF_INET;
                from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<uint32_t>(connected % 4));
                bind(v.fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            }
            if (connect(v.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                std::perror("connect");
                std::exit(1);
            }
            const int one = 1;
            setsockopt(v.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const std::string& hello = mixed && connected % 2 ? otherHandshake : handshake;
            if (write(v.fd, hello.data(), hello.size()) < 0) std::exit(1);
            fcntl(v.fd, F_SETFL, O_NONBLOCK);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u32 = static_cast<uint32_t>(connected);
            epoll_ctl(ep, EPOLL_CTL_ADD, v.fd, &e);
            ++connected;
        }
    };
    connectNext();

    // The button panel: connected once the viewers are, then one request per message.
    constexpr uint32_t kPanel = UINT32_MAX;
    constexpr uint32_t kDriver = UINT32_MAX - 1;
    int panel = -1;
    int posted = 0;
    std::vector<long long> sentAt(messages, 0);
    if (postKey) {
        fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = kDriver;
        epoll_ctl(ep, EPOLL_CTL_ADD, STDIN_FILENO, &e);
    }
    auto post = [&] {
        if (panel < 0) {
            panel = socket(AF_INET, SOCK_STREAM, 0);
            const int one = 1;
            setsockopt(panel, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (connect(panel, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                std::perror("connect");
                std::exit(1);
            }
            fcntl(panel, F_SETFL, O_NONBLOCK);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u32 = kPanel;
            epoll_ctl(ep, EPOLL_CTL_ADD, panel, &e);
        }
        const std::string request =
            "POST /api/control/message/show?text=m" + std::to_string(posted) + " HTTP/1.1\r\nHost: " + host + "\r\n" +
            (std::strcmp(postKey, "-") ? "X-Cuevane-Key: " + std::string(postKey) + "\r\n" : "") + "Content-Length: 0\r\n\r\n";
        sentAt[posted++] = nowNs();
        if (write(panel, request.data(), request.size()) != static_cast<ssize_t>(request.size())) std::exit(1);
    };

    std::vector<epoll_event> events(1024);
    char chunk[65536];
    while (complete < messages || ready < count) {
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 30000);
        if (n <= 0) {
            std::fprintf(stderr, "timeout: ready %d/%d, complete %d/%d\n", ready, count, complete, messages);
            for (int m = 0; m < messages; ++m)
                if (receipts[m] != count) std::fprintf(stderr, "  message %d: %d receipts\n", m, receipts[m]);
            return 1;
        }
        const long long t = nowNs();
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u32 == kPanel) {  // its answers are not looked at
                while (read(panel, chunk, sizeof chunk) > 0) {
                }
                continue;
            }
            if (events[i].data.u32 == kDriver) {  // one post per "P"
                ssize_t got;
                while ((got = read(STDIN_FILENO, chunk, sizeof chunk)) > 0)
                    for (ssize_t k = 0; k < got; ++k)
                        if (chunk[k] == 'P' && posted < messages) post();
                if (got == 0) epoll_ctl(ep, EPOLL_CTL_DEL, STDIN_FILENO, nullptr);
                continue;
            }
            Viewer& v = viewers[events[i].data.u32];
            while (true) {
                const ssize_t got = read(v.fd, chunk, sizeof chunk);
                if (got == 0 || (got < 0 && errno != EAGAIN)) {
                    // A viewer the server closed would never complete a message: say so and stop.
                    std::fprintf(stderr, "viewer %u closed by the server (%s, %d messages received)\n", events[i].data.u32,
                                 v.ready ? "after its first state" : "before its first state", v.received);
                    return 1;
                }
                if (got < 0) break;
                v.buffer.append(chunk, static_cast<size_t>(got));
            }
            if (!v.upgraded) {
                const auto end = v.buffer.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                v.upgraded = true;
                v.buffer.erase(0, end + 4);
            }
            // Whole frames only; the server sends each message as one unmasked frame.
            while (v.buffer.size() >= 2) {
                uint64_t length = static_cast<unsigned char>(v.buffer[1]) & 0x7f;
                size_t header = 2;
                if (length == 126) {
                    if (v.buffer.size() < 4) break;
                    length = (static_cast<unsigned char>(v.buffer[2]) << 8) | static_cast<unsigned char>(v.buffer[3]);
                    header = 4;
                } else if (length == 127) {
                    if (v.buffer.size() < 10) break;
                    length = 0;
                    for (int k = 0; k < 8; ++k) length = (length << 8) | static_cast<unsigned char>(v.buffer[2 + k]);
                    header = 10;
                }
                if (v.buffer.size() < header + length) break;
                const bool compressed = static_cast<unsigned char>(v.buffer[0]) & 0x40;
                const int opcode = static_cast<unsigned char>(v.buffer[0]) & 0x0f;
                std::string payload = v.buffer.substr(header, length);
                const size_t wireBytes = payload.size();
                v.buffer.erase(0, header + length);
                if (opcode == 0x9) {
                    // Answered as a browser does (masked with zeros: the payload stays as it is).
                    std::string pong = {'\x8a', static_cast<char>(0x80 | payload.size()), 0, 0, 0, 0};
                    pong += payload;
                    if (write(v.fd, pong.data(), pong.size()) < 0) return 1;
                    continue;
                }
                if (!v.ready) {
                    v.ready = true;
                    if (++ready == count) {
                        std::printf("READY %.1f\n", (nowNs() - started) / 1e6);
                        std::fflush(stdout);
                        if (messages == 0) return 0;
                    }
                    continue;
                }
                if (compressed) payload = inflated(z, payload);
                const int index = messageIndex(payload);
                if (index < 0 || index >= messages) continue;
                lastReceipt[index] = std::max(lastReceipt[index], t);
                ++v.received;
                if (++receipts[index] == count) {
                    ++complete;
                    std::printf("C %d %zu\n", index, wireBytes);  // the driver commits the next change only now
                    std::fflush(stdout);
                }
            }
        }
        connectNext();
    }
    for (int i = 0; i < messages; ++i) std::printf("R %d %lld\n", i, lastReceipt[i]);
    for (int i = 0; i < posted; ++i) std::printf("S %d %lld\n", i, sentAt[i]);
    std::fflush(stdout);
    for (auto& v : viewers) close(v.fd);
    return 0;
}
