// Events out: from the commit of a change to the datagram (OSC) or the request (HTTP) at a receiver on
// loopback, with 20 rules on the same event. Real controller, real service and sender thread, each receiver
// on one thread of its own with plain sockets. The machine's own pauses are measured first: the p99 is read against them.
//
//   build/bench/bench_events_out [events]
#include "automations/automation_service.h"
#include "bench_support.h"
#include "room_fixture.h"
#include "show/state/room_state_provider.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace cuevane;
using namespace cuevane::bench;

namespace {

constexpr int kRules = 20;

// Arrival times, written by a receiver thread.
struct Arrivals {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<long long> times;
    void add() {
        const long long t = nowNs();
        std::lock_guard<std::mutex> g(lock);
        times.push_back(t);
        arrived.notify_all();
    }
    size_t size() {
        std::lock_guard<std::mutex> g(lock);
        return times.size();
    }
    // The GUI thread waits asleep: a busy wait would take a core from the sender on a small machine.
    void waitFor(size_t count) {
        std::unique_lock<std::mutex> g(lock);
        arrived.wait_for(g, std::chrono::seconds(3), [&] { return times.size() >= count; });
    }
};

// On all of loopback (127.0.0.0/8), so that rules can name different hosts.
int boundSocket(int type, int& port) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

void receiveOsc(int fd, Arrivals& arrivals, std::atomic<bool>& stop) {
    timeval tv{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[2048];
    while (!stop)
        if (::recv(fd, buffer, sizeof buffer, 0) > 0) arrivals.add();
}

// Every connection on one thread (poll), as a target on another machine would cost this one nothing more
// than its sockets: a thread per connection would take the cores the sender needs. Each request is answered
// 200; the arrival is when the whole request is in.
void receiveHttp(int fd, Arrivals& arrivals, std::atomic<bool>& stop) {
    ::listen(fd, 64);
    std::vector<pollfd> fds{{fd, POLLIN, 0}};
    std::vector<std::string> pending{std::string()};
    while (!stop) {
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (size_t i = fds.size(); i-- > 0;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (i == 0) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c >= 0) {
                    fds.push_back({c, POLLIN, 0});
                    pending.emplace_back();
                }
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<long>(i));
                pending.erase(pending.begin() + static_cast<long>(i));
                continue;
            }
            std::string& request = pending[i];
            request.append(buffer, static_cast<size_t>(n));
            for (;;) {
                const size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos) break;
                const size_t lengthAt = request.find("Content-Length: ");
                const size_t length =
                    lengthAt == std::string::npos || lengthAt > end ? 0 : std::stoul(request.substr(lengthAt + 16));
                if (request.size() < end + 4 + length) break;
                arrivals.add();
                static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                ::send(fds[i].fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
                request.erase(0, end + 4 + length);
            }
        }
    }
    for (size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

// manyHosts: each rule to its own host (127.0.0.1, .2, …): no queue behind one host's connections.
void run(FILE* out, const char* name, AutomationRule::Target target, int events, bool manyHosts = false) {
    test::RoomFixture f;
    AutomationService service(*f.notifier, f.clock(), QString());
    int port = 0;
    const int fd = boundSocket(target == AutomationRule::Target::osc ? SOCK_DGRAM : SOCK_STREAM, port);
    Arrivals arrivals;
    std::atomic<bool> stop{false};
    std::thread receiver(target == AutomationRule::Target::osc ? receiveOsc : receiveHttp, fd, std::ref(arrivals),
                         std::ref(stop));
    AutomationSettings settings;
    settings.enabled = true;
    for (int i = 0; i < kRules; ++i) {
        AutomationRule r;
        r.id = QStringLiteral("r%1").arg(i);
        r.event = ShowEvent::blackoutOn;
        r.target = target;
        r.port = port;
        r.address = QStringLiteral("/bench/%1").arg(i);
        r.arguments = QStringLiteral("{event} {remaining_s} {title}");
        r.url = QStringLiteral("http://127.0.0.%1:%2/bench/%3?t={title}").arg(manyHosts ? i + 1 : 1).arg(port).arg(i);
        r.body = QStringLiteral("{\"event\":\"{event}\",\"title\":\"{title}\"}");
        settings.rules << r;
    }
    service.apply(settings);
    long long committedAt = 0, firedAt = 0;
    QObject::connect(f.notifier.get(), &RoomStateNotifier::committed, [&committedAt] { committedAt = nowNs(); });
    QObject::connect(&service, &AutomationService::eventFired, [&firedAt] { firedAt = nowNs(); });
    std::vector<double> handed;

    std::vector<double> last, each;
    int lost = 0;
    constexpr int kWarmUp = 3;  // the sender's sockets and connections are made by the first events
    for (int i = -kWarmUp; i < events; ++i) {
        f.notifier->setBlackout(false);
        const size_t before = arrivals.size();
        f.notifier->setBlackout(true);
        const long long t0 = committedAt;
        arrivals.waitFor(before + kRules);
        QCoreApplication::processEvents();  // the senders' reports
        std::lock_guard<std::mutex> g(arrivals.lock);
        if (i < 0) {
            QThread::msleep(210);
            continue;
        }
        handed.push_back(double(firedAt - t0) / 1e6);
        if (arrivals.times.size() < before + kRules) ++lost;
        for (size_t k = before; k < arrivals.times.size(); ++k) each.push_back(double(arrivals.times[k] - t0) / 1e6);
        if (arrivals.times.size() > before) last.push_back(double(arrivals.times.back() - t0) / 1e6);
        // Past each rule's budget of a burst, then 5 a second.
        QThread::msleep(210);
    }
    stop = true;
    if (target == AutomationRule::Target::http) ::shutdown(fd, SHUT_RDWR);
    receiver.join();
    ::close(fd);
    std::fprintf(
        out,
        "%s, %d rules, %d events: commit -> each %s p50 %.2f ms p99 %.2f ms; -> last of %d p50 %.2f ms "
        "p99 %.2f ms max %.2f ms; commit -> all handed to the senders p50 %.2f ms p99 %.2f ms; events missing some: %d\n",
        name, kRules, events, target == AutomationRule::Target::osc ? "datagram" : "request", percentile(each, 0.5),
        percentile(each, 0.99), kRules, percentile(last, 0.5), percentile(last, 0.99),
        last.empty() ? 0 : *std::max_element(last.begin(), last.end()), percentile(handed, 0.5), percentile(handed, 0.99), lost);
    std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
    FILE* out = resultsOutput();
    test::isolateUserDirectories();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cuevane"));
    test::resetUserData();
    const int events = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const MachinePauses pauses = machinePauses(10);
    std::fprintf(out, "machine: pauses over 2 ms seen by a busy thread: %.1f a second over all cores, longest %.2f ms\n",
                 pauses.perSecond, pauses.longestMs);
    run(out, "OSC", AutomationRule::Target::osc, events);
    run(out, "HTTP", AutomationRule::Target::http, events);
    run(out, "HTTP, one host per rule", AutomationRule::Target::http, events, true);
    return 0;
}
