// The floor for viewers: a bare epoll server on loopback that answers each WebSocket handshake with a fixed
// 101 response and one small text frame and, for each line "B <i> <size>" on its standard input, sends one
// text frame of `size` bytes holding "text":"m<i>" to every viewer. Given a size as its argument, it also
// takes "POST …?text=m<i>" on any connection: answers 200 at once, then sends that frame (the remote-control
// path without the app in between). With a second argument "handover", each POST is first passed to a second
// thread that does nothing and passes it back (an eventfd each way, as a show owned by another thread than
// the sockets' would need), then answered and sent: the floor of that arrangement on this machine. Prints
// its port, serves until killed.
// bench_fanout compares the real server's connect and fan-out times with this one's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

std::string textFrame(int index, int size) {
    std::string payload = "{\"text\":\"m" + std::to_string(index) + "\",\"pad\":\"";
    if (static_cast<int>(payload.size()) + 2 < size) payload.append(size - payload.size() - 2, 'x');
    payload += "\"}";
    std::string frame(1, '\x81');
    if (payload.size() < 126) {
        frame += static_cast<char>(payload.size());
    } else {
        frame += static_cast<char>(126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xff);
    }
    return frame + payload;
}

// The second thread: it sleeps until a request is handed to it and hands it straight back.
struct HandOver {
    int toOwner = eventfd(0, 0);
    int back = eventfd(0, EFD_NONBLOCK);
    std::mutex mutex;
    std::vector<std::pair<int, int>> going, returned;  // (connection, message index)

    void start() {
        std::thread([this] {
            for (;;) {
                uint64_t count;
                if (read(toOwner, &count, sizeof count) < 0) return;
                {
                    std::lock_guard lock(mutex);
                    returned.insert(returned.end(), going.begin(), going.end());
                    going.clear();
                }
                const uint64_t one = 1;
                if (write(back, &one, sizeof one) < 0) return;
            }
        }).detach();
    }
    void send(int fd, int index) {
        {
            std::lock_guard lock(mutex);
            going.emplace_back(fd, index);
        }
        const uint64_t one = 1;
        if (write(toOwner, &one, sizeof one) < 0) std::perror("eventfd");
    }
    std::vector<std::pair<int, int>> take() {
        uint64_t count;
        if (read(back, &count, sizeof count) < 0) return {};
        std::lock_guard lock(mutex);
        return std::exchange(returned, {});
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int postedSize = argc > 1 ? std::atoi(argv[1]) : 0;
    const bool handOver = argc > 2 && std::strcmp(argv[2], "handover") == 0;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4096) != 0) {
        std::perror("listen");
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    const std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n\x81\x02{}";
    const int ep = epoll_create1(0);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = listener;
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &e);
    e.data.fd = STDIN_FILENO;
    epoll_ctl(ep, EPOLL_CTL_ADD, STDIN_FILENO, &e);
    std::unordered_map<int, std::string> pending;
    std::unordered_set<int> viewers;
    HandOver owner;
    if (handOver) {
        owner.start();
        e.data.fd = owner.back;
        epoll_ctl(ep, EPOLL_CTL_ADD, owner.back, &e);
    }
    static const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    auto answerAndSend = [&](int fd, int index) {
        if (write(fd, ok.data(), ok.size()) < 0) return;
        if (index < 0) return;
        const std::string frame = textFrame(index, postedSize);
        for (const int v : viewers)
            if (write(v, frame.data(), frame.size()) < 0) continue;
    };
    std::string commands;
    epoll_event events[256];
    char chunk[4096];
    for (;;) {
        const int n = epoll_wait(ep, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == STDIN_FILENO) {
                const ssize_t got = read(fd, chunk, sizeof chunk);
                if (got <= 0) return 0;
                commands.append(chunk, static_cast<size_t>(got));
                size_t end;
                while ((end = commands.find('\n')) != std::string::npos) {
                    int index = 0, size = 0;
                    if (std::sscanf(commands.c_str(), "B %d %d", &index, &size) == 2) {
                        const std::string frame = textFrame(index, size);
                        for (const int v : viewers)
                            if (write(v, frame.data(), frame.size()) < 0) continue;
                    }
                    commands.erase(0, end + 1);
                }
                continue;
            }
            if (handOver && fd == owner.back) {
                for (const auto& [client, index] : owner.take()) answerAndSend(client, index);
                continue;
            }
            if (fd == listener) {
                int client;
                while ((client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
                    setsockopt(client, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
                    epoll_event ce{};
                    ce.events = EPOLLIN;
                    ce.data.fd = client;
                    epoll_ctl(ep, EPOLL_CTL_ADD, client, &ce);
                }
                continue;
            }
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got <= 0) {
                pending.erase(fd);
                viewers.erase(fd);
                close(fd);
                continue;
            }
            if (viewers.count(fd)) continue;  // what a viewer sends after its handshake is not looked at
            std::string& buffer = pending[fd];
            buffer.append(chunk, static_cast<size_t>(got));
            size_t end;
            while (postedSize > 0 && buffer.starts_with("POST ") && (end = buffer.find("\r\n\r\n")) != std::string::npos) {
                const auto text = buffer.find("text=m");
                const int index = text < end ? std::atoi(buffer.c_str() + text + 6) : -1;
                buffer.erase(0, end + 4);
                if (handOver) owner.send(fd, index);
                else answerAndSend(fd, index);
            }
            if (buffer.starts_with("GET ") && buffer.find("\r\n\r\n") != std::string::npos) {
                pending.erase(fd);
                viewers.insert(fd);
                if (write(fd, reply.data(), reply.size()) < 0) close(fd);
            }
        }
    }
}
