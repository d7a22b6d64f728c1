/*
 * Reads the machine's interfaces through Qt and picks one address from them. Reading and choosing
 * are separate, so pickLocalIpAddress works on whatever list it is handed, and getLocalIpAddress
 * joins the two. Loopback addresses are tested again in the choice, because the list may come from
 * elsewhere.
 */
#include "server/network_info.h"

#include <QNetworkInterface>

namespace cuevane {

namespace {
bool isUsableIpv4(const QHostAddress& a) { return a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback(); }
bool isLinkLocal(const QHostAddress& a) {
    return a.isLinkLocal() || a.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16);
}
}  // namespace

QList<InterfaceAddresses> listSystemInterfaces() {
    QList<InterfaceAddresses> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
        InterfaceAddresses entry{iface.name(), {}};
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            QHostAddress a = e.ip();
            // The scope id would show in an IPv6 address's text, as in "%eth0".
            a.setScopeId(QString());
            if (!isLinkLocal(a)) entry.addresses.append(a);
        }
        out.append(entry);
    }
    return out;
}

QString NetworkInfo::pickLocalIpAddress(const QList<InterfaceAddresses>& interfaces) {
    auto firstIn = [](const InterfaceAddresses& i) -> QString {
        for (const auto& a : i.addresses)
            if (isUsableIpv4(a)) return a.toString();
        return QString();
    };
    for (const auto& i : interfaces) {
        // A case-sensitive substring test: "wlan0" passes here, while "eth0" has to wait for the
        // second loop.
        if (!i.name.contains(u"en0") && !i.name.contains(u"wlan") && !i.name.contains(u"Wi-Fi")) continue;
        if (QString a = firstIn(i); !a.isEmpty()) return a;
    }
    for (const auto& i : interfaces)
        if (QString a = firstIn(i); !a.isEmpty()) return a;
    return QStringLiteral("127.0.0.1");
}

QString NetworkInfo::getLocalIpAddress() { return pickLocalIpAddress(listSystemInterfaces()); }

}  // namespace cuevane
