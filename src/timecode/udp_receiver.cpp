#include "timecode/udp_receiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#if defined(IP_RECVIF) && !defined(IP_PKTINFO)
#include <net/if_dl.h>
#endif

namespace cuevane {

namespace {
constexpr size_t kDatagramLimit = 65536;
// Datagrams taken per wake-up: the rest wait for the next turn of the event loop, so that a flood on one
// port never holds up the console.
constexpr int kDatagramsPerWakeUp = 32;

QString osError(int error) {
    return qt_error_string(error) + " (OS Error: " + qt_error_string(error) + ", errno = " + QString::number(error) + ")";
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

bool UdpReceiver::bindToInterface(const QHostAddress& interfaceAddress, quint16 port, QString& error, Sharing sharing) {
    int index = 0;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            if (entry.ip() == interfaceAddress && iface.index() > 0) index = iface.index();
    if (index == 0) return bind(interfaceAddress, port, error, sharing);  // the system's own refusal
    if (!bind(QHostAddress(QHostAddress::AnyIPv4), port, error, sharing)) return false;
    const int one = 1;
#if defined(IP_PKTINFO)
    const bool told = ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) == 0;
#elif defined(IP_RECVIF)
    const bool told = ::setsockopt(fd_, IPPROTO_IP, IP_RECVIF, &one, sizeof one) == 0;
#else
    const bool told = false;
#endif
    if (!told) {
        error = "SocketException: " + osError(errno) + ", address = " + interfaceAddress.toString() +
                ", port = " + QString::number(port);
        close();
        return false;
    }
    interfaceIndex_ = index;
    localAddress_ = interfaceAddress;
    return true;
}

namespace {
// The interface a datagram arrived on, from the control data the socket was asked for; 0 when unknown.
int arrivalInterface(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
#if defined(IP_PKTINFO)
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            return info.ipi_ifindex;
        }
#elif defined(IP_RECVIF)
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVIF) {
            sockaddr_dl link{};
            std::memcpy(&link, CMSG_DATA(c), std::min<size_t>(sizeof link, c->cmsg_len - CMSG_LEN(0)));
            return link.sdl_index;
        }
#endif
    }
    return 0;
}
}  // namespace

void UdpReceiver::readPending() {
    static thread_local char buffer[kDatagramLimit];
    alignas(cmsghdr) char control[256];
    for (int i = 0; i < kDatagramsPerWakeUp && fd_ >= 0; ++i) {
        sockaddr_in from{};
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT);
        if (n < 0) return;  // drained (EAGAIN), or an error the next wake-up meets again
        if (interfaceIndex_ && arrivalInterface(message) != interfaceIndex_) continue;  // another network's
        if (handler_) handler_(QByteArrayView(buffer, n), QHostAddress(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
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
    interfaceIndex_ = 0;
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace cuevane
