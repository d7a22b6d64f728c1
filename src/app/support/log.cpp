#include "support/log.h"

#include <cstdio>
#include <mutex>

namespace cuevane {
namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
LogCapture* activeCapture = nullptr;
bool toStdout = true;
}  // namespace

void log(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(logMutex());
    if (toStdout) {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (activeCapture) activeCapture->append(line);
}

void setLogToStdout(bool enabled) {
    std::lock_guard lock(logMutex());
    toStdout = enabled;
}

LogCapture::LogCapture() {
    std::lock_guard lock(logMutex());
    previous_ = activeCapture;
    activeCapture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(logMutex());
    activeCapture = previous_;
}

void LogCapture::append(const QString& line) {
    lines_.append(line);
    if (previous_) previous_->append(line);
}

QStringList LogCapture::lines() const {
    std::lock_guard lock(logMutex());
    return lines_;
}

int LogCapture::count(const QString& line) const {
    std::lock_guard lock(logMutex());
    return static_cast<int>(lines_.count(line));
}

int LogCapture::countStartingWith(const QString& prefix) const {
    std::lock_guard lock(logMutex());
    int n = 0;
    for (const auto& l : lines_)
        if (l.startsWith(prefix)) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(logMutex());
    lines_.clear();
}

}  // namespace cuevane
