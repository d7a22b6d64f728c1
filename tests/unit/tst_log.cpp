// The log writer: every line reaches standard output, whole and in order, without anyone asking it to.
#include "core/support/log.h"
#include "core/support/redaction.h"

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

    // What the log may show of a URL: the server's own requests lose their key, the text of events out every
    // value that looks like a secret and a URL's password.
    void redactedTargets_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no query") << "/api/control/start"
                                  << "/api/control/start";
        QTest::newRow("key") << "/x?key=s3cret"
                             << "/x?key=…";
        QTest::newRow("after another") << "/x?monkey=1&key=s3cret&ms=5"
                                       << "/x?monkey=1&key=…&ms=5";
        QTest::newRow("every key") << "/x?key=bad&key=s3cret"
                                   << "/x?key=…&key=…";
        QTest::newRow("upper case") << "/x?KEY=s3cret"
                                    << "/x?KEY=…";
        QTest::newRow("encoded k") << "/x?%6Bey=s3cret"
                                   << "/x?%6Bey=…";
        QTest::newRow("encoded e") << "/x?k%65y=s3cret"
                                   << "/x?k%65y=…";
        QTest::newRow("key= in a value") << "/x?text=key=x&key=s3cret"
                                         << "/x?text=key=x&key=…";
        QTest::newRow("other names kept") << "/x?keys=1&mykey=2&key_=3"
                                          << "/x?keys=1&mykey=2&key_=3";
        QTest::newRow("empty key") << "/x?key="
                                   << "/x?key=…";
    }
    void redactedTargets() {
        QFETCH(QString, target);
        QTEST(QString::fromStdString(redactedTarget(target.toStdString())), "logged");
    }

    void redactedText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("nothing to hide") << "HTTP 200 from http://10.0.0.5/go?x=1"
                                         << "HTTP 200 from http://10.0.0.5/go?x=1";
        QTest::newRow("a redirection's key")
            << "redirection vers https://regie.local/api?key=s3cret&ms=5 : mettez cette adresse dans la règle"
            << "redirection vers https://regie.local/api?key=…&ms=5 : mettez cette adresse dans la règle";
        QTest::newRow("names that look secret") << "http://h/x?access_token=a&API_KEY=b&password=c&Sig%6Eature=d&id=7"
                                                << "http://h/x?access_token=…&API_KEY=…&password=…&Sig%6Eature=…&id=7";
        QTest::newRow("in quotes, twice") << "« http://h/?token=abc » puis « http://h/?token=def »"
                                          << "« http://h/?token=… » puis « http://h/?token=… »";
        QTest::newRow("a URL's password") << "Error transferring http://admin:hunter2@10.0.0.9/go - server replied"
                                          << "Error transferring http://admin:…@10.0.0.9/go - server replied";
        QTest::newRow("a user without password") << "http://admin@10.0.0.9/go"
                                                 << "http://admin@10.0.0.9/go";
        QTest::newRow("empty value") << "http://h/?key=&x=1"
                                     << "http://h/?key=&x=1";
        QTest::newRow("a rule's JSON message") << R"(règle 3 : url too long "http://h/?secret=zz")"
                                               << R"(règle 3 : url too long "http://h/?secret=…")";
    }
    void redactedText() {
        QFETCH(QString, text);
        QTEST(redactedSecrets(text), "logged");
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
