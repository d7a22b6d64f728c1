#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace cuevane {

// One running Cuevane per data folder: two copies writing the same files would overwrite each other's
// rundown, settings and show position without a word. The lock is a file in the support folder (a copy
// killed with -9 leaves it stale; the next launch sees its process gone and takes it over); beside it a
// local socket, private to this user, lets a second launch bring the first window forward.
class InstanceLock : public QObject {
    Q_OBJECT
public:
    explicit InstanceLock(const QString& supportDirectory, QObject* parent = nullptr);
    ~InstanceLock() override;

    // Takes the folder for this process; false when another live copy holds it.
    bool acquire();
    // A second launch: asks the copy that holds the folder to come forward. False when it did not answer
    // (then the caller says "Cuevane est déjà ouvert" and leaves).
    bool askHolderToShow(int timeoutMs = 2000) const;

    // The socket's name for a folder: the same folder gives the same name, whoever asks.
    static QString socketName(const QString& supportDirectory);

signals:
    // Another launch on this folder asked for the window.
    void showRequested();

private:
    QString directory_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace cuevane
