/*
 * Receives timecode datagrams over UDP and turns them into one stream of readings. A socket's
 * handler passes the datagram to the decoder of its protocol, and publish logs the resulting lines
 * and queues the readings, which go out later from the event loop. RTP-MIDI uses two ports, where
 * session control packets are handled on the spot instead of being decoded. The protocol and
 * interface settings are read when listening starts, so a change made while listening waits for
 * the next start. Disposal is final: listening cannot start again after it.
 */
#include "timecode/timecode_ingestor.h"

#include "core/support/log.h"
#include "platform/clock.h"
#include "platform/platform_registry.h"
#include "timecode/artnet_decoder.h"
#include "timecode/prodjlink_decoder.h"
#include "timecode/rtpmidi_decoder.h"
#include "timecode/udp_receiver.h"

#include <QMetaMethod>
#include <QRandomGenerator>

namespace cuevane {

TimeCodeIngestor::TimeCodeIngestor(const Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), appleMidi_(QRandomGenerator::global()->generate()), startedUs_(clock.nowUs()) {}

TimeCodeIngestor::~TimeCodeIngestor() {
    if (!disposed_) dispose();
}

void TimeCodeIngestor::configureProtocols(bool artNet, const QString& interfaceAddress, bool proDjLink, bool rtpMidi) {
    _enableArtNet = artNet;
    _interfaceAddress = interfaceAddress;
    _enableProDjLink = proDjLink;
    _enableRtpMidi = rtpMidi;
}

// Gives null on failure, after logging the reason, so that one port in use does not keep the
// others from opening. lineStart must end with an open parenthesis, which is closed here after the
// address.
UdpReceiver* TimeCodeIngestor::bind(quint16 port, const QString& lineStart, const QString& errorStart) {
    QHostAddress address;
    if (_interfaceAddress == QLatin1String("any")) {
        address = QHostAddress(QHostAddress::AnyIPv4);
    } else if (!address.setAddress(_interfaceAddress)) {
        log(errorStart + "Invalid argument(s): Invalid internet address " + logSafe(_interfaceAddress.toStdString(), 64));
        return nullptr;
    }
    auto* socket = new UdpReceiver(this);
    QString error;
    // For a chosen interface: the wildcard address filtered by arrival interface, so that the broadcasts
    // senders use on a show network (ArtTimeCode, CDJ positions) still arrive.
    const bool bound = _interfaceAddress == QLatin1String("any") ? socket->bind(address, port, error)
                                                                 : socket->bindToInterface(address, port, error);
    if (!bound) {
        log(errorStart + error);
        delete socket;
        return nullptr;
    }
    log(lineStart + socket->localAddress().toString() + ")");
    return socket;
}

void TimeCodeIngestor::startListening() {
    if (_isListening || disposed_) return;
    log(QStringLiteral("Démarrage de l'écoute TimeCode..."));
    // Set whatever the binds below give: isListening means that listening was asked for, openPorts
    // tells which ports are really bound.
    _isListening = true;
    if (_enableArtNet) {
        _artNetSocket = bind(kArtNetPort, QStringLiteral("Écoute Art-Net TimeCode sur UDP 6454 ("),
                             QStringLiteral("Erreur de démarrage Art-Net TimeCode: "));
        if (_artNetSocket)
            _artNetSocket->setHandler([this](QByteArrayView datagram, const QHostAddress& from, quint16) {
                _handleArtNetPacket(datagram, senderText(from));
            });
    }
    if (_enableProDjLink) {
        _proDjLinkSocket = bind(kProDjLinkPort, QStringLiteral("Écoute Pro DJ Link sur UDP 50001 ("),
                                QStringLiteral("Erreur de démarrage Pro DJ Link: "));
        if (_proDjLinkSocket)
            _proDjLinkSocket->setHandler([this](QByteArrayView datagram, const QHostAddress& from, quint16) {
                _handleProDjLinkPacket(datagram, senderText(from));
            });
    }
    if (_enableRtpMidi) {
        _rtpMidiSocket = bind(kRtpMidiPort, QStringLiteral("Écoute RTP-MIDI sur UDP 5004 ("),
                              QStringLiteral("Erreur de démarrage RTP-MIDI: "));
        // The handler carries its own socket, so that a reply leaves from the port the request
        // came to, and a flag that tells the control port from the data port.
        if (_rtpMidiSocket)
            _rtpMidiSocket->setHandler(
                [this, s = _rtpMidiSocket.data()](QByteArrayView d, const QHostAddress& from, quint16 port) {
                    onRtpMidiDatagram(s, false, d, from, port);
                });
        // The session's data port: real senders send their MIDI there once invited.
        rtpMidiDataSocket_ = bind(kRtpMidiDataPort, QStringLiteral("Écoute RTP-MIDI (données) sur UDP 5005 ("),
                                  QStringLiteral("Erreur de démarrage RTP-MIDI: "));
        if (rtpMidiDataSocket_)
            rtpMidiDataSocket_->setHandler(
                [this, s = rtpMidiDataSocket_.data()](QByteArrayView d, const QHostAddress& from, quint16 port) {
                    onRtpMidiDatagram(s, true, d, from, port);
                });
    }
    emit listeningChanged(true);
}

void TimeCodeIngestor::stopListening() {
    if (!_isListening) return;
    log(QStringLiteral("Arrêt de l'écoute TimeCode..."));
    _isListening = false;
    // deleteLater keeps the socket object alive until control is back in the event loop, so a stop
    // reached from its own handler does not destroy it during the call. The fields are emptied at
    // once, which takes the ports out of openPorts.
    for (QPointer<UdpReceiver>* field : {&_artNetSocket, &_proDjLinkSocket, &_rtpMidiSocket, &rtpMidiDataSocket_}) {
        if (*field) {
            (*field)->close();
            (*field)->deleteLater();
        }
        *field = nullptr;
    }
    for (const QString& line : appleMidi_.closeAll()) log(line);
    // Readings already waiting in undelivered_ are not dropped: they still go out after a stop.
    mtc_.clear();
    emit listeningChanged(false);
}

void TimeCodeIngestor::dispose() {
    if (disposed_) return;
    stopListening();
    disposed_ = true;
    emit streamClosed();
    // Comes after streamClosed and cuts only the observers of the stream; a delivery still queued
    // then reaches nobody.
    disconnect(this, &TimeCodeIngestor::timeCodeStream, nullptr, nullptr);
}

QList<quint16> TimeCodeIngestor::openPorts() const {
    QList<quint16> ports;
    for (const auto* s : {_artNetSocket.data(), _proDjLinkSocket.data(), _rtpMidiSocket.data(), rtpMidiDataSocket_.data()})
        if (s && s->isBound()) ports << s->localPort();
    return ports;
}

// Caches the text of the last address, as packets in a row often share a sender. The result refers
// to that cache and changes with the next different address, so a caller that keeps it must copy
// it.
const QString& TimeCodeIngestor::senderText(const QHostAddress& address) {
    if (address != lastSender_) {
        lastSender_ = address;
        // An IPv4 address received on a dual-stack socket reads as ::ffff:a.b.c.d.
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        lastSenderText_ = isV4 ? QHostAddress(v4).toString() : address.toString();
    }
    return lastSenderText_;
}

void TimeCodeIngestor::onRtpMidiDatagram(UdpReceiver* socket, bool dataPort, QByteArrayView datagram, const QHostAddress& from,
                                         quint16 fromPort) {
    if (AppleMidiResponder::isControlPacket(datagram)) {
        // Time since construction in units of 100 µs: 2.5 s gives 25,000. The floor of zero
        // matters because a negative difference, after a clock set back, would turn into a huge
        // unsigned number.
        const uint64_t clock100us = uint64_t(std::max<int64_t>(0, clock_.nowUs() - startedUs_) / 100);
        auto outcome = appleMidi_.handle(datagram, senderText(from), dataPort, clock100us, clock_.nowUs());
        if (!outcome.reply.isEmpty()) socket->send(outcome.reply, from, fromPort);
        for (const QString& line : outcome.logLines) log(line);
        return;
    }
    // A data packet keeps its session alive.
    appleMidi_.touch(datagram, senderText(from), clock_.nowUs());
    _handleRtpMidiPacket(datagram, senderText(from), fromPort);
}

void TimeCodeIngestor::publish(DecodeOutput&& output) {
    // A reading published while nobody listens is lost, not kept for a later subscriber.
    static const QMetaMethod stream = QMetaMethod::fromSignal(&TimeCodeIngestor::timeCodeStream);
    // Done after decoding, so that the log lines still appear and the MTC assembly still advances
    // while nobody listens.
    if (!isSignalConnected(stream)) output.readings.clear();
    if (!output.readings.isEmpty()) {
        // Delivered after the socket handler has returned, to the observers connected at that moment; one
        // queued delivery carries every reading of a burst, in order.
        if (undelivered_.empty()) QMetaObject::invokeMethod(this, &TimeCodeIngestor::deliver, Qt::QueuedConnection);
        for (TimeCodeSignal& reading : output.readings) undelivered_.push_back(std::move(reading));
    }
    for (const QString& line : output.logLines) log(line);
}

void TimeCodeIngestor::deliver() {
    std::vector<TimeCodeSignal> readings;
    // Emptied before the first signal: a slot that leads to another publish fills a fresh list,
    // with a delivery of its own, instead of changing the vector being walked.
    readings.swap(undelivered_);
    for (const TimeCodeSignal& reading : readings) emit timeCodeStream(reading);
}

void TimeCodeIngestor::_handleArtNetPacket(QByteArrayView datagram, const QString& sender) {
    publish(decodeArtNet(datagram, sender, clock_.nowUs()));
}

void TimeCodeIngestor::_handleProDjLinkPacket(QByteArrayView datagram, const QString& sender) {
    publish(decodeProDjLink(datagram, sender, clock_.nowUs()));
}

void TimeCodeIngestor::_handleRtpMidiPacket(QByteArrayView datagram, const QString& sender, quint16 fromPort) {
    const QString session = fromPort ? sender + QLatin1Char(':') + QString::number(fromPort) : sender;
    publish(decodeRtpMidi(datagram, session, sender, clock_.nowUs(), mtc_));
}

// The container's disposal closes the stream explicitly; the destructor then finds disposed_ set
// and does nothing more.
const Provider<TimeCodeIngestor> timeCodeIngestorProvider{
    [](ProviderContainer& c) { return std::make_unique<TimeCodeIngestor>(c.platform().clock()); },
    [](TimeCodeIngestor& ingestor) { ingestor.dispose(); }};

}  // namespace cuevane
