#pragma once

// A process in a network namespace of its own, joined to this one by a veth pair: cvh (10.77.0.1) here,
// cvn (10.77.0.2) there. With a shaping (a `tc` queueing discipline, such as a token bucket), both ends
// send through it, as over a busy hall's Wi-Fi. Needs root; run the bench inside
// tests/support/in_private_network.sh so that the pair never joins the machine's own network.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <filesystem>

namespace cuevane::bench {

inline constexpr const char* kLinkHereAddress = "10.77.0.1";

inline bool runCommand(const QStringList& command) {
    QProcess p;
    p.start(command.first(), command.mid(1));
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Starts the program behind the link; it runs once both ends are up. False (with a reason on stderr) when
// the pair could not be made.
inline bool startBehindLink(QProcess& process, const QString& program, const QStringList& arguments,
                            const QString& shaping = {}) {
    const QString shapeThere = shaping.isEmpty() ? QString() : QStringLiteral("tc qdisc add dev cvn root %1 && ").arg(shaping);
    process.start(QStringLiteral("unshare"),
                  QStringList{"-n", "sh", "-c",
                              "n=0; while ! ip link show cvn >/dev/null 2>&1; do n=$((n+1)); [ $n -lt 500 ] || exit 3; "
                              "sleep 0.02; done; ip link set lo up && "
                              "ip addr add 10.77.0.2/24 dev cvn && " +
                                  shapeThere +
                                  "ip link set cvn up && "
                                  "while ! ip link show cvn | grep -q LOWER_UP; do sleep 0.02; done && "
                                  "exec \"$0\" \"$@\"",
                              program} +
                      arguments);
    if (!process.waitForStarted(5000)) return false;
    const QString pid = QString::number(process.processId());
    // Its end of the pair must go into its new namespace, which exists only once unshare has made it.
    const auto own = std::filesystem::read_symlink("/proc/self/ns/net");
    std::error_code ec;
    for (int i = 0; i < 2500 && std::filesystem::read_symlink("/proc/" + pid.toStdString() + "/ns/net", ec) == own && !ec; ++i)
        QThread::msleep(2);
    const bool made = runCommand({"ip", "link", "add", "cvh", "type", "veth", "peer", "name", "cvn", "netns", pid}) &&
                      runCommand({"ip", "addr", "add", "10.77.0.1/24", "dev", "cvh"}) &&
                      (shaping.isEmpty() || runCommand(QStringList{"tc", "qdisc", "add", "dev", "cvh", "root"} +
                                                       shaping.split(' ', Qt::SkipEmptyParts))) &&
                      runCommand({"ip", "link", "set", "cvh", "up"});
    if (!made) std::fprintf(stderr, "the veth pair could not be made (root, and a private network, are needed)\n");
    return made;
}

// Once the process has ended: the pair goes now (its namespace may take seconds to be torn down), so that
// the next one can be made.
inline void removeLink() {
    runCommand({"ip", "link", "del", "cvh"});
    for (int i = 0; i < 250 && runCommand({"ip", "link", "show", "cvh"}); ++i) QThread::msleep(20);
}

}  // namespace cuevane::bench
