#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace cuevane {

// A bound UDP socket on the GUI thread's event loop. Datagrams are taken straight from the descriptor, a
// batch per wake-up and one system call each: at a thousand datagrams a second the console must not notice.
class UdpReceiver : public QObject {
    Q_OBJECT
public:
    // Called for each datagram, with the sender's address and port.
    using Handler = std::function<void(QByteArrayView datagram, const QHostAddress& from, quint16 fromPort)>;

    explicit UdpReceiver(QObject* parent = nullptr);
    ~UdpReceiver() override;

    // shared: with address reuse (another listener of the port, a lighting node say, can share it) and no
    // port reuse. exclusive: no reuse at all, so that no other program can bind the port beside us and
    // receive its datagrams (control commands).
    enum class Sharing { shared, exclusive };
    // False with the reason in `error`; addressInUse() then tells whether another socket holds the port.
    bool bind(const QHostAddress& address, quint16 port, QString& error, Sharing sharing = Sharing::shared);
    // Binds the wildcard address and keeps only the datagrams that arrive on the interface holding
    // `interfaceAddress`: those sent to it and the broadcasts of its network (limited broadcast included),
    // which a socket bound to the unicast address never gets. An address this machine does not have fails
    // as binding it would.
    bool bindToInterface(const QHostAddress& interfaceAddress, quint16 port, QString& error, Sharing sharing = Sharing::shared);
    bool addressInUse() const { return addressInUse_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    bool send(QByteArrayView bytes, const QHostAddress& to, quint16 port);
    void close();

    bool isBound() const { return fd_ >= 0; }
    QHostAddress localAddress() const { return localAddress_; }
    quint16 localPort() const { return localPort_; }

private:
    void readPending();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    Handler handler_;
    QHostAddress localAddress_;
    quint16 localPort_ = 0;
    bool addressInUse_ = false;
    int interfaceIndex_ = 0;  // datagrams from other interfaces are dropped; 0 keeps all
};

}  // namespace cuevane
