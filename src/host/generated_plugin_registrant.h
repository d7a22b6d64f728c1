#pragma once

namespace cuevane {
class PlatformRegistry;
}

// Registers the eight platform plug-ins, in this order: file dialogs, package information, standard
// directories, screen information, key-value preferences, URL launcher, wake lock, window manager.
void RegisterGeneratedPlugins(cuevane::PlatformRegistry& registry);
