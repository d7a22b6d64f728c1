#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace cuevane {

class PlatformRegistry;
class ProviderContainer;

// A global state holder: the container creates its value on the first read and keeps it until it is
// torn down, disposing the values in reverse order of creation.
template <class T>
struct Provider {
    std::function<std::unique_ptr<T>(ProviderContainer&)> create;
    std::function<void(T&)> dispose = {};
};

class ProviderContainer {
public:
    explicit ProviderContainer(PlatformRegistry& platform);
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    PlatformRegistry& platform() const { return platform_; }

    template <class T>
    T& read(const Provider<T>& provider) {
        for (auto& e : entries_)
            if (e.key == &provider) return *static_cast<T*>(e.value.get());
        std::unique_ptr<T> created = provider.create(*this);
        T* raw = created.get();
        Entry entry;
        entry.key = &provider;
        entry.value = std::shared_ptr<void>(created.release(), [](void* p) { delete static_cast<T*>(p); });
        if (provider.dispose) entry.dispose = [raw, d = provider.dispose] { d(*raw); };
        entries_.push_back(std::move(entry));
        return *raw;
    }

    // Disposes and releases every value, newest first. Also done by the destructor.
    void dispose();

private:
    struct Entry {
        const void* key = nullptr;
        std::shared_ptr<void> value;
        std::function<void()> dispose;
    };
    PlatformRegistry& platform_;
    std::vector<Entry> entries_;
};

}  // namespace cuevane
