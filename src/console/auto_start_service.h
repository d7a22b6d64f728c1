#pragma once

#include <QObject>

namespace cuevane {

class ProviderContainer;

// Starts the viewer server shortly after launch when the app setting asks for it: up to ten checks, half
// a second apart, the first one finding the setting on and the server stopped launches the start.
class AutoStartService {
public:
    // Begins one check sequence, which lives at most as long as `owner`.
    static QObject* initialize(ProviderContainer& ref, QObject* owner);
    static void _startServer(ProviderContainer& ref);
};

}  // namespace cuevane
