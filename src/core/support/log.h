#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

namespace cuevane {

// One plain UTF-8 line on standard output. Safe and cheap from any thread: a writer thread drains a bounded
// queue (lines beyond it are dropped and counted); flushLog waits until everything queued is written.
void log(const QString& line);
void flushLog();

// Text that came from outside (the network, a file) made safe for one log line: control characters escaped
// ("\n", "\x1b"), invalid UTF-8 replaced, cut after maxChars characters with "…".
QString logSafe(std::string_view text, int maxChars = 200);

// Benchmarks turn the standard output copy off so that thousands of lines do not skew their figures.
void setLogToStdout(bool enabled);

// While alive, every logged line is also recorded here (tests read the log this way).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    int count(const QString& line) const;
    int countStartingWith(const QString& prefix) const;
    bool contains(const QString& line) const { return count(line) > 0; }
    void clear();

private:
    friend void log(const QString& line);
    void append(const QString& line);
    LogCapture* previous_ = nullptr;
    QStringList lines_;
};

}  // namespace cuevane
