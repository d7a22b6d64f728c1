#pragma once

#include "platform/standard_directories.h"
#include "show/state/room_state_provider.h"
#include "show/storage/storage_service.h"
#include "test_environment.h"

#include <QCoreApplication>
#include <memory>

namespace cuevane::test {

// Adds timers of these durations titled A, B, C, ...; gives their ids.
inline QStringList addLetteredTimers(RoomStateNotifier& room, std::initializer_list<int64_t> durations) {
    QStringList ids;
    char title = 'A';
    for (int64_t d : durations) {
        Cuevane t(QString(QChar(title++)), d);
        ids << t.id();
        room.addTimer(t);
    }
    return ids;
}

// A real controller on a fresh support directory, with a fake clock; the files are loaded on return.
struct RoomFixture {
    RoomFixture() {
        storage = std::make_unique<StorageService>(platform.registry.get<StandardDirectories>(), *platform.clock);
        makeNotifier();
    }
    ~RoomFixture() {
        if (notifier) notifier->dispose();
    }
    void makeNotifier() {
        if (notifier) notifier->dispose();
        notifier = std::make_unique<RoomStateNotifier>(*storage, *platform.clock);
        QCoreApplication::processEvents();
    }
    FakeClock& clock() { return *platform.clock; }
    const RoomState& state() const { return notifier->state(); }

    QStringList addTimers(std::initializer_list<int64_t> durations) { return addLetteredTimers(*notifier, durations); }
    QString titles() const {
        QString out;
        for (const auto& t : state().timers()) out += t.title();
        return out;
    }

    TestPlatform platform;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<RoomStateNotifier> notifier;
};

}  // namespace cuevane::test
