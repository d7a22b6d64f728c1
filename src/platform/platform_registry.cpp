/*
 * Takes ownership of the host's plug-ins and starts with the system clock, so clock() is usable
 * before any setClock().
 */
#include "platform/platform_registry.h"

namespace cuevane {

PlatformRegistry::PlatformRegistry() : clock_(std::make_shared<SystemClock>()) {}
PlatformRegistry::~PlatformRegistry() = default;

void PlatformRegistry::registerPlugin(std::unique_ptr<PlatformPlugin> plugin) { plugins_.push_back(std::move(plugin)); }

}  // namespace cuevane
