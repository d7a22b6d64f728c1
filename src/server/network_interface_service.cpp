/*
 * Lists the usable IPv4 addresses and settles which one to announce. The listing flattens
 * interfaces into name and address pairs, sorts and logs them; shareAddress then takes the
 * operator's choice, the first pair or the fallback, in that order. A failed listing is logged and
 * becomes an empty list, which leads to the fallback.
 */
#include "server/network_interface_service.h"

#include "core/support/log.h"

#include <algorithm>

namespace cuevane {

QList<NetworkInterfaceInfo> NetworkInterfaceService::availableFrom(const QList<InterfaceAddresses>& interfaces) {
    QList<NetworkInterfaceInfo> out;
    for (const auto& i : interfaces)
        for (const auto& a : i.addresses)
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) out.append({i.name, a.toString()});
    // Stable, so addresses of one interface keep the system's order; names compare as text, which
    // puts "eth10" before "eth2".
    std::stable_sort(out.begin(), out.end(),
                     [](const NetworkInterfaceInfo& x, const NetworkInterfaceInfo& y) { return x.name < y.name; });
    QStringList texts;
    for (const auto& e : out) texts << e.toString();
    log("Interfaces réseau disponibles: " + texts.join(", "));
    return out;
}

QList<NetworkInterfaceInfo> NetworkInterfaceService::getAvailableInterfaces() {
    try {
        return availableFrom(listSystemInterfaces());
    } catch (const std::exception& e) {
        log("Erreur lors de la récupération des interfaces réseau: " + QString::fromUtf8(e.what()));
        return {};
    }
}

QString NetworkInterfaceService::shareAddress(const std::optional<QString>& chosen, const QList<NetworkInterfaceInfo>& available,
                                              const QString& fallback) {
    if (chosen && !chosen->isEmpty()) return *chosen;
    if (!available.isEmpty()) return available.first().address;
    return fallback;
}

QString NetworkInterfaceService::shareAddress(const std::optional<QString>& chosen) {
    // Tested before the listing, so that a choice already made costs no system query and no log
    // line.
    if (chosen && !chosen->isEmpty()) return *chosen;
    QList<NetworkInterfaceInfo> available;
    try {
        available = getAvailableInterfaces();
    } catch (const std::exception&) {
    }
    return shareAddress(chosen, available, NetworkInfo::getLocalIpAddress());
}

}  // namespace cuevane
