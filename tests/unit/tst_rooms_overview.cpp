// The rooms overview of a relay: what one address can make it hold, and which shows it keeps.
#include "fake_clock.h"

#include "mqtt/rooms_overview.h"

#include <QTest>

using namespace cuevane;
using namespace cuevane::test;

namespace {
// Asks /api/salles for the version `known` from `peer`; counts the answers.
void ask(RoomsOverview& overview, const std::string& peer, uint64_t known, int& answered) {
    HttpRequest request{"GET", "/api/salles?v=" + std::to_string(known), {}, peer};
    const HookRouting routing = overview.hook()(request, RoomState::initial(0), 0);
    QVERIFY(routing.heldJob);
    routing.heldJob([&answered](const HttpResponse&) { ++answered; });
}

RoomStatePtr someState() { return std::make_shared<const RoomState>(RoomState::initial(0)); }
}  // namespace

class TestRoomsOverview : public QObject {
    Q_OBJECT
private slots:
    // One address cannot hold the relay: past a few held requests it is answered at once; another address
    // is still held until something changes.
    void heldRequestsAreBoundedPerAddress() {
        FakeClock clock(1'700'000'000'000);
        RoomsOverview overview(clock);
        overview.setOnline(QStringLiteral("salle-a"), true);
        const uint64_t version = 2;  // after the first change
        int fromOne = 0, fromOther = 0;
        for (size_t i = 0; i < RoomsOverview::kMaxWaitingPerAddress + 5; ++i) ask(overview, "10.0.0.9", version, fromOne);
        QCOMPARE(fromOne, 5);
        ask(overview, "10.0.0.10", version, fromOther);
        QCOMPARE(fromOther, 0);
        overview.setOnline(QStringLiteral("salle-a"), false);
        QCOMPARE(fromOne, int(RoomsOverview::kMaxWaitingPerAddress) + 5);
        QCOMPARE(fromOther, 1);
    }

    // A burst of names does not hide the real rooms for good: shows offline and silent long enough give way
    // to new ones; shows online never do.
    void silentOfflineShowsGiveWay() {
        FakeClock clock(1'700'000'000'000);
        RoomsOverview overview(clock);
        for (size_t i = 0; i < RoomsOverview::kMaxShows; ++i)
            QVERIFY(overview.setOnline(QStringLiteral("burst-%1").arg(i), i == 0));
        QVERIFY(!overview.setState(QStringLiteral("salle-a"), someState()));
        clock.advanceMs(RoomsOverview::kForgetAfterMs);
        QVERIFY(overview.setState(QStringLiteral("salle-a"), someState()));
        QVERIFY(overview.setOnline(QStringLiteral("salle-b"), true));
        const std::string json = overview.json();
        QVERIFY(json.find("\"salle-a\"") != std::string::npos && json.find("\"salle-b\"") != std::string::npos);
        QVERIFY(json.find("\"burst-0\"") != std::string::npos);  // online: kept
    }
};

QTEST_GUILESS_MAIN(TestRoomsOverview)
#include "tst_rooms_overview.moc"
