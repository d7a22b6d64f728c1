// Hostile viewers in one process (epoll, non-blocking), apart from the server being measured:
//   hostile_clients ping PORT N    N viewers that flood empty pings and never read; one closed by the
//                                  server is opened again at once, so the pressure never drops
//   hostile_clients silent PORT N  N viewers that open the WebSocket and then never read a byte
// Prints READY once every connection is open, then runs until killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kHandshake =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

int openViewer(const sockaddr_in& to, bool tinyWindow) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (tinyWindow) {
        const int window = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    if (write(fd, kHandshake.data(), kHandshake.size()) < 0) std::exit(1);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: hostile_clients ping|silent PORT N\n");
        return 2;
    }
    const bool ping = std::strcmp(argv[1], "ping") == 0;
    const int port = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);

    std::vector<int> fds;
    for (int i = 0; i < count; ++i) fds.push_back(openViewer(to, !ping));
    std::printf("READY\n");
    std::fflush(stdout);
    if (!ping) {
        while (true) pause();
    }
    // Empty masked pings, 6 bytes each, as fast as the server takes them.
    std::string flood;
    for (int i = 0; i < 64 * 1024 / 6; ++i) flood.append("\x89\x80\x01\x02\x03\x04", 6);
    const int ep = epoll_create1(0);
    auto watch = [&](uint32_t i) {
        epoll_event e{};
        e.events = EPOLLOUT;
        e.data.u32 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &e);
    };
    for (int i = 0; i < count; ++i) watch(static_cast<uint32_t>(i));
    std::vector<epoll_event> events(256);
    while (true) {
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1000);
        for (int k = 0; k < n; ++k) {
            const uint32_t i = events[k].data.u32;
            if (send(fds[i], flood.data(), flood.size(), MSG_NOSIGNAL) >= 0 || errno == EAGAIN) continue;
            // Closed by the server: come back at once.
            epoll_ctl(ep, EPOLL_CTL_DEL, fds[i], nullptr);
            close(fds[i]);
            fds[i] = openViewer(to, false);
            watch(i);
        }
    }
}
