#pragma once

#include "test_environment.h"
#include "timecode/timecode_ingestor.h"

#include <QUdpSocket>
#include <memory>
#include <vector>

namespace cuevane::test {

// The fixed timecode ports are only free inside the private network the test runs in.
#define CUEVANE_REQUIRE_PRIVATE_NETWORK()                                                              \
    if (qEnvironmentVariableIsSet("CUEVANE_NO_PRIVATE_NETWORK"))                                       \
    QSKIP(                                                                                             \
        "needs a private network namespace (unshare -n, as root) so that the timecode ports are free " \
        "and no packet leaves the machine")

// A real ingestor and what it publishes.
struct IngestorFixture {
    IngestorFixture() : ingestor(std::make_unique<TimeCodeIngestor>(*platform.clock)) {
        QObject::connect(ingestor.get(), &TimeCodeIngestor::timeCodeStream,
                         [this](const TimeCodeSignal& s) { readings.push_back(s); });
    }
    ~IngestorFixture() { ingestor->dispose(); }

    bool waitReadings(size_t n, int timeoutMs = 3000) {
        return QTest::qWaitFor([&] { return readings.size() >= n; }, timeoutMs);
    }

    TestPlatform platform;
    std::unique_ptr<TimeCodeIngestor> ingestor;
    std::vector<TimeCodeSignal> readings;
};

inline void sendDatagram(const QByteArray& bytes, quint16 port, QUdpSocket* from = nullptr) {
    QUdpSocket own;
    QUdpSocket& socket = from ? *from : own;
    socket.writeDatagram(bytes, QHostAddress::LocalHost, port);
    socket.waitForBytesWritten(1000);
}

}  // namespace cuevane::test
