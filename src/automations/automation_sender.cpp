#include "automations/automation_sender.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUdpSocket>
#include <utility>
#include <vector>

namespace cuevane {

namespace {
constexpr int kMaxRedirects = 5;
constexpr qint64 kMaxAnswerBytes = qint64{64} * 1024;  // read and dropped; past it the answer is not waited for
}  // namespace

class AutomationSender::Worker : public QObject {
public:
    explicit Worker(AutomationSender& owner) : owner_(owner) {}

    void send(const Outgoing& o) {
        if (const auto* osc = std::get_if<OutgoingOsc>(&o.what)) sendOsc(o.ruleId, *osc);
        else sendHttp(o.ruleId, std::get<OutgoingHttp>(o.what));
    }

private:
    struct Report {
        QString ruleId;
        bool ok;
        QString detail;
    };

    // Reports reach the owner's thread together, once this thread has nothing more at hand: twenty rules on
    // one event wake the console once, not twenty times (each wake-up can take the core from it).
    void report(const QString& ruleId, bool ok, const QString& detail) {
        reports_.push_back({ruleId, ok, detail});
        if (reports_.size() == 1) QMetaObject::invokeMethod(this, &Worker::deliver, Qt::QueuedConnection);
    }

    void deliver() {
        QMetaObject::invokeMethod(
            &owner_,
            [&owner = owner_, list = std::exchange(reports_, {})] {
                for (const Report& r : list) emit owner.finished(r.ruleId, r.ok, r.detail);
            },
            Qt::QueuedConnection);
    }

    void sendOsc(const QString& ruleId, const OutgoingOsc& osc) {
        if (!socket_) {
            socket_ = new QUdpSocket(this);
            socket_->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
        }
        QHostAddress address;
        if (address.setAddress(osc.host)) return datagram(ruleId, address, osc);
        // A name is looked up without waiting here; the answer sends the datagram.
        QHostInfo::lookupHost(osc.host, this, [this, ruleId, osc](const QHostInfo& info) {
            for (const QHostAddress& a : info.addresses())
                if (a.protocol() == QAbstractSocket::IPv4Protocol) return datagram(ruleId, a, osc);
            report(ruleId, false, QStringLiteral("hôte inconnu « %1 »").arg(osc.host));
        });
    }

    void datagram(const QString& ruleId, const QHostAddress& to, const OutgoingOsc& osc) {
        if (socket_->writeDatagram(osc.packet, to, osc.port) != osc.packet.size())
            return report(ruleId, false, QStringLiteral("envoi OSC impossible : ") + socket_->errorString());
        report(ruleId, true, QStringLiteral("OSC envoyé à %1:%2").arg(to.toString()).arg(osc.port));
    }

    void sendHttp(const QString& ruleId, const OutgoingHttp& http) {
        int& inFlight = inFlight_[ruleId];
        if (inFlight >= kMaxInFlightPerRule) {
            return report(ruleId, false,
                          QStringLiteral("%1 requêtes déjà en attente : celle-ci n'est pas envoyée").arg(kMaxInFlightPerRule));
        }
        if (http.url.scheme() == QLatin1String("http")) {
            // Plain http: Beast on its own loop. The result comes back here, where the count is kept.
            ++inFlight;
            plain_.send(http, [this, ruleId](bool ok, const QString& detail) {
                QMetaObject::invokeMethod(this, [this, ruleId, ok, detail] {
                    --inFlight_[ruleId];
                    report(ruleId, ok, detail);
                });
            });
            return;
        }
        if (!network_) {
            network_ = new QNetworkAccessManager(this);
            // Targets are on the venue's network: no proxy of the desktop's settings in between.
            network_->setProxy(QNetworkProxy::NoProxy);
        }
        QNetworkRequest request(http.url);
        request.setTransferTimeout(http.timeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(kMaxRedirects);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Cuevane"));
        if (!http.contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, http.contentType);
        QNetworkReply* reply = http.method == "GET" ? network_->get(request) : network_->post(request, http.body);
        ++inFlight;
        auto refused = std::make_shared<QString>();
        connect(reply, &QNetworkReply::redirected, reply,
                [reply, from = http.url, allow = http.allowOtherHosts, refused](const QUrl& to) {
                    if (const auto why = refusedRedirect(from, to, allow)) {
                        *refused = *why;
                        reply->abort();
                    } else {
                        emit reply->redirectAllowed();
                    }
                });
        // The answer is not kept: what arrives is dropped, and a long one is not waited for.
        auto answerBytes = std::make_shared<qint64>(0);
        connect(reply, &QNetworkReply::readyRead, reply, [reply, answerBytes] {
            *answerBytes += reply->skip(reply->bytesAvailable());
            if (*answerBytes > kMaxAnswerBytes) reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, ruleId, http, refused] {
            reply->deleteLater();
            --inFlight_[ruleId];
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (!refused->isEmpty()) return report(ruleId, false, *refused);
            if (status >= 200 && status < 300) return report(ruleId, true, QStringLiteral("HTTP %1").arg(status));
            // A redirect left as the answer: one that was not followed (another scheme, too many).
            if (status >= 300 && status < 400) {
                const QUrl to = reply->url().resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
                if (const auto why = refusedRedirect(reply->url(), to, http.allowOtherHosts)) return report(ruleId, false, *why);
            }
            if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
                return report(ruleId, false, QStringLiteral("pas de réponse en %1 ms").arg(http.timeoutMs));
            if (status) return report(ruleId, false, QStringLiteral("HTTP %1").arg(status));
            report(ruleId, false, reply->errorString());
        });
    }

    AutomationSender& owner_;
    QUdpSocket* socket_ = nullptr;
    QNetworkAccessManager* network_ = nullptr;
    QHash<QString, int> inFlight_;
    std::vector<Report> reports_;
    PlainHttpClient plain_;  // last: its loop ends first, before what its answers reach
};

AutomationSender::AutomationSender(QObject* parent) : QObject(parent), thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("automatisations"));
    worker_ = new Worker(*this);
    worker_->moveToThread(thread_.get());
    connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

AutomationSender::~AutomationSender() {
    thread_->quit();
    thread_->wait();
}

void AutomationSender::send(QList<Outgoing> outgoing) {
    if (outgoing.isEmpty()) return;
    QMetaObject::invokeMethod(
        worker_,
        [w = worker_, list = std::move(outgoing)] {
            for (const Outgoing& o : list) w->send(o);
        },
        Qt::QueuedConnection);
}

}  // namespace cuevane
