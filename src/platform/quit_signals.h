#pragma once

#include <QString>
#include <functional>

namespace cuevane {

// SIGTERM, SIGINT and SIGHUP (a service manager, Ctrl+C in a terminal, a closed terminal) become a call of
// `onQuit` with the signal's name on the event loop, instead of ending the process where it stands: a quit
// like the window's, with every write done. The handler is installed once; a later call replaces the
// callback. A second signal of the same kind ends the process at once, for a quit that does not come.
// Does nothing where there are no such signals.
void watchQuitSignals(std::function<void(const QString& signalName)> onQuit);

}  // namespace cuevane
