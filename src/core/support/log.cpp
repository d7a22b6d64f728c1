/*
 * Sends log lines to two independent places: standard output, through a queue and a background
 * writer, and the active LogCapture, directly in the calling thread. The queue and its counters
 * are guarded by the writer's own mutex, the captures by a separate one. flushLog blocks until the
 * writer has emptied the queue and finished its batch. logSafe makes outside text fit for a single
 * log line.
 */
#include "core/support/log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace cuevane {
namespace {

constexpr size_t kQueueLimitBytes = size_t{4} * 1024 * 1024;
constexpr auto kBatchDelay = std::chrono::milliseconds(10);

// Lines go into a bounded queue that one writer thread drains to standard output, so that no caller (the
// network thread above all) waits on the terminal or a pipe. One queue keeps every thread's lines in order.
class LogWriter {
public:
    static LogWriter& instance() {
        // Never destroyed: threads may still log while static objects are torn down at exit.
        static LogWriter* writer = [] {
            auto* w = new LogWriter;
            (void)std::atexit([] { LogWriter::instance().flush(); });
            return w;
        }();
        return *writer;
    }

    void push(QByteArray line) {
        std::lock_guard lock(mutex_);
        // Beyond the limit the new line is dropped and counted rather than making the caller wait;
        // the writer later prints the count.
        if (queuedBytes_ + static_cast<size_t>(line.size()) > kQueueLimitBytes) {
            ++dropped_;
            return;
        }
        queuedBytes_ += static_cast<size_t>(line.size());
        queue_.push_back(std::move(line));
        // Only the step from empty to non-empty needs a wake-up: with lines already queued, the
        // writer has been notified or will see them before it waits again.
        if (queue_.size() == 1) wake_.notify_one();
    }

    void flush() {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough, since the writer may have taken the lines without having
        // written them yet; writing_ covers that gap.
        drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
    }

private:
    LogWriter() : thread_([this] { run(); }) { thread_.detach(); }

    void run() {
        std::deque<QByteArray> batch;
        for (;;) {
            size_t dropped;
            {
                std::unique_lock lock(mutex_);
                // Cleared only after the previous batch went through fflush, so a waiting flush()
                // cannot return before its lines are out.
                writing_ = false;
                drained_.notify_all();
                wake_.wait(lock, [this] { return !queue_.empty() || dropped_ > 0; });
                // Let a burst gather: one wake-up and one write per batch, not per line, so that the
                // threads that log (the network thread above all) are not slowed by the writer.
                lock.unlock();
                std::this_thread::sleep_for(kBatchDelay);
                lock.lock();
                // The swap takes the whole queue in constant time and leaves the cleared deque in
                // its place, so the slow output below runs without the lock.
                batch.swap(queue_);
                queuedBytes_ = 0;
                dropped = dropped_;
                dropped_ = 0;
                writing_ = true;
            }
            for (const QByteArray& line : batch) (void)std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
            if (dropped > 0) (void)std::fprintf(stdout, "Journal saturé: %zu lignes perdues\n", dropped);
            (void)std::fflush(stdout);
            batch.clear();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<QByteArray> queue_;
    size_t queuedBytes_ = 0;
    size_t dropped_ = 0;
    bool writing_ = false;
    // Declared last on purpose: members are initialised in declaration order, and run() uses all
    // the others as soon as the thread starts.
    std::thread thread_;
};

std::mutex& captureMutex() {
    static std::mutex m;
    return m;
}
// Innermost live capture, guarded by captureMutex(); outer ones are reached through previous_.
LogCapture* activeCapture = nullptr;
std::atomic<bool> toStdout{true};

}  // namespace

void log(const QString& line) {
    // The switch concerns standard output only; captures still receive the line when it is off.
    if (toStdout.load(std::memory_order_relaxed)) LogWriter::instance().push(line.toUtf8() + '\n');
    std::lock_guard lock(captureMutex());
    if (activeCapture) activeCapture->append(line);
}

void flushLog() { LogWriter::instance().flush(); }

void setLogToStdout(bool enabled) { toStdout.store(enabled); }

// maxChars counts decoded UTF-16 units before escaping, so the result can be longer. With a limit
// of 2, a line feed between a and b gives a\n… with the line feed written as two characters.
QString logSafe(std::string_view text, int maxChars) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString out;
    out.reserve(std::min<qsizetype>(decoded.size(), maxChars) + 8);
    int shown = 0;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (shown >= maxChars) {
            out += QStringLiteral("…");
            break;
        }
        const QChar c = decoded[i];
        const char16_t u = c.unicode();
        // Line breaks and control characters are spelled out so that the text cannot start a new
        // log line or send terminal sequences: ESC (0x1b) becomes \x1b.
        if (u == '\n') out += QStringLiteral("\\n");
        else if (u == '\r') out += QStringLiteral("\\r");
        else if (u == '\t') out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
        else out += c;
        ++shown;
    }
    return out;
}

LogCapture::LogCapture() {
    std::lock_guard lock(captureMutex());
    previous_ = activeCapture;
    activeCapture = this;
}

// Restoring previous_ is right only if captures end in the reverse order of their creation, as
// nested scopes do.
LogCapture::~LogCapture() {
    std::lock_guard lock(captureMutex());
    activeCapture = previous_;
}

// Runs with captureMutex() already held by log(). Locking here would deadlock, as the mutex is not
// recursive. Outer captures get the line too.
void LogCapture::append(const QString& line) {
    lines_.append(line);
    if (previous_) previous_->append(line);
}

// Returns a copy made under the lock, so the caller can go through it while other threads keep
// logging.
QStringList LogCapture::lines() const {
    std::lock_guard lock(captureMutex());
    return lines_;
}

int LogCapture::count(const QString& line) const {
    std::lock_guard lock(captureMutex());
    return static_cast<int>(lines_.count(line));
}

int LogCapture::countStartingWith(const QString& prefix) const {
    std::lock_guard lock(captureMutex());
    int n = 0;
    for (const auto& l : lines_)
        if (l.startsWith(prefix)) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(captureMutex());
    lines_.clear();
}

}  // namespace cuevane
