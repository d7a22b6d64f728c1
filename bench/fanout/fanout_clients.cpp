// N WebSocket viewers in one process (epoll, non-blocking), separate from the server being measured.
// Prints READY and the milliseconds from the first connect once every viewer has its first state (and ends
// there when MESSAGES is 0), then for each pushed message i (found by the
// speaker message text "m<i>") the monotonic time at which the last viewer received it.
// With a fourth argument "deflate" every viewer offers permessage-deflate, as browsers do, and inflates
// what comes compressed to find the message.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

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
        std::fprintf(stderr, "usage: fanout_clients PORT VIEWERS MESSAGES [deflate]\n");
        return 2;
    }
    const bool deflate = argc > 4 && std::strcmp(argv[4], "deflate") == 0;
    z_stream z{};
    inflateInit2(&z, -15);
    const int port = std::atoi(argv[1]);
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
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    const std::string handshake =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
        std::string(deflate ? "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n" : "") + "\r\n";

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
            // From four loopback addresses, as from four machines: one address may not hold every viewer.
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<uint32_t>(connected % 4));
            bind(v.fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            if (connect(v.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                std::perror("connect");
                std::exit(1);
            }
            const int one = 1;
            setsockopt(v.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (write(v.fd, handshake.data(), handshake.size()) < 0) std::exit(1);
            fcntl(v.fd, F_SETFL, O_NONBLOCK);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u32 = static_cast<uint32_t>(connected);
            epoll_ctl(ep, EPOLL_CTL_ADD, v.fd, &e);
            ++connected;
        }
    };
    connectNext();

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
            Viewer& v = viewers[events[i].data.u32];
            while (true) {
                const ssize_t got = read(v.fd, chunk, sizeof chunk);
                if (got <= 0) break;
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
                std::string payload = v.buffer.substr(header, length);
                v.buffer.erase(0, header + length);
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
                if (++receipts[index] == count) {
                    ++complete;
                    std::printf("C %d\n", index);  // the driver commits the next change only now
                    std::fflush(stdout);
                }
            }
        }
        connectNext();
    }
    for (int i = 0; i < messages; ++i) std::printf("R %d %lld\n", i, lastReceipt[i]);
    std::fflush(stdout);
    for (auto& v : viewers) close(v.fd);
    return 0;
}
