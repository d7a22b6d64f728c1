#pragma once

#include "server/network_info.h"

#include <optional>

namespace cuevane {

// Every usable IPv4 address with its interface name, sorted by name, for the interface choices.
class NetworkInterfaceService {
public:
    static QList<NetworkInterfaceInfo> getAvailableInterfaces();
    static QList<NetworkInterfaceInfo> availableFrom(const QList<InterfaceAddresses>& interfaces);

    // The one address the viewers are told (server panel, title bar, QR codes): the interface the operator
    // chose, else the first of the list above, else the machine's first non-loopback address.
    static QString shareAddress(const std::optional<QString>& chosen, const QList<NetworkInterfaceInfo>& available,
                                const QString& fallback);
    // The same, read now from the system.
    static QString shareAddress(const std::optional<QString>& chosen);
};

}  // namespace cuevane
