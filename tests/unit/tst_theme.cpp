#include "console/theme/theme.h"
#include "test_environment.h"

using namespace cuevane;

// Every text and icon colour of the console against the background it is drawn on, in both schemes.
class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void contrast_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void contrast() {
        QFETCH(bool, dark);
        const auto pairs = Theme::contrastPairs(Theme::colors(dark));
        QVERIFY(pairs.size() >= 20);
        for (const auto& pair : pairs) {
            const double ratio = Theme::contrast(pair.foreground, pair.background);
            const double needed = pair.large ? 3.0 : 4.5;
            QVERIFY2(ratio >= needed, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                                     .arg(pair.what, pair.foreground.name(), pair.background.name())
                                                     .arg(ratio, 0, 'f', 2)));
        }
    }
    void ratiosAreWcag() {
        QCOMPARE(Theme::contrast(Qt::black, Qt::white), 21.0);
        QCOMPARE(Theme::contrast(Qt::white, Qt::white), 1.0);
        // The fault found in review: white on the dark scheme's light blue.
        QVERIFY(Theme::contrast(Qt::white, Theme::colors(true).primary) < 2.0);
    }
};

CUEVANE_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
