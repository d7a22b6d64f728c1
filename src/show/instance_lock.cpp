#include "show/instance_lock.h"

#include "core/support/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <limits>

namespace cuevane {

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kShown = QByteArrayLiteral("ok\n");
}  // namespace

InstanceLock::InstanceLock(const QString& supportDirectory, QObject* parent)
    : QObject(parent), directory_(supportDirectory), lock_(supportDirectory + QStringLiteral("/cuevane.lock")) {
    // A live holder is never stale, however long it has run; a dead one is found by its process id.
    lock_.setStaleLockTime(std::numeric_limits<int>::max());
}

InstanceLock::~InstanceLock() {
    if (server_) server_->close();
    if (lock_.isLocked()) lock_.unlock();
}

QString InstanceLock::socketName(const QString& supportDirectory) {
    const QString canonical = QFileInfo(supportDirectory).canonicalFilePath();
    const QByteArray digest =
        QCryptographicHash::hash((canonical.isEmpty() ? supportDirectory : canonical).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("cuevane-") + QString::fromLatin1(digest.toHex().left(24));
}

bool InstanceLock::acquire() {
    if (!QDir().mkpath(directory_)) {
        // Nowhere to put the lock: the files cannot be written either, and the storage will say so.
        log("Verrou d'instance impossible, dossier inaccessible: " + directory_);
        return true;
    }
    if (!lock_.tryLock(0)) {
        if (lock_.error() == QLockFile::LockFailedError) return false;
        log("Verrou d'instance impossible (" + directory_ + "), Cuevane démarre sans");
        return true;
    }
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = socketName(directory_);
    QLocalServer::removeServer(name);  // left by a copy that was killed: the lock is ours now
    if (!server_->listen(name)) {
        log("Appel d'un second lancement indisponible: " + server_->errorString());
        return true;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                // A peer owes us one short line; anything else is dropped with the connection.
                if (peer->bytesAvailable() > 64 || !peer->canReadLine()) {
                    if (peer->bytesAvailable() > 64) peer->abort();
                    return;
                }
                if (peer->readLine(64) != kShow) {
                    peer->abort();
                    return;
                }
                log(QStringLiteral("Cuevane lancé une seconde fois sur ce dossier: fenêtre ramenée au premier plan"));
                emit showRequested();
                peer->write(kShown);
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool InstanceLock::askHolderToShow(int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(socketName(directory_));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readLine(64) == kShown;
}

}  // namespace cuevane
