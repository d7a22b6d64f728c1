/*
 * Keeps a small table of RTP-MIDI sessions and builds the answers to their control packets. A
 * session is identified by sender text and SSRC together, so a caller must give the same text for
 * both ports or the data-port invitation will not find the session. Each control packet first
 * drops silent sessions, then its two-letter command opens, refreshes or ends one. Replies and log
 * lines go back in the Outcome: nothing is sent, logged or timed here.
 */
#include "timecode/applemidi_session.h"

#include "core/support/log.h"

#include <algorithm>

namespace cuevane {

namespace {
constexpr uint32_t kProtocolVersion = 2;

// Needs i + 3 inside the view, which callers ensure by a size test. Going through uint8_t stops a
// byte such as 0xFF from being sign-extended over the others.
uint32_t be32(QByteArrayView d, qsizetype i) {
    return uint32_t(uint8_t(d[i])) << 24 | uint32_t(uint8_t(d[i + 1])) << 16 | uint32_t(uint8_t(d[i + 2])) << 8 |
           uint8_t(d[i + 3]);
}
void put32(QByteArray& out, uint32_t v) { out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v)); }
void put64(QByteArray& out, uint64_t v) {
    put32(out, uint32_t(v >> 32));
    put32(out, uint32_t(v));
}
}  // namespace

QString AppleMidiResponder::describe(const Session& s) const {
    return (s.name.isEmpty() ? QStringLiteral("sans nom") : s.name) + " (" + s.sender + ")";
}

void AppleMidiResponder::expire(int64_t nowUs, QStringList& lines) {
    // Silence of exactly kSilenceUs already expires a session. Since handle is what calls this,
    // the closing line appears with the next control packet, not at the moment of expiry.
    std::erase_if(sessions_, [&](const Session& s) {
        if (nowUs - s.lastUs < kSilenceUs) return false;
        lines << "Session RTP-MIDI expirée (aucun message depuis 60 s): " + describe(s);
        return true;
    });
}

void AppleMidiResponder::touch(QByteArrayView d, const QString& sender, int64_t nowUs) {
    if (d.size() < 12) return;
    const uint32_t ssrc = be32(d, 8);
    for (Session& s : sessions_)
        if (s.sender == sender && s.ssrc == ssrc) s.lastUs = nowUs;
}

AppleMidiResponder::Outcome AppleMidiResponder::handle(QByteArrayView d, const QString& sender, bool dataPort,
                                                       uint64_t clock100us, int64_t nowUs) {
    Outcome outcome;
    if (!isControlPacket(d)) return outcome;
    expire(nowUs, outcome.logLines);
    const QByteArrayView command = d.sliced(2, 2);
    // Version at byte 4, token at 8, SSRC at 12, name from 16. Another protocol version matches no
    // branch and gets no reply.
    if (command == "IN" && d.size() >= 16 && be32(d, 4) == kProtocolVersion) {
        const uint32_t token = be32(d, 8), ssrc = be32(d, 12);
        // The name runs to its NUL (or the end); only a bounded, printable form of it is kept.
        QByteArrayView name = d.sliced(16);
        if (const auto nul = name.indexOf('\0'); nul >= 0) name = name.first(nul);
        auto it = std::find_if(sessions_.begin(), sessions_.end(),
                               [&](const Session& s) { return s.sender == sender && s.ssrc == ssrc; });
        // Returns outcome rather than an empty one, so the expiry lines gathered above are kept.
        if (dataPort && it == sessions_.end()) return outcome;  // the data port follows an accepted invitation
        if (it == sessions_.end()) {
            if (sessions_.size() >= kMaxSessions) {
                // Full: the session silent longest gives way, rather than a live sender being refused.
                const auto stalest = std::min_element(sessions_.begin(), sessions_.end(),
                                                      [](const Session& a, const Session& b) { return a.lastUs < b.lastUs; });
                // Described before the erase, which destroys the element that stalest points to.
                outcome.logLines << "Session RTP-MIDI remplacée (la plus ancienne sans message): " + describe(*stalest);
                sessions_.erase(stalest);
            }
            sessions_.push_back({sender, ssrc, logSafe(std::string_view(name.data(), size_t(name.size())), 64), nowUs});
            outcome.logLines << "Session RTP-MIDI ouverte: " + describe(sessions_.back());
        } else {
            // A repeated invitation, or the one on the data port, gets the same OK but no second
            // opening line.
            it->lastUs = nowUs;
        }
        QByteArray& r = outcome.reply;
        r.append(
            "\xFF\xFF"
            "OK",
            4);
        put32(r, kProtocolVersion);
        // The token goes back unchanged so that the initiator can match the answer to its
        // invitation.
        put32(r, token);
        put32(r, ssrc_);
        r.append("Cuevane", 7).append('\0');
        return outcome;
    }
    // The packet is 36 bytes: SSRC at 4, count at 8, three bytes of padding, then three 8-byte
    // timestamps at 12, 20 and 28. The reply has the same layout.
    if (command == "CK" && d.size() >= 36) {
        // Comes before the count test, so a closing count 2 also keeps the session alive.
        for (Session& s : sessions_)
            if (s.sender == sender && s.ssrc == be32(d, 4)) s.lastUs = nowUs;
        if (uint8_t(d[8]) != 0) return outcome;  // count 2 ends the exchange; count 1 is never ours to get
        QByteArray& r = outcome.reply;
        // The literal is split because C is a hex digit and would otherwise be read as part of the
        // \xFF escape.
        r.append(
            "\xFF\xFF"
            "CK",
            4);
        put32(r, ssrc_);
        r.append(char(1)).append(3, '\0');
        r.append(d.sliced(12, 8).data(), 8);  // the initiator's timestamp, as it sent it
        put64(r, clock100us);
        put64(r, 0);
        return outcome;
    }
    // Removes a session only when sender and SSRC both match; no reply is made either way.
    if (command == "BY" && d.size() >= 16) {
        const uint32_t ssrc = be32(d, 12);
        auto it = std::find_if(sessions_.begin(), sessions_.end(),
                               [&](const Session& s) { return s.sender == sender && s.ssrc == ssrc; });
        if (it != sessions_.end()) {
            outcome.logLines << "Session RTP-MIDI fermée: " + describe(*it);
            sessions_.erase(it);
        }
    }
    return outcome;
}

QStringList AppleMidiResponder::closeAll() {
    QStringList lines;
    for (const Session& s : sessions_) lines << "Session RTP-MIDI fermée: " + describe(s);
    sessions_.clear();
    return lines;
}

}  // namespace cuevane
