#include "services/timecode/udp_receiver.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cuevane {

namespace {
constexpr size_t kDatagramLimit = 65536;
// Datagrams taken per wake-up: the rest wait for the next turn of the event loop, so that a flood on one
// port never holds up the console.
constexpr int kDatagramsPerWakeUp = 32;

QString osError(int error) {
    return QString::fromLocal8Bit(std::strerror(error)) + " (OS Error: " + QString::fromLocal8Bit(std::strerror(error)) +
           ", errno = " + QString::number(error) + ")";
}
}  // namespace

UdpReceiver::UdpReceiver(QObject* parent) : QObject(parent) {}

UdpReceiver::~UdpReceiver() { close(); }

bool UdpReceiver::bind(const QHostAddress& address, quint16 port, QString& error, Sharing sharing) {
    close();
    addressInUse_ = false;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (!isV4) {
        error = "Invalid argument(s): adresse IPv4 attendue: " + address.toString();
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "SocketException: " + osError(errno);
        return false;
    }
    const int one = 1;
    if (sharing == Sharing::shared) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(v4);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        addressInUse_ = errno == EADDRINUSE;
        error = "SocketException: " + osError(errno) + ", address = " + address.toString() + ", port = " + QString::number(port);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    localAddress_ = address;
    localPort_ = port;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UdpReceiver::readPending);
    return true;
}

void UdpReceiver::readPending() {
    static thread_local char buffer[kDatagramLimit];
    for (int i = 0; i < kDatagramsPerWakeUp && fd_ >= 0; ++i) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) return;  // drained (EAGAIN), or an error the next wake-up meets again
        if (handler_)
            handler_(QByteArrayView(buffer, n), QHostAddress(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
    }
}

bool UdpReceiver::send(QByteArrayView bytes, const QHostAddress& to, quint16 port) {
    bool isV4 = false;
    const quint32 v4 = to.toIPv4Address(&isV4);
    if (fd_ < 0 || !isV4) return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(v4);
    return ::sendto(fd_, bytes.data(), size_t(bytes.size()), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer),
                    sizeof peer) == bytes.size();
}

void UdpReceiver::close() {
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace cuevane
