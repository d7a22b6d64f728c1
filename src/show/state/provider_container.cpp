/*
 * Tears the values down newest first, taking each off the list before its dispose callback runs
 * and then deleting it.
 */
#include "show/state/provider_container.h"

namespace cuevane {

ProviderContainer::ProviderContainer(PlatformRegistry& platform) : platform_(platform) {}

ProviderContainer::~ProviderContainer() { dispose(); }

void ProviderContainer::dispose() {
    while (!entries_.empty()) {
        Entry e = std::move(entries_.back());
        entries_.pop_back();
        if (e.dispose) e.dispose();
        e.value.reset();
    }
}

}  // namespace cuevane
