#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace cuevane {

// The session side of RTP-MIDI (AppleMIDI): real senders send nothing until a participant has accepted
// their invitation ("IN", answered "OK") on the control port and again on the data port, and they keep
// measuring latency with clock synchronisation ("CK" count 0, answered with count 1). "BY" ends a session.
// Cuevane only answers, and only to the sender that asked; it never invites and sends nothing else.
class AppleMidiResponder {
public:
    explicit AppleMidiResponder(uint32_t ssrc) : ssrc_(ssrc) {}

    static bool isControlPacket(QByteArrayView datagram) {
        return datagram.size() >= 4 && uint8_t(datagram[0]) == 0xFF && uint8_t(datagram[1]) == 0xFF;
    }

    struct Outcome {
        QByteArray reply;  // to send back to the sender, or empty
        QStringList logLines;
    };
    // One control packet from `sender` on the control port (5004) or the data port (5005). `clock100us` is
    // our clock in units of 100 µs, for the synchronisation answer; `nowUs` dates the session's activity.
    Outcome handle(QByteArrayView datagram, const QString& sender, bool dataPort, uint64_t clock100us, int64_t nowUs = 0);
    // A data packet (RTP, its SSRC at bytes 8–11) keeps its session alive.
    void touch(QByteArrayView datagram, const QString& sender, int64_t nowUs);

    // Peers sync their clocks every ten seconds or so: a session silent this long is gone (a crash, a power
    // cut), and gives its place back. When the sessions are all taken, the stalest gives way to a newcomer.
    static constexpr int64_t kSilenceUs = 60'000'000;
    static constexpr size_t kMaxSessions = 16;

    // Forgets every session, with one closing line each (the ingestor stopped).
    QStringList closeAll();
    size_t sessionCount() const { return sessions_.size(); }

private:
    struct Session {
        QString sender;
        uint32_t ssrc;
        QString name;
        int64_t lastUs = 0;
    };
    QString describe(const Session& s) const;
    void expire(int64_t nowUs, QStringList& lines);
    uint32_t ssrc_;
    std::vector<Session> sessions_;
};

}  // namespace cuevane
