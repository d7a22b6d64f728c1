// The rundown at scale: a timers.json of N timers opened by the real console (offscreen). Reports the time
// to read and decode the file, the time from the loaded state's commit to the list drawn, and the memory the
// rundown adds to the same console with an empty one. Usage: bench_rundown [N ...] (default 200 10000).
#include "console/rundown/rundown_list.h"
#include "core/support/json.h"
#include "core/support/log.h"
#include "net_client.h"
#include "show/storage/storage_service.h"
#include "ui_fixture.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace cuevane;
using namespace cuevane::test;

namespace {

void writeRundown(int count) {
    Json timers = Json::array();
    for (int i = 0; i < count; ++i)
        timers.push_back(Cuevane(QStringLiteral("Intervention numéro %1 de la journée").arg(i), 300000 + i,
                                 {.speaker = i % 3 ? QStringLiteral("Orateur %1").arg(i) : QString()})
                             .toJson());
    writeFile(supportDirectory() + "/timers.json", QByteArray::fromStdString(dumpCompact(timers)));
}

struct Figures {
    double readMs, openMs;
    long kb;
};

// Opens the console on the rundown file there is, until the list is drawn with every row it should have.
Figures open(int count) {
    TestPlatform platform;
    StorageService storage(platform.registry.get<StandardDirectories>(), *platform.clock);
    QElapsedTimer read;
    read.start();
    const TimerList loaded = storage.loadTimers();
    const double readMs = read.nsecsElapsed() / 1e6;
    if (loaded.size() != count) std::fprintf(stderr, "read %lld of %d\n", static_cast<long long>(loaded.size()), count);

    QElapsedTimer opening;
    opening.start();
    ConsoleFixture f(true, true);
    auto* list = f.find<RundownList>("rundownList");
    while (list->count() != count) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (count > 0) {
        list->rows()->paintedRows.clear();
        list->viewport()->repaint();  // the list's first frame with its rows
    }
    const double openMs = opening.nsecsElapsed() / 1e6;
    QTest::qWait(200);
    return {readMs, openMs, residentKb()};
}

}  // namespace

int main(int argc, char** argv) {
    isolateUserDirectories();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuevane"));
    setLogToStdout(false);
    QList<int> counts;
    for (int i = 1; i < argc; ++i) counts << QString::fromLatin1(argv[i]).toInt();
    if (counts.isEmpty()) counts = {200, 10000};
    std::printf("%8s %16s %26s %24s\n", "timers", "read file (ms)", "open, more than empty (ms)", "memory, more than empty (MB)");
    std::fflush(stdout);
    resetUserData();
    writeRundown(0);
    open(0);  // first-time costs (fonts, styles) are not the rundown's
    for (int n : counts) {
        resetUserData();
        writeRundown(0);
        const Figures empty = open(0);
        writeRundown(n);
        const Figures full = open(n);
        std::printf("%8d %16.1f %26.1f %24.1f\n", n, full.readMs, full.openMs - empty.openMs, (full.kb - empty.kb) / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
