#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace cuevane {

// Writes off the GUI thread, newest first: a write asked for while one of the same kind waits replaces it
// (only the last rundown matters), and two writes of a kind are at least `spacingMs` apart, so that a burst
// of changes costs the disk a few writes and the console none. One thread, one write at a time, in order of
// kinds asked. A failed write is reported through failed(), on the owner's thread.
class BackgroundWriter : public QObject {
    Q_OBJECT
public:
    explicit BackgroundWriter(int spacingMs, QObject* parent = nullptr);
    // Waits for what is asked to be written.
    ~BackgroundWriter() override;

    // `write` throws with the reason when it fails.
    void write(const QString& kind, std::function<void()> write);
    // Returns once everything asked before has been written (a takeover, the end).
    void flush();

signals:
    void failed(const QString& message);
    // One write of `kind` done.
    void written(const QString& kind);

private:
    void run();

    const int spacingMs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<QString, std::function<void()>> pending_;
    std::map<QString, std::chrono::steady_clock::time_point> lastWrite_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace cuevane
