#pragma once

#include "net_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace cuevane::test {

// A real Mosquitto on a free loopback port, with its own configuration; killed with the test.
class MosquittoBroker {
public:
    // Started as root, Mosquitto would drop to its own user and could not read the test's files.
    // bind: the address it listens on (a benchmark's other network namespace reaches it on another one).
    explicit MosquittoBroker(const QByteArray& extraConfig = {}, const QByteArray& bind = "127.0.0.1") : port_(freePort()) {
        QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
        if (conf.open(QIODevice::WriteOnly))
            conf.write("listener " + QByteArray::number(port_) + " " + bind + "\npersistence false\nuser root\n" +
                       (extraConfig.contains("password_file") ? QByteArray() : QByteArray("allow_anonymous true\n")) +
                       extraConfig);
    }
    ~MosquittoBroker() { kill(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    int port() const { return port_; }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Started and accepting connections.
    bool start() {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
        if (!process_.waitForStarted(5000)) return false;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port_));
            if (probe.waitForConnected(200)) return true;
            QTest::qWait(50);
        }
        return false;
    }
    // As a crash: no goodbye to anyone.
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

    // The retained message of a topic as a real client reads it; none when there is none.
    std::optional<QByteArray> retained(const QString& topic) const {
        QProcess sub;
        sub.start(QStringLiteral("mosquitto_sub"),
                  {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port_),
                   QStringLiteral("-t"), topic, QStringLiteral("-C"), QStringLiteral("1"), QStringLiteral("-W"),
                   QStringLiteral("2"), QStringLiteral("--retained-only")});
        if (!sub.waitForFinished(5000) || sub.exitCode() != 0) return std::nullopt;
        QByteArray out = sub.readAllStandardOutput();
        if (out.endsWith('\n')) out.chop(1);
        return out;
    }
    // The next message of a topic, as a real client receives it; none within the time.
    std::optional<QByteArray> next(const QString& topic, int seconds = 5) const {
        QProcess sub;
        sub.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                                    QString::number(port_), QStringLiteral("-t"), topic, QStringLiteral("-C"),
                                                    QStringLiteral("1"), QStringLiteral("-W"), QString::number(seconds)});
        // The event loop goes on meanwhile: the publisher may be in this very process.
        QDeadlineTimer deadline((seconds + 5) * 1000);
        while (sub.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            sub.waitForFinished(20);
        }
        if (sub.state() != QProcess::NotRunning || sub.exitCode() != 0) return std::nullopt;
        return sub.readAllStandardOutput().trimmed();
    }
    // Published by a real client, from a file (any size) or a text.
    // properties: MQTT 5 user properties, as another post sends them ("writer", "term").
    bool publishFile(const QString& topic, const QString& file, bool retain = true,
                     const QList<std::pair<QString, QString>>& properties = {}) const {
        QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("-p"), QString::number(port_),
                         QStringLiteral("-t"), topic,
                         QStringLiteral("-f"), file,
                         QStringLiteral("-V"), QStringLiteral("mqttv5")};
        for (const auto& [name, value] : properties)
            args << QStringLiteral("-D") << QStringLiteral("PUBLISH") << QStringLiteral("user-property") << name << value;
        if (retain) args << QStringLiteral("-r");
        QProcess pub;
        pub.start(QStringLiteral("mosquitto_pub"), args);
        return pub.waitForFinished(20000) && pub.exitCode() == 0;
    }
    bool publish(const QString& topic, const QByteArray& payload, bool retain = true,
                 const QList<std::pair<QString, QString>>& properties = {}) const {
        const QString file = dir_.filePath(QStringLiteral("payload"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(payload) != payload.size()) return false;
        f.close();
        return publishFile(topic, file, retain, properties);
    }

private:
    QTemporaryDir dir_;
    int port_;
    QProcess process_;
};

}  // namespace cuevane::test
