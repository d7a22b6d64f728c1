/*
 * Runs write jobs on a thread of its own, spacing out those of the same kind. write() leaves a job
 * in pending_, run() takes one that is due, executes it with the mutex released, and queues the
 * outcome back to the object's thread as written or failed. mutex_ guards the state both sides
 * share; wake_ rouses the worker, idle_ those waiting in flush().
 */
#include "show/storage/background_writer.h"

#include <QMetaObject>
#include <QPointer>

namespace cuevane {

BackgroundWriter::BackgroundWriter(int spacingMs, QObject* parent)
    : QObject(parent), spacingMs_(spacingMs), thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();  // what was asked is written first: nothing of the show is lost at the end
}

void BackgroundWriter::write(const QString& kind, std::function<void()> write) {
    {
        std::lock_guard lock(mutex_);
        // A newer job replaces the one still waiting under its kind. With 250 ms spacing, three
        // calls within 100 ms of a finished write lead to one more write, the third.
        pending_[kind] = std::move(write);
    }
    wake_.notify_all();
}

// Blocks the caller until nothing is pending or running. Called from inside a job it would never
// return, as busy_ stays true until that job ends.
void BackgroundWriter::flush() {
    std::unique_lock lock(mutex_);
    // The spacing does not hold a flush back.
    lastWrite_.clear();
    wake_.notify_all();
    idle_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

void BackgroundWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (pending_.empty()) {
            busy_ = false;
            idle_.notify_all();
            if (stopping_) return;
            wake_.wait(lock);
            continue;
        }
        // The kind whose spacing has passed first.
        const auto now = std::chrono::steady_clock::now();
        auto due = pending_.end();
        auto soonest = std::chrono::steady_clock::time_point::max();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            const auto last = lastWrite_.find(it->first);
            const auto at = last == lastWrite_.end() || stopping_ ? now : last->second + std::chrono::milliseconds(spacingMs_);
            if (at <= now) {
                due = it;
                break;
            }
            soonest = std::min(soonest, at);
        }
        if (due == pending_.end()) {
            busy_ = false;
            wake_.wait_until(lock, soonest);
            continue;
        }
        busy_ = true;
        const QString kind = due->first;
        std::function<void()> job = std::move(due->second);
        // Removed before the lock is released, so a write() of this kind during the job makes a
        // fresh entry.
        pending_.erase(due);
        lock.unlock();
        QString error;
        try {
            job();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QPointer<BackgroundWriter> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, kind, error] {
                if (!self) return;
                if (error.isEmpty()) emit self->written(kind);
                else emit self->failed(error);
            },
            Qt::QueuedConnection);
        lock.lock();
        // Taken after the job, failed or not: the spacing runs from its end.
        lastWrite_[kind] = std::chrono::steady_clock::now();
    }
}

}  // namespace cuevane
