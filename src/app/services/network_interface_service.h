#pragma once

#include "services/network_info.h"

namespace cuevane {

// Every usable IPv4 address with its interface name, sorted by name, for the interface choices.
class NetworkInterfaceService {
public:
    static QList<NetworkInterfaceInfo> getAvailableInterfaces();
    static QList<NetworkInterfaceInfo> availableFrom(const QList<InterfaceAddresses>& interfaces);
};

}  // namespace cuevane
