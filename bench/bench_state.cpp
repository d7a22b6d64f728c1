// Encoding the state object of a 200-timer rundown and the cost of one commit through the controller.
#include "core/support/json.h"
#include "room_fixture.h"
#include "show/display/schedule.h"

#include <benchmark/benchmark.h>

using namespace cuevane;
using namespace cuevane::test;

namespace {

TimerList rundown(int n) {
    TimerList timers;
    for (int i = 0; i < n; ++i)
        timers.append(Cuevane(QStringLiteral("Intervention n°%1 — table ronde").arg(i), 300000 + i * 1000,
                              {.speaker = QStringLiteral("Orateur %1").arg(i), .notes = QStringLiteral("Notes de régie")}));
    return timers;
}

void BM_EncodeState200(benchmark::State& st) {
    RoomFixture f;
    f.notifier->replaceAllTimers(rundown(200));
    const RoomStatePtr s = f.notifier->statePtr();
    size_t bytes = 0;
    for (auto _ : st) {
        Json envelope = Json::object();
        envelope["type"] = "state";
        envelope["data"] = s->toJson();
        const std::string text = dumpCompact(envelope);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeState200)->Unit(benchmark::kMicrosecond);

void BM_CommitSelect200(benchmark::State& st) {
    RoomFixture f;
    f.notifier->replaceAllTimers(rundown(200));
    const QString a = f.state().timers()[10].id(), b = f.state().timers()[150].id();
    bool flip = false;
    for (auto _ : st) {
        f.notifier->selectTimer(flip ? a : b);
        flip = !flip;
    }
}
BENCHMARK(BM_CommitSelect200)->Unit(benchmark::kMicrosecond);

// A rundown change: the commit plus the atomic write of the whole rundown file.
void BM_CommitAndSaveRundown200(benchmark::State& st) {
    RoomFixture f;
    f.notifier->replaceAllTimers(rundown(200));
    const Cuevane first = f.state().timers()[0];
    int i = 0;
    for (auto _ : st) f.notifier->updateTimer(Cuevane(QStringLiteral("Titre %1").arg(i++), 60000, {.id = first.id()}));
}
BENCHMARK(BM_CommitAndSaveRundown200)->Unit(benchmark::kMicrosecond);

// The schedule of a 10 000-timer rundown (a planned start, a fixed start every 50 timers, a countdown to a
// time of day every 100), computed as the console's schedule line does once a second.
void BM_Schedule10000(benchmark::State& st) {
    TimerList timers;
    for (int i = 0; i < 10000; ++i) {
        Cuevane::Options o;
        if (i % 50 == 25) o.fixedStart = (9 * 60 + i / 50) % 1440;
        if (i % 100 == 99) o.endAt = (10 * 60 + i / 100) % 1440;
        timers.append(Cuevane(QStringLiteral("T%1").arg(i), 60000, o));
    }
    const int64_t now = 1765875600000;  // a weekday morning
    const RoomState state = RoomState::initial(now).copyWith({.timers = timers,
                                                              .currentId = timers[5000].id(),
                                                              .transport = TransportState(true, now, 30000),
                                                              .countOvertime = true,
                                                              .plannedStart = 8 * 60});
    for (auto _ : st) {
        const Schedule s = computeSchedule(state, now);
        benchmark::DoNotOptimize(s.projectedEnd);
    }
}
BENCHMARK(BM_Schedule10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    isolateUserDirectories();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuevane"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
