/*
 * Stands in for the file dialogs in tests: prepared answers go in beforehand, and the requests can
 * be inspected afterwards.
 */
#pragma once

#include "platform/file_dialogs.h"

#include <QList>

namespace cuevane::test {

// Answers each dialog with the next prepared path (none = cancelled) and records what was asked.
class FakeFileDialogs final : public FileDialogs {
public:
    struct Request {
        bool save = false;
        QString title;
        // Stays empty for openFile, which has no name to suggest.
        QString suggestedName;
        QStringList extensions;
    };

    // Answers are used in order, whichever dialog asks. Passing nullopt queues a cancel between
    // two paths: a, nullopt, b gives a, cancelled, b, then cancelled from there on.
    void answer(std::optional<QString> path) { answers_.append(std::move(path)); }

    std::optional<QString> saveFile(const QString& title, const QString& suggestedName, const QStringList& extensions) override {
        requests.append({true, title, suggestedName, extensions});
        return next();
    }
    std::optional<QString> openFile(const QString& title, const QStringList& extensions) override {
        requests.append({false, title, QString(), extensions});
        return next();
    }

    QList<Request> requests;

private:
    std::optional<QString> next() { return answers_.isEmpty() ? std::nullopt : answers_.takeFirst(); }
    QList<std::optional<QString>> answers_;
};

}  // namespace cuevane::test
