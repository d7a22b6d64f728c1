// Runs the real controller and the real viewer server on a free port and applies controller operations
// read line by line from standard input. Prints "PORT <n>" when ready and "OK" (or "ERR <text>") after
// each command. Used by the browser tests.
//
//   add <title>|<speaker>|<duration ms>[|<yellow ms>|<red ms>]   -> prints "ID <id>"
//   select <position> | start | pause | reset | next | previous
//   addtime <ms> | subtract <ms>
//   show <green|orange|red> <text> | hide | flash | blackout on|off | autoadvance on|off
//   custom <customization JSON object> | clear
//   clock <ms>            moves the server's clock by that many milliseconds
//   overtime on|off | planned <HH:MM> | notes <position> <text> | fixed <position> <HH:MM>
//   stopserver | startserver [plain] | quit        (plain: the compact protocol is not offered)
//   remote                turns remote control on (OSC on a free port)  -> prints "ID <key>"
#include "core/support/json.h"
#include "core/support/log.h"
#include "platform/clock.h"
#include "platform/qt/qt_preferences.h"
#include "platform/qt/qt_standard_directories.h"
#include "platform/standard_directories.h"
#include "remote/remote_control_service.h"
#include "server/server_provider.h"
#include "show/state/room_state_provider.h"
#include "show/storage/storage_service.h"
#include "test_environment.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUdpSocket>
#include <atomic>
#include <iostream>
#include <memory>
#include <string>

using namespace cuevane;

namespace {

// The system clock, movable by the tests to make the server's clock differ from the browser's.
class ShiftedClock final : public Clock {
public:
    int64_t nowUs() const override { return system_.nowUs() + shiftUs.load(); }
    std::atomic<int64_t> shiftUs{0};

private:
    SystemClock system_;
};

// Answers share standard output with the log: both go through the one writer, whole lines in order.
void reply(const std::string& line) { cuevane::log(QString::fromStdString(line)); }

}  // namespace

int main(int argc, char** argv) {
    cuevane::test::isolateUserDirectories();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cuevane"));
    cuevane::test::resetUserData();

    ShiftedClock clock;
    QtStandardDirectories directories;
    StorageService storage(directories, clock);
    RoomStateNotifier room(storage, clock);
    QCoreApplication::processEvents();
    ServerNotifier servers(room, clock, &directories);
    int port = argc > 1 ? std::atoi(argv[1]) : 0;
    CuevaneServer* server = &servers.createServer(port);
    server->start();
    port = server->port();
    reply("PORT " + std::to_string(port));

    QtPreferences preferences;
    std::unique_ptr<RemoteControlService> remote;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string buffer;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) return QCoreApplication::quit();
        buffer.append(chunk, static_cast<size_t>(n));
        size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            const QString line = QString::fromStdString(buffer.substr(0, end)).trimmed();
            buffer.erase(0, end + 1);
            const QString command = line.section(' ', 0, 0);
            const QString rest = line.section(' ', 1);
            try {
                if (command == "add") {
                    const QStringList f = rest.split('|');
                    Cuevane::Options o;
                    o.speaker = f.value(1);
                    if (f.size() > 4) {
                        o.warnYellowMs = f[3].toLongLong();
                        o.warnRedMs = f[4].toLongLong();
                    }
                    Cuevane t(f.value(0), f.value(2).toLongLong(), o);
                    room.addTimer(t);
                    reply("ID " + t.id().toStdString());
                    continue;
                }
                if (command == "remote") {
                    if (!remote) {
                        remote = std::make_unique<RemoteControlService>(room, servers, preferences);
                        QUdpSocket probe;  // a free port, so that no other test's OSC port is taken
                        probe.bind(QHostAddress::LocalHost, 0);
                        remote->setOscPort(probe.localPort());
                        probe.close();
                        remote->setEnabled(true);
                    }
                    reply("ID " + remote->settings().key.toStdString());
                    continue;
                }
                if (command == "select") room.selectTimer(room.state().timers().at(rest.toInt()).id());
                else if (command == "start") room.start();
                else if (command == "pause") room.pause();
                else if (command == "reset") room.reset();
                else if (command == "next") room.next();
                else if (command == "previous") room.previous();
                else if (command == "addtime") room.addTime(rest.toLongLong());
                else if (command == "subtract") room.subtractTime(rest.toLongLong());
                else if (command == "show")
                    room.showMessage(rest.section(' ', 1),
                                     messageColorFromName(rest.section(' ', 0, 0)).value_or(MessageColor::green));
                else if (command == "hide") room.hideMessage();
                else if (command == "flash") room.flashMessage();
                else if (command == "blackout") room.setBlackout(rest == "on");
                else if (command == "autoadvance") room.setAutoAdvance(rest == "on");
                else if (command == "overtime") room.setCountOvertime(rest == "on");
                else if (command == "planned") room.setPlannedStart(parseTimeOfDay(rest));
                else if (command == "notes") {
                    const Cuevane& t = room.state().timers().at(rest.section(' ', 0, 0).toInt());
                    room.updateTimer(Cuevane(t.title(), t.durationMs(),
                                             {.id = t.id(),
                                              .speaker = t.speaker(),
                                              .warnYellowMs = t.warnYellowMs(),
                                              .warnRedMs = t.warnRedMs(),
                                              .notes = rest.section(' ', 1)}));
                } else if (command == "fixed") {
                    const Cuevane& t = room.state().timers().at(rest.section(' ', 0, 0).toInt());
                    Cuevane::Options o{.id = t.id(),
                                       .speaker = t.speaker(),
                                       .warnYellowMs = t.warnYellowMs(),
                                       .warnRedMs = t.warnRedMs(),
                                       .notes = t.notes()};
                    o.fixedStart = parseTimeOfDay(rest.section(' ', 1));
                    room.updateTimer(Cuevane(t.title(), t.durationMs(), o));
                } else if (command == "custom")
                    room.updateCustomization(std::make_shared<const ViewerCustomization>(
                        ViewerCustomization::fromJson(parseJson(rest.toStdString()))));
                else if (command == "clear") room.clearAllTimers();
                else if (command == "clock") clock.shiftUs += rest.toLongLong() * 1000;
                else if (command == "stopserver") server->stop();
                else if (command == "startserver") {
                    server = &servers.createServer(port);
                    server->setCompactProtocol(rest != "plain");
                    server->start();
                } else if (command == "quit") {
                    reply("OK");
                    QCoreApplication::quit();
                    return;
                } else {
                    reply("ERR unknown command " + command.toStdString());
                    continue;
                }
                reply("OK");
            } catch (const std::exception& e) {
                reply(std::string("ERR ") + e.what());
            }
        }
    });
    const int code = QCoreApplication::exec();
    remote.reset();
    room.dispose();
    return code;
}
