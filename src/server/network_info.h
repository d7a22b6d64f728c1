#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace cuevane {

// One usable IPv4 address of one interface.
struct NetworkInterfaceInfo {
    QString name;
    QString address;
    QString toString() const { return name + " (" + address + ")"; }
};

// The operating system's interfaces with their addresses, in its order, without loopback interfaces and
// without link-local addresses. Empty inner lists are kept (an interface with only IPv6 addresses, say).
struct InterfaceAddresses {
    QString name;
    QList<QHostAddress> addresses;
};
QList<InterfaceAddresses> listSystemInterfaces();

// The preferred LAN address: first IPv4 of an interface named like en0/wlan/Wi-Fi, else the first IPv4,
// else "127.0.0.1".
class NetworkInfo {
public:
    static QString getLocalIpAddress();
    static QString pickLocalIpAddress(const QList<InterfaceAddresses>& interfaces);
};

}  // namespace cuevane
