// Hosting a picked image: how long the copy of a 50 MB file takes (what the console would freeze for if it
// copied on the GUI thread), against how long the GUI thread is busy when the copy runs on a worker, as the
// customization panel does it. Usage: bench_hosting [MEGABYTES] (default 50).
#include "core/support/log.h"
#include "platform/qt/qt_standard_directories.h"
#include "server/file_hosting_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstdio>

using namespace cuevane;

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cuevane"));
    setLogToStdout(false);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 50;
    const QString source = home.filePath("grand.png");
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        const QByteArray block(1 << 20, 'p');
        for (int i = 0; i < megabytes; ++i) f.write(block);
    }
    QtStandardDirectories directories;
    QElapsedTimer t;
    t.start();
    FileHostingService::hostFile(directories, source);
    std::printf("copy of %d MB on the calling thread: %lld ms\n", megabytes, static_cast<long long>(t.elapsed()));

    bool done = false;
    t.restart();
    QThreadPool::globalInstance()->start([&] {
        FileHostingService::hostFile(directories, source);
        QMetaObject::invokeMethod(
            &app, [&] { done = true; }, Qt::QueuedConnection);
    });
    const qint64 handedOver = t.nsecsElapsed();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("on a worker: GUI thread busy %.3f ms to hand it over; done after %lld ms\n", handedOver / 1e6,
                static_cast<long long>(t.elapsed()));
    return 0;
}
