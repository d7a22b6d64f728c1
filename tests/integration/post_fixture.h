#pragma once

// One post of a show on a broker, in the test process: its own support folder, clock, show and link.
#include "fake_clock.h"

#include "mqtt/mqtt_link.h"
#include "mqtt/show_seal.h"
#include "platform/folder_directories.h"
#include "show/state/room_state_provider.h"
#include "show/storage/storage_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace cuevane::test {

// The show's key, as the writer shows it and each standby is given it.
inline const QString kKey = ShowKey::generate();

// One post: its own support folder, clock, show and link.
struct Post {
    // host: the broker's address as this post reaches it (the partition tests cut one address, not another).
    Post(int brokerPort, const QString& station, bool standby, int64_t clockShiftMs = 0,
         const QString& host = QStringLiteral("127.0.0.1"))
        : clock(1'700'000'000'000 + clockShiftMs),
          directories(folder.path()),
          storage(directories, clock),
          room(storage, clock),
          link(room, nullptr, &directories, clock) {
        QCoreApplication::processEvents();
        MqttLink::Settings s;
        s.enabled = true;
        s.host = host;
        s.port = brokerPort;
        s.show = QStringLiteral("salle-a");
        s.station = station;
        s.standby = standby;
        s.showKey = kKey;
        settings = s;
    }
    void connectNow() { QVERIFY(!link.apply(settings)); }
    ~Post() { room.dispose(); }

    QTemporaryDir folder;
    FakeClock clock;
    FolderDirectories directories;
    StorageService storage;
    RoomStateNotifier room;
    MqttLink link;
    MqttLink::Settings settings;
};

inline void runningShow(Post& post) {
    Cuevane a(QStringLiteral("Accueil"), 300000), b(QStringLiteral("Keynote"), 600000);
    post.room.addTimer(a);
    post.room.addTimer(b);
    post.room.selectTimer(a.id());
    post.room.start();
}

}  // namespace cuevane::test
