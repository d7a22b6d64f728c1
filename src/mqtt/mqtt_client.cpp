/*
 * Runs one MQTT connection on a detached thread. Callers leave payloads, probes and the state of
 * the gate in Shared under its mutex, then write to an eventfd; on the thread, run() makes a
 * mosquitto object per attempt, session() connects and polls the socket together with the eventfd,
 * and sendWaiting() hands the waiting items to the library. Statuses go back as queued calls on
 * the owner's thread, while messages are handled on the client thread under handlerMutex.
 * Subscriptions must be complete before start(), because the filters are read without a lock.
 */
#include "mqtt/mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <QPointer>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cuevane {

namespace {
using SteadyClock = std::chrono::steady_clock;
// A show's link: back within a few seconds of the network coming back, never half a minute later.
constexpr int kMaxBackoffSeconds = 5;
// How long a connection attempt may wait for the broker's machine to answer at all.
constexpr int kReachWaitMs = 3000;
// Bounds the payloads handed to the library and not acknowledged yet. Beyond it, topics stay in
// pending, where a newer payload can still replace the older one.
constexpr int kMaxInFlight = 16;
// Counted from the return of the connect call: a broker that accepts the TCP connection but never
// answers CONNECT is given up after this.
constexpr auto kConnackWait = std::chrono::seconds(10);

// The library's setup is for the whole process, so several clients share one call.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Whether the broker's port answers within the wait. libmosquitto's connect waits as long as the system
// retries (a minute and more when a cable or a Wi-Fi drops the packets): tried first here, with a bound, so
// that an attempt begun during a cut never holds the next one long after the network is back.
bool reachable(const std::string& host, int port, int waitMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return false;
    bool ok = false;
    // The wait applies to each address in turn: a name with two silent addresses takes up to 6 s
    // before the answer is no.
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            // A writable socket only says that the attempt has ended; SO_ERROR tells whether it
            // succeeded (0) or was refused.
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            ok = ::poll(&p, 1, waitMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

bool credentialsRefused(int reason) {
    // MQTT 5 reason codes, and the 3.1.1 return codes a broker may still give.
    return reason == MQTT_RC_BAD_USERNAME_OR_PASSWORD || reason == MQTT_RC_NOT_AUTHORIZED ||
           reason == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || reason == CONNACK_REFUSED_NOT_AUTHORIZED;
}
}  // namespace

// Held by both the MqttClient and its thread, so that it lasts until the later of the two lets go.
// The options and filters are settled before the thread starts; the last group of fields belongs
// to the thread and is used without a lock.
struct MqttClient::Shared {
    MqttOptions options;
    std::mutex handlerMutex;  // the handler goes with its owner, never while it runs
    MqttMessageHandler onMessage;
    std::vector<std::pair<std::string, bool>> filters;

    std::mutex mutex;
    // Guarded by mutex: what the caller asked for, and the object reports go to (null once it is gone).
    struct Pending {
        MqttPayload payload;
        bool retain;
        MqttProperties properties;
    };
    // One entry per topic, taken in the map's order and not in the order of the publish() calls:
    // of two topics that differ only in their last part, "online" leaves before "state".
    std::map<std::string, Pending> pending;
    std::vector<std::string> probes;
    bool gate = false;
    bool gateOpened = false;  // once published, an orderly end says the will itself
    bool stopping = false;
    MqttClient* owner = nullptr;
    int wakeFd = -1;
    bool finished = false;
    std::condition_variable finishedCv;

    // The client thread's own.
    mosquitto* mosq = nullptr;
    // Set by the broker's CONNACK, not by the TCP connection; nothing waiting is sent before it.
    bool sessionUp = false;
    int refusal = 0;  // the broker's reason, once it refused
    // Publishes the library holds without an acknowledgement, probes included.
    int inFlight = 0;
    std::vector<int> probeMids;

    // Runs when the last holder lets go, so the thread cannot be left polling a closed descriptor.
    ~Shared() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Ends a poll() in progress on the client thread. An eventfd is a counter: several wakes
    // before a read add up, and a single drainWake() clears them.
    void wake() {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    }

    // The lock is held from the null test to the queueing, because the destructor clears owner
    // under the same mutex. The QPointer covers a report still queued when the object goes.
    void post(MqttStatus status, int retryIn, const QString& detail) {
        std::lock_guard lock(mutex);
        if (!owner) return;
        QMetaObject::invokeMethod(
            owner,
            [o = QPointer<MqttClient>(owner), status, retryIn, detail] {
                if (o) o->report(status, retryIn, detail);
            },
            Qt::QueuedConnection);
    }

    void postProbed() {
        std::lock_guard lock(mutex);
        if (!owner) return;
        QMetaObject::invokeMethod(
            owner,
            [o = QPointer<MqttClient>(owner)] {
                if (o) emit o->probed();
            },
            Qt::QueuedConnection);
    }

    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Waits until the deadline or a stop; false when stopping.
    bool waitUntil(SteadyClock::time_point deadline) {
        while (!isStopping()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) return true;
            pollfd fd{wakeFd, POLLIN, 0};
            // Waits in slices of at most 1 s, which keeps the cast to int in range even for
            // time_point::max(). A wake that is not a stop is drained and the loop goes on with
            // the time left.
            if (::poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000))) > 0) drainWake();
        }
        return false;
    }

    // Sets the counter back to zero, or the next poll() would return at once. The descriptor is
    // non-blocking, so a read with nothing there does not hang.
    void drainWake() {
        uint64_t value;
        [[maybe_unused]] const auto n = ::read(wakeFd, &value, sizeof value);
    }

    void setUp() {
        // No client identifier and a clean start: the broker keeps no subscription from one
        // session to the next, so onConnect() subscribes again each time. The last argument comes
        // back to the callbacks as self.
        mosq = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
        if (!options.user.isEmpty()) {
            // An empty password is passed as null, which means none, rather than as a password of
            // zero length.
            const QByteArray user = options.user.toUtf8(), password = options.password.toUtf8();
            mosquitto_username_pw_set(mosq, user.constData(), options.password.isEmpty() ? nullptr : password.constData());
        }
        if (!options.willTopic.empty()) {
            // Sealed now: a new session makes a new object, so each will carries the time its session began.
            mosquitto_property* props = properties(options.willTopic, options.willPayload, {});
            mosquitto_will_set_v5(mosq, options.willTopic.c_str(), static_cast<int>(options.willPayload.size()),
                                  options.willPayload.data(), 1, true, props);  // takes the properties
        }
        // The callbacks run inside the library calls made by session(), on the client thread,
        // which is why they touch sessionUp, refusal and inFlight without a lock.
        mosquitto_connect_v5_callback_set(mosq, [](mosquitto*, void* self, int reason, int, const mosquitto_property*) {
            static_cast<Shared*>(self)->onConnect(reason);
        });
        mosquitto_publish_v5_callback_set(mosq, [](mosquitto*, void* self, int mid, int, const mosquitto_property*) {
            static_cast<Shared*>(self)->onPublished(mid);
        });
        mosquitto_message_v5_callback_set(mosq, [](mosquitto*, void* self, const mosquitto_message* m,
                                                   const mosquitto_property* props) {
            auto* s = static_cast<Shared*>(self);
            // Held for the whole handler: the destructor clears onMessage under this mutex, so it
            // waits for a call in progress, and messages that come later find no handler.
            std::lock_guard lock(s->handlerMutex);
            if (!s->onMessage || !m->topic) return;
            MqttProperties properties;
            bool first = true;
            // The first turn may match the head of the list; the following ones skip the property
            // just read, or it would be found again without end. Pairs past the sixteenth are
            // still read and freed, but not kept.
            for (const mosquitto_property* p = props;; first = false) {
                char* name = nullptr;
                char* value = nullptr;
                p = mosquitto_property_read_string_pair(p, MQTT_PROP_USER_PROPERTY, &name, &value, !first);
                if (!p) break;
                if (name && value && properties.size() < 16) properties.emplace_back(name, value);
                std::free(name);
                std::free(value);
            }
            // The payload is a view into the library's message, good for the length of this call;
            // a handler that needs the bytes later must copy them.
            s->onMessage(m->topic,
                         std::string_view(static_cast<const char*>(m->payload), static_cast<size_t>(std::max(0, m->payloadlen))),
                         m->retain, properties);
        });
    }

    // Whether TLS could be set up; says why not otherwise.
    bool setUpTls(QString& why) {
        if (!options.tls) return true;
        const QByteArray ca = options.caFile.toLocal8Bit();
        int rc = MOSQ_ERR_SUCCESS;
        // Without an authority file, the library is told to use the system's certificates and is
        // given their usual directory as well.
        if (ca.isEmpty()) rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_set(mosq, ca.isEmpty() ? nullptr : ca.constData(), ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                                   nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS) return true;
        why = QStringLiteral("fichier d'autorité illisible");
        return false;
    }

    // The message's own properties, then its seal's.
    mosquitto_property* properties(const std::string& topic, const std::string& payload, const MqttProperties& own) {
        // The caller answers for the list returned: the will takes it over, while after a publish
        // it has to be freed. The seal is computed from the payload given here, so these must be
        // the very bytes that are sent.
        mosquitto_property* props = nullptr;
        for (const auto& [name, value] : own)
            mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, name.c_str(), value.c_str());
        if (options.seal)
            for (const auto& [name, value] : options.seal(topic, payload))
                mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, name.c_str(), value.c_str());
        return props;
    }

    void onConnect(int reason) {
        if (reason != 0) {
            // Only noted here; session() sees it once the library call returns, and ends the
            // connection.
            refusal = reason;
            return;
        }
        sessionUp = true;
        // Both outlive a session. Sixteen messages left without an acknowledgement by the last one
        // would otherwise block sendWaiting() for good, and an old probe's number could match a
        // message of the new connection.
        inFlight = 0;
        probeMids.clear();
        // The subscriptions go out before the connected report is queued, so a probe made in
        // answer to that report follows them on the connection.
        for (const auto& [filter, noLocal] : filters)
            mosquitto_subscribe_v5(mosq, nullptr, filter.c_str(), 1, noLocal ? MQTT_SUB_OPT_NO_LOCAL : 0, nullptr);
        post(MqttStatus::connected, 0, QString());
    }

    void onPublished(int mid) {
        // At QoS 1 this comes with the broker's acknowledgement, which frees a place for the next
        // waiting topic. Numbers are kept for probes alone; for payloads the count is enough.
        inFlight = std::max(0, inFlight - 1);
        const auto it = std::find(probeMids.begin(), probeMids.end(), mid);
        if (it != probeMids.end()) {
            probeMids.erase(it);
            postProbed();
        }
    }

    // Takes what fits while holding the lock, then makes and sends the payloads without it: making
    // one may encode a whole state or read a file, and a caller of publish() must not wait for
    // that.
    void sendWaiting() {
        if (!sessionUp) return;
        std::vector<std::string> probesNow;
        std::vector<std::pair<std::string, Pending>> toSend;
        {
            std::lock_guard lock(mutex);
            probesNow.swap(probes);
            // With 14 in flight and five topics waiting, two are taken and three stay. Probes pass
            // both the gate and this bound.
            while (gate && inFlight + static_cast<int>(toSend.size()) < kMaxInFlight && !pending.empty()) {
                auto node = pending.extract(pending.begin());
                toSend.emplace_back(std::move(node.key()), std::move(node.mapped()));
            }
        }
        for (const std::string& topic : probesNow) {
            int mid = 0;
            if (mosquitto_publish_v5(mosq, &mid, topic.c_str(), 0, nullptr, 1, false, nullptr) == MOSQ_ERR_SUCCESS) {
                ++inFlight;
                // Noted before the next read from the socket, so the acknowledgement finds its
                // number here.
                probeMids.push_back(mid);
            }
        }
        for (auto& [topic, item] : toSend) {
            const std::optional<std::string> payload = item.payload();
            if (!payload) continue;
            mosquitto_property* props = properties(topic, *payload, item.properties);
            const int rc = mosquitto_publish_v5(mosq, nullptr, topic.c_str(), static_cast<int>(payload->size()), payload->data(),
                                                1, item.retain, props);
            mosquitto_property_free_all(&props);
            if (rc == MOSQ_ERR_SUCCESS) {
                // What goes back on a missing connection is the function, not the bytes: the
                // payload and its seal are made again when the next session sends them. Other
                // errors drop the message.
                ++inFlight;
            } else if (rc == MOSQ_ERR_NO_CONN) {
                std::lock_guard lock(mutex);
                pending.try_emplace(topic, std::move(item));  // a newer one may have come meanwhile
            }
        }
    }

    // One connection, from connect to loss or stop. Gives the status to report after it.
    MqttStatus session(QString& detail) {
        sessionUp = false;
        refusal = 0;
        mosquitto_property* props = nullptr;
        if (options.maxIncomingPacket)
            mosquitto_property_add_int32(&props, MQTT_PROP_MAXIMUM_PACKET_SIZE, options.maxIncomingPacket);
        const QByteArray host = options.host.toUtf8();
        if (!reachable(host.toStdString(), options.port, kReachWaitMs)) {
            mosquitto_property_free_all(&props);
            detail = QStringLiteral("pas de réponse en %1 s").arg(kReachWaitMs / 1000);
            return MqttStatus::unreachable;
        }
        const int rc = mosquitto_connect_bind_v5(mosq, host.constData(), options.port, options.keepAliveSeconds, nullptr, props);
        mosquitto_property_free_all(&props);
        if (rc != MOSQ_ERR_SUCCESS) {
            detail = rc == MOSQ_ERR_ERRNO ? qt_error_string(errno) : QString::fromUtf8(mosquitto_strerror(rc));
            return rc == MOSQ_ERR_TLS ? MqttStatus::tlsFailed : MqttStatus::unreachable;
        }
        const int sock = mosquitto_socket(mosq);
        // Reads and writes must return to the loop below, where a stop and the caller's wakes are
        // noticed.
        if (sock >= 0) ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
        const auto started = SteadyClock::now();
        int lost = MOSQ_ERR_SUCCESS;
        while (!isStopping()) {
            // One poll for both descriptors, so a publish() is acted on at once. POLLOUT is asked
            // for only when the library has bytes left to write; a socket is nearly always
            // writable, and the loop would spin. The limit of 1 s lets the keep-alive and the
            // CONNACK wait be checked on a quiet link.
            pollfd fds[2] = {
                {wakeFd, POLLIN, 0},
                {mosquitto_socket(mosq), static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0}};
            // The library gives -1 once it has closed the socket; poll() ignores a negative
            // descriptor, and the loss would go unseen.
            if (fds[1].fd < 0) {
                lost = MOSQ_ERR_NO_CONN;
                break;
            }
            ::poll(fds, 2, 1000);
            if (fds[0].revents & POLLIN) drainWake();
            // A hang-up or an error also goes through the read, which gives the reason of the
            // loss.
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) lost = mosquitto_loop_read(mosq, 16);
            if (lost == MOSQ_ERR_SUCCESS && (fds[1].revents & POLLOUT)) lost = mosquitto_loop_write(mosq, 16);
            if (lost == MOSQ_ERR_SUCCESS) lost = mosquitto_loop_misc(mosq);
            if (lost != MOSQ_ERR_SUCCESS || refusal) break;
            if (!sessionUp && SteadyClock::now() - started > kConnackWait) {
                lost = MOSQ_ERR_TIMEOUT;
                break;
            }
            // Called at each turn, not just after a wake, because an acknowledgement just read may
            // have freed places for topics still waiting.
            sendWaiting();
        }
        // The status returned after a stop is not reported: run() leaves its loop before post().
        if (isStopping()) {
            farewell();
            return MqttStatus::unreachable;
        }
        // Kept before it is cleared, since the text depends on it: a session that was up reads
        // "connexion perdue", one that never got its CONNACK gives the library's own reason.
        const bool wasUp = sessionUp;
        sessionUp = false;
        mosquitto_disconnect(mosq);
        // Looked at before lost, because a broker that refuses usually closes the socket too, and
        // the refusal is the more useful of the two.
        if (refusal) {
            detail = QString::number(refusal);
            return credentialsRefused(refusal) ? MqttStatus::refusedCredentials : MqttStatus::refusedOther;
        }
        if (lost == MOSQ_ERR_TLS) return MqttStatus::tlsFailed;
        detail = wasUp ? QStringLiteral("connexion perdue") : QString::fromUtf8(mosquitto_strerror(lost));
        return MqttStatus::unreachable;
    }

    // An orderly end: the will said by ourselves, then the disconnect, within half a second.
    void farewell() {
        if (!sessionUp) return;
        bool said;
        {
            std::lock_guard lock(mutex);
            said = gateOpened;
        }
        // A normal disconnect makes the broker discard the will, so it has to be published here
        // for the others to learn of the departure. It is left out when the gate never opened or
        // after leaveSilently().
        if (said && !options.willTopic.empty()) {
            mosquitto_property* props = properties(options.willTopic, options.willPayload, {});
            mosquitto_publish_v5(mosq, nullptr, options.willTopic.c_str(), static_cast<int>(options.willPayload.size()),
                                 options.willPayload.data(), 1, true, props);
            mosquitto_property_free_all(&props);
        }
        mosquitto_disconnect(mosq);
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(500);
        // Goes on until the library has nothing left to write; the broker's acknowledgement is not
        // waited for.
        while (mosquitto_want_write(mosq) && SteadyClock::now() < deadline) {
            pollfd fd{mosquitto_socket(mosq), POLLOUT, 0};
            if (fd.fd < 0 || ::poll(&fd, 1, 100) < 0) break;
            if (mosquitto_loop_write(mosq, 16) != MOSQ_ERR_SUCCESS) break;
        }
    }

    void run() {
        int backoff = 1;
        while (!isStopping()) {
            // A new object for each session: what the last one had queued (a writer's states written before
            // it was cut off) never leaves on the next, and the will is sealed when the session begins.
            setUp();
            QString why;
            if (!setUpTls(why)) {
                post(MqttStatus::tlsFailed, 0, why);
                // The options do not change during a client's life, so there is no new attempt:
                // the thread sleeps until it is stopped.
                waitUntil(SteadyClock::time_point::max());
                break;
            }
            post(MqttStatus::connecting, 0, QString());
            QString detail;
            const auto began = SteadyClock::now();
            const MqttStatus status = session(detail);
            mosquitto_destroy(mosq);
            mosq = nullptr;
            if (isStopping()) break;
            // A session that lasted starts the backoff over.
            if (SteadyClock::now() - began > std::chrono::seconds(kMaxBackoffSeconds)) backoff = 1;
            post(status, backoff, detail);
            if (!waitUntil(SteadyClock::now() + std::chrono::seconds(backoff))) break;
            // The waits are 1, 2, 4, then 5 s (4 * 2 = 8 is cut to the limit), until an attempt
            // that lasted more than 5 s brings the next wait back to 1.
            backoff = std::min(backoff * 2, kMaxBackoffSeconds);
        }
        // Still set only when the TLS setup failed; the other ways out have destroyed it already.
        if (mosq) mosquitto_destroy(mosq);
        mosq = nullptr;
        std::lock_guard lock(mutex);
        finished = true;
        finishedCv.notify_all();
    }
};

MqttClient::MqttClient(MqttOptions options, MqttMessageHandler onMessage, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    initLibrary();
    shared_->options = std::move(options);
    shared_->onMessage = std::move(onMessage);
    shared_->owner = this;
    shared_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MqttClient::~MqttClient() {
    std::unique_lock lock(shared_->mutex);
    // Cleared together with the stop, under one lock, so that post() queues nothing more. The lock
    // is released before handlerMutex is taken: a handler in progress that called publish() would
    // need it, and each side would wait for the other.
    shared_->owner = nullptr;
    shared_->stopping = true;
    lock.unlock();
    {
        std::lock_guard handlerLock(shared_->handlerMutex);
        shared_->onMessage = nullptr;
    }
    shared_->wake();
    // A connect stuck in the system (an address that never answers) must not hold the window: the thread
    // then ends on its own, keeping what it uses alive.
    lock.lock();
    // Long enough for the half second that farewell() may take.
    shared_->finishedCv.wait_for(lock, std::chrono::seconds(1), [this] { return shared_->finished; });
}

void MqttClient::subscribe(std::string filter, bool noLocal) { shared_->filters.emplace_back(std::move(filter), noLocal); }

// To be called once: a second thread would share the fields that have no lock.
void MqttClient::start() {
    std::thread([shared = shared_] { shared->run(); }).detach();
}

void MqttClient::publish(std::string topic, MqttPayload payload, bool retain, MqttProperties properties) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending.insert_or_assign(std::move(topic), Shared::Pending{std::move(payload), retain, std::move(properties)});
    }
    shared_->wake();
}

void MqttClient::setGate(bool open) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->gate = open;
        // Stays set when the gate closes after a lost connection, so an orderly end later on still
        // says the will. Only leaveSilently() takes it back.
        shared_->gateOpened = shared_->gateOpened || open;
    }
    shared_->wake();
}

void MqttClient::probe(std::string topic) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->probes.push_back(std::move(topic));
    }
    shared_->wake();
}

// To be called just before the client is destroyed: opening the gate again afterwards would bring
// the will back.
void MqttClient::leaveSilently() {
    std::lock_guard lock(shared_->mutex);
    shared_->gateOpened = false;
    shared_->gate = false;
}

// Runs on the owner's thread through the call queued by post(), so the three fields need no lock.
// They are set before the signal because its receivers read them.
void MqttClient::report(MqttStatus status, int retryIn, const QString& detail) {
    status_ = status;
    retryIn_ = retryIn;
    detail_ = detail;
    emit statusChanged(status);
}

}  // namespace cuevane
