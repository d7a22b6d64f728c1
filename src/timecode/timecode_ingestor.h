#pragma once

#include "core/models/timecode_signal.h"
#include "show/state/provider_container.h"
#include "timecode/applemidi_session.h"
#include "timecode/decode_output.h"
#include "timecode/mtc_assembler.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <vector>

namespace cuevane {

class Clock;
class UdpReceiver;

// Listens for network timecode on UDP: Art-Net 6454, Pro DJ Link 50001, RTP-MIDI 5004 (with its data
// port 5005 for the AppleMIDI session). Sockets live on the GUI thread; each reading is published on
// timeCodeStream after the socket handler has returned, to whoever is connected then. Readings never act
// on the show.
class TimeCodeIngestor : public QObject {
    Q_OBJECT
public:
    explicit TimeCodeIngestor(const Clock& clock, QObject* parent = nullptr);
    ~TimeCodeIngestor() override;

    static constexpr quint16 kArtNetPort = 6454;
    static constexpr quint16 kProDjLinkPort = 50001;
    static constexpr quint16 kRtpMidiPort = 5004;
    static constexpr quint16 kRtpMidiDataPort = 5005;

    // Stored for the next start; open sockets are not touched.
    void configureProtocols(bool artNet, const QString& interfaceAddress, bool proDjLink, bool rtpMidi);
    void startListening();
    void stopListening();
    // Stops listening, then ends the stream: every subscription is released.
    void dispose();

    bool isListening() const { return _isListening; }
    bool enableArtNet() const { return _enableArtNet; }
    bool enableProDjLink() const { return _enableProDjLink; }
    bool enableRtpMidi() const { return _enableRtpMidi; }
    const QString& interfaceAddress() const { return _interfaceAddress; }
    // The sockets open now, by port (for the panel's tests and the log).
    QList<quint16> openPorts() const;

    // The decoders, one call per datagram (public for the benchmarks and tests).
    void _handleArtNetPacket(QByteArrayView datagram, const QString& sender);
    void _handleProDjLinkPacket(QByteArrayView datagram, const QString& sender);
    // `fromPort` tells two senders of one address apart (each RTP-MIDI session has its own MTC assembly).
    void _handleRtpMidiPacket(QByteArrayView datagram, const QString& sender, quint16 fromPort = 0);

signals:
    // The stream of readings.
    void timeCodeStream(const cuevane::TimeCodeSignal& signal);
    // The stream has ended (dispose).
    void streamClosed();
    // Listening started or stopped.
    void listeningChanged(bool listening);

private:
    UdpReceiver* bind(quint16 port, const QString& lineStart, const QString& errorStart);
    void onRtpMidiDatagram(UdpReceiver* socket, bool dataPort, QByteArrayView datagram, const QHostAddress& from,
                           quint16 fromPort);
    const QString& senderText(const QHostAddress& address);
    void publish(DecodeOutput&& output);
    void deliver();

    const Clock& clock_;
    bool _isListening = false;
    bool _enableArtNet = true;
    bool _enableProDjLink = false;
    bool _enableRtpMidi = false;
    QString _interfaceAddress = QStringLiteral("any");
    bool disposed_ = false;
    QPointer<UdpReceiver> _artNetSocket;
    QPointer<UdpReceiver> _proDjLinkSocket;
    QPointer<UdpReceiver> _rtpMidiSocket;
    QPointer<UdpReceiver> rtpMidiDataSocket_;
    MtcAssembler mtc_;
    AppleMidiResponder appleMidi_;
    // Readings decoded but not yet delivered: one queued delivery carries all that a burst gave.
    std::vector<TimeCodeSignal> undelivered_;
    QHostAddress lastSender_;
    QString lastSenderText_;
    int64_t startedUs_;
};

extern const Provider<TimeCodeIngestor> timeCodeIngestorProvider;

}  // namespace cuevane
