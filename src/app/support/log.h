#pragma once

#include <QString>
#include <QStringList>

namespace cuevane {

// One plain UTF-8 line on standard output, flushed at once. Safe from any thread.
void log(const QString& line);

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
