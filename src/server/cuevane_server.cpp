/*
 * Runs the viewer network server on behalf of the GUI thread. The live server sits in running_; a
 * stopped one moves to stopping_ until its thread reports its end and retire() joins it, so
 * stopping never waits. Calls coming from a network thread are queued to the application's thread,
 * which is why the members here carry no lock. A hook's job runs through runJob(), which holds
 * back the state changes it causes and hands them over together with its answer.
 */
#include "server/cuevane_server.h"

#include "core/support/log.h"
#include "server/file_hosting_service.h"
#include "server/network_info.h"
#include "server/network_server.h"
#include "server/pages.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace cuevane {

CuevaneServer::CuevaneServer(int port, const Clock& clock, const StandardDirectories* directories, QObject* parent)
    : QObject(parent), port_(port), requestedPort_(port), clock_(clock), directories_(directories) {}

CuevaneServer::~CuevaneServer() {
    // Teardown only: here waiting for the network threads is fine.
    if (running_) running_->stop();
    // These were told to stop when they entered the list; the live one was told just above, so all
    // of them wind down side by side.
    for (auto& s : stopping_) s->join();
    if (running_) running_->join();
}

// Each turn of the loop builds a fresh configuration and server, as the configuration is moved
// into the server. Only a port in use leads to another turn; if it throws, running_ is still null.
void CuevaneServer::start() {
    while (true) {
        if (running_) {
            log(QStringLiteral("Serveur déjà en cours d'exécution"));
            return;
        }
        NetworkServer::Config config;
        config.pages = {viewerPage(), debugPage()};
        config.clock = &clock_;
        config.initialState = stateGetter_ ? stateGetter_() : nullptr;
        config.maxViewersPerAddress = viewersPerAddress_;
        config.offerCompactProtocol = compactProtocol_;
        try {
            // Thrown only to reach the catch below: without a directory the server still starts,
            // but has no hosted images to offer.
            if (!directories_) throw std::runtime_error("répertoire de l'application indisponible");
            config.hostedImagesDirectory = FileHostingService::getImagesDirectory(*directories_).toStdString();
            log(QStringLiteral("📁 Serveur: Fichiers hébergés disponibles sur /hosted_images/"));
        } catch (const std::exception& e) {
            log("⚠️ Serveur: Impossible de monter /hosted_images/: " + QString::fromUtf8(e.what()));
        }
        QPointer<CuevaneServer> owner(this);
        config.onJob = [owner](uint64_t token, std::function<void(HookReply)> job) {
            // On the network thread: the job crosses to the GUI thread, its answer comes back by token.
            QMetaObject::invokeMethod(
                qApp,
                [owner, token, job = std::move(job)] {
                    // If the owner has been destroyed meanwhile, the queued job is dropped without
                    // running.
                    if (owner) owner->runJob(token, job);
                },
                Qt::QueuedConnection);
        };
        auto server = std::make_unique<NetworkServer>(std::move(config));
        try {
            server->listen(port_);
        } catch (const ServerBindError& e) {
            if (!e.addressInUse()) throw ServerStartError(e.what());
            if (port_ >= 65535) throw ServerStartError("Aucun port libre: le port 65535 est occupé, pas de port suivant");
            log(QStringLiteral("Port %1 occupé, essai du port %2").arg(port_).arg(port_ + 1));
            // With 8080 and 8081 taken, two more turns end on 8082. port_ keeps that value, so a
            // later start() begins there, while requestedPort_ still says 8080.
            ++port_;
            continue;
        }
        port_ = server->port();
        // Installed before run(), so that the first request already finds the hooks.
        server->setRouteHooks(routeHooks_);
        QPointer<CuevaneServer> self(this);
        NetworkServer* raw = server.get();
        // The end is queued to the application's thread because retire() joins the network thread,
        // which cannot join itself. The raw pointer serves only to recognise the server.
        server->run([self, raw] {
            QMetaObject::invokeMethod(
                qApp ? static_cast<QObject*>(qApp) : nullptr,
                [self, raw] {
                    if (self) self->retire(raw);
                },
                Qt::QueuedConnection);
        });
        running_ = std::move(server);
        ++generation_;
        log(QStringLiteral("Serveur démarré sur http://0.0.0.0:%1").arg(port_));
        log(QStringLiteral("Viewer disponible sur http://localhost:%1/viewer").arg(port_));
        emit started(port_);
        return;
    }
}

void CuevaneServer::stop() {
    if (running_) {
        running_->stop();
        // Moved, not destroyed: the object must outlive its thread. The move leaves running_ null,
        // so start() may be called again while the old server winds down.
        stopping_.push_back(std::move(running_));
    }
    log(QStringLiteral("Serveur arrêté"));
}

void CuevaneServer::retire(NetworkServer* server) {
    auto it = std::find_if(stopping_.begin(), stopping_.end(), [server](const auto& s) { return s.get() == server; });
    // The pointer is only compared up to here, so a server that is not in the list is never
    // touched.
    if (it == stopping_.end()) return;
    (*it)->join();  // the thread has already ended
    stopping_.erase(it);
    // If a new server was started in the meantime, the signal waits until that one has been
    // stopped and retired too.
    if (stopping_.empty() && !running_) emit networkFinished();
}

QString CuevaneServer::getLocalIpAddress() { return pickLocalIpAddress(listSystemInterfaces()); }

QString CuevaneServer::pickLocalIpAddress(const QList<InterfaceAddresses>& interfaces) {
    for (const auto& iface : interfaces)
        for (const auto& a : iface.addresses)
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    return QStringLiteral("localhost");
}

QString CuevaneServer::viewerUrl() const { return QStringLiteral("http://%1:%2/viewer").arg(getLocalIpAddress()).arg(port_); }

void CuevaneServer::setRouteHook(const std::string& prefix, RouteHook hook) {
    // Erasing first keeps one entry per prefix; an empty hook therefore simply removes the old
    // one.
    std::erase_if(routeHooks_, [&prefix](const RouteHookEntry& e) { return e.prefix == prefix; });
    if (hook) routeHooks_.push_back({prefix, std::move(hook)});
    if (running_) running_->setRouteHooks(routeHooks_);
}

void CuevaneServer::runJob(uint64_t token, const std::function<void(HookReply)>& job) {
    // The network thread that asked may have been stopped since: only a running server gets the answer.
    if (!running_) return;
    // Shared with the reply callback, which may be called long after this function has returned.
    // inside tells the two cases apart: a reply given during the job is kept for the common
    // hand-over below, a later one goes straight to the server.
    struct Answer {
        bool inside = true;
        std::optional<HttpResponse> response;
    };
    auto answer = std::make_shared<Answer>();
    QPointer<CuevaneServer> self(this);
    const uint64_t generation = generation_;
    // From here until it is cleared, updateState() and notifyStateChange() only record what they
    // are given.
    holding_ = true;
    job([self, generation, token, answer](HttpResponse response) {
        if (answer->inside) {
            answer->response = std::move(response);
            return;
        }
        // Later: only to the very server that asked (a restarted one numbers its requests anew).
        if (self && self->running_ && self->generation_ == generation) self->running_->answerJob(token, std::move(response));
    });
    answer->inside = false;
    holding_ = false;
    // One hand-over to the network thread (one wake-up, not three): the command's state (an answer made of it
    // is then encoded once with the viewers' message), the answer, then the push of that state, whole: it
    // carries every change the command made.
    const RoomStatePtr state = std::exchange(held_, nullptr);
    const bool push = std::exchange(heldPush_, false);
    // A job that calls updateState(A) and then notifyStateChange(B) hands over B once, with a
    // push. If it changed nothing and will answer later, there is nothing to send yet.
    if (state || answer->response) running_->finishJob(token, state, state && push, std::move(answer->response));
}

void CuevaneServer::updateState(const RoomStatePtr& state) {
    if (holding_) {
        // A later snapshot replaces an earlier one. heldPush_ is left as it is, so a push asked
        // for before still happens, with the newer state.
        held_ = state;
        return;
    }
    if (running_) running_->setState(state);
}

void CuevaneServer::notifyStateChange(const RoomStatePtr& state) {
    if (holding_) {
        held_ = state;
        heldPush_ = true;
        return;
    }
    if (running_) running_->broadcast(state);
}

size_t CuevaneServer::clientCount() const { return running_ ? running_->clientCount() : 0; }

int64_t CuevaneServer::lastBroadcastDurationUs() const { return running_ ? running_->lastBroadcastDurationUs() : 0; }

}  // namespace cuevane
