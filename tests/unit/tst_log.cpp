// The log writer: every line reaches standard output, whole and in order, without anyone asking it to.
#include "core/support/log.h"

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <thread>

using namespace cuevane;

class TestLog : public QObject {
    Q_OBJECT

    // Standard output goes to a file for the duration of a test.
    struct Captured {
        QTemporaryDir dir;
        QString path = dir.filePath("out.txt");
        int saved = -1;
        Captured() {
            std::fflush(stdout);
            saved = dup(STDOUT_FILENO);
            const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDOUT_FILENO);
            ::close(fd);
        }
        ~Captured() {
            flushLog();
            dup2(saved, STDOUT_FILENO);
            ::close(saved);
        }
        QByteArray text() const {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
    };

private slots:
    void aLoneLineIsWrittenWithoutAFlush() {
        Captured out;
        log(QStringLiteral("Serveur démarré sur http://0.0.0.0:8080"));
        QTRY_COMPARE_WITH_TIMEOUT(out.text(), QByteArray("Serveur démarré sur http://0.0.0.0:8080\n"), 2000);
        log(QStringLiteral("une autre, plus tard"));
        QTRY_VERIFY_WITH_TIMEOUT(out.text().endsWith("une autre, plus tard\n"), 2000);
    }

    void linesOfSeveralThreadsArriveWholeAndInOrder() {
        Captured out;
        auto burst = [](char who) {
            for (int i = 0; i < 2000; ++i) log(QStringLiteral("%1 %2").arg(who).arg(i));
        };
        std::thread a(burst, 'a');
        std::thread b(burst, 'b');
        a.join();
        b.join();
        flushLog();
        int next[2] = {0, 0};
        const QList<QByteArray> lines = out.text().split('\n');
        QCOMPARE(lines.size(), 4001);  // the last is what follows the final newline
        for (const QByteArray& line : lines.first(4000)) {
            const QList<QByteArray> parts = line.split(' ');
            QCOMPARE(parts.size(), 2);
            const int who = parts[0] == "a" ? 0 : 1;
            QCOMPARE(parts[1].toInt(), next[who]++);
        }
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
