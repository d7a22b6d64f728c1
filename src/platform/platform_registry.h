#pragma once

#include "platform/clock.h"
#include "platform/platform_plugin.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace cuevane {

// The plug-ins the host registered, in registration order, plus the clock. The application finds each
// service by its interface; a missing one is a PlatformError at the place that needs it.
class PlatformRegistry {
public:
    PlatformRegistry();
    ~PlatformRegistry();

    void registerPlugin(std::unique_ptr<PlatformPlugin> plugin);

    void setClock(std::shared_ptr<Clock> clock) { clock_ = std::move(clock); }
    Clock& clock() const { return *clock_; }

    template <class T>
    T* find() const {
        for (const auto& p : plugins_)
            if (auto* t = dynamic_cast<T*>(p.get())) return t;
        return nullptr;
    }
    template <class T>
    T& get() const {
        if (auto* t = find<T>()) return *t;
        throw PlatformError("plug-in non enregistré");
    }

private:
    std::vector<std::unique_ptr<PlatformPlugin>> plugins_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace cuevane
