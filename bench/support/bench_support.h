#pragma once

// What the benchmarks share: their results on the original standard output while the log (still written,
// so that its cost counts) goes to /dev/null, a monotonic clock comparable across processes, and another
// process's CPU time and memory read from /proc, and the pauses the machine itself takes.
#include <unistd.h>
#include <QFile>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace cuevane::bench {

// Call once, first: gives the stream for the results. The log goes to /dev/null, or to the file BENCH_LOG
// names (to see why a viewer went).
inline FILE* resultsOutput() {
    const int results = dup(STDOUT_FILENO);
    const char* logFile = std::getenv("BENCH_LOG");
    if (!std::freopen(logFile && *logFile ? logFile : "/dev/null", "w", stdout)) return nullptr;
    return fdopen(results, "w");
}

inline long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// User + system CPU of another process (clock-tick resolution).
inline double processCpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which ends at the last ')': utime is field 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

inline long processRssKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// A virtual machine's core can stop for milliseconds while its host runs something else; no program on it
// does better in those moments. One busy thread per core watches its own clock for this long and gives the
// gaps longer than 2 ms per second, and the longest, so that a p99 can be read against them.
struct MachinePauses {
    double perSecond = 0;
    double longestMs = 0;
};
inline MachinePauses machinePauses(int seconds) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<long long> gaps(cores, 0), longest(cores, 0);
    std::vector<std::thread> watchers;
    for (unsigned c = 0; c < cores; ++c)
        watchers.emplace_back([&, c] {
            const long long end = nowNs() + seconds * 1000000000LL;
            for (long long last = nowNs(), now = last; now < end; last = now) {
                now = nowNs();
                if (now - last > 2000000) ++gaps[c];
                longest[c] = std::max(longest[c], now - last);
            }
        });
    for (auto& w : watchers) w.join();
    MachinePauses out;
    for (unsigned c = 0; c < cores; ++c) {
        out.perSecond += double(gaps[c]) / seconds;
        out.longestMs = std::max(out.longestMs, double(longest[c]) / 1e6);
    }
    return out;
}

}  // namespace cuevane::bench
