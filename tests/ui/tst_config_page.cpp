// The configuration page as the operator uses it: the timecode panel driving the real ingestor (inside a
// private network: it binds the fixed ports) and the viewer customization panel with the real controller,
// hosting and server; the hosted images are checked in a real Chromium.
#include "automations/automation_service.h"
#include "console/app_services.h"
#include "console/common/elided_label.h"
#include "console/common/toggle_switch.h"
#include "console/common/transient_notice.h"
#include "console/configuration/timecode_controls.h"
#include "console/configuration/viewer_customization_controls.h"
#include "console/pages/configuration_page.h"
#include "console/pages/controller_page.h"
#include "console/theme/theme.h"
#include "core/support/json.h"
#include "core/support/log.h"
#include "mosquitto_broker.h"
#include "mqtt/mqtt_link.h"
#include "remote/osc_message.h"
#include "remote/remote_control_service.h"
#include "sealed.h"
#include "server/file_hosting_service.h"
#include "server/server_provider.h"
#include "show/state/app_settings_provider.h"
#include "timecode/timecode_ingestor.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

using namespace cuevane;
using namespace cuevane::test;

namespace {

// The explicit length of 19 keeps the zero bytes; without it the array would end at the first one,
// after "Art-Net". The last five bytes are frames 10, seconds 30, minutes 45, hours 1 and type 1,
// which the panel test reads back as 01:45:30:10 at fps25. The redraw test copies the packet and
// rewrites bytes 14 and 15, so this layout must stay as it is.
const QByteArray kArtTimeCode = QByteArray("Art-Net\0\0\x97\0\x0e\0\0\x0a\x1e\x2d\x01\x01", 19);

// It is the presence of the variable that counts: set to anything, even nothing, it makes the
// tests that need the namespace skip. When it is not set the namespace is taken for granted and
// not checked.
bool privateNetwork() { return !qEnvironmentVariableIsSet("CUEVANE_NO_PRIVATE_NETWORK"); }

// Returns a pointer, so the QVERIFY family cannot be used here: those macros leave with a plain
// return. A page that does not open gives a warning after 5 seconds, and the result may then be
// null.
QWidget* openConfiguration(ConsoleFixture& f) {
    f.click(f.button(f.app->home(), "configurationButton"));
    // The page pointer is tested before isVisible() because it can still be null while the click
    // is being handled.
    if (!QTest::qWaitFor([&] { return f.app->configuration() && f.app->configuration()->isVisible(); }, 5000))
        qWarning("the configuration page did not open");
    return f.app->configuration();
}
// Waits until the app has let go of the page. Widgets found in the page before this call must not
// be used afterwards; a test that reopens it looks them all up again.
void closeConfiguration(ConsoleFixture& f) {
    f.click(f.button(f.app->configuration(), "backButton"));
    QTRY_VERIFY(!f.app->configuration());
}
// A missing label gives "<no name>" instead of a crash, so a failed comparison says which object
// name was not found.
QString labelText(QWidget* in, const QString& name) {
    auto* label = in->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}
// A widget that does not exist counts as not shown, so "!shown" accepts both a hidden widget and
// one that was never built. isVisible() also needs the parents to be visible, so the page itself
// must be on screen for a true result.
bool shown(QWidget* in, const QString& name) {
    auto* w = in->findChild<QWidget*>(name);
    return w && w->isVisible();
}
// Types into a field as a user does (focus, select all, keys), and Return when asked.
void typeInto(QWidget* in, const char* name, const QString& text, bool pressReturn = true) {
    // A QVERIFY that fails here leaves this helper and not the calling test, which goes on with
    // its next line although it is already marked as failed. The same holds for clickSwitch,
    // choose and closeConfiguration.
    auto* field = in->findChild<QLineEdit*>(name);
    QVERIFY2(field, name);
    field->setFocus();
    field->selectAll();
    // The typed keys replace the selection, so an empty text would leave the old content in place.
    // Tests that need an empty field select all and press Backspace instead.
    QTest::keyClicks(field, text);
    // Return ends the edit, which is what the panel tests check the settings after. The fields of
    // the automation dialog pass false, because there the save button submits.
    if (pressReturn) QTest::keyClick(field, Qt::Key_Return);
}
// Sends a real mouse press and release to the middle of the switch, so the change takes the same
// way as an operator's. A second call puts the switch back, which several tests use.
void clickSwitch(QWidget* in, const QString& name) {
    auto* s = in->findChild<ToggleSwitch*>(name);
    QVERIFY2(s, qPrintable(name));
    QTest::mouseClick(s, Qt::LeftButton);
}
// Answers the choice dialog that the logo or background button opens.
void choose(const QString& choice) {
    // The dialog appears some time after the click that asks for it, hence the wait. "choice" is
    // the object name of the button to press: "fileChoice", "urlChoice" or "cancelChoice".
    QTRY_VERIFY(ConsoleFixture::dialog("choiceDialog"));
    ConsoleFixture::click(ConsoleFixture::button(ConsoleFixture::dialog("choiceDialog"), choice));
}
// The picture is one flat colour since the viewer check compares widths and nothing else. A failed
// write ends the whole run through qFatal, because the tests would otherwise go on with a file
// that is not there. The path is returned so that the call can be passed straight to the dialog's
// answers.
QString writeImage(const QString& path, int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x21, 0x96, 0xF3));
    if (!image.save(path, format)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. Each test that needs the console
// builds its own ConsoleFixture, opens the page from the home screen, acts on widgets found by
// object name, and checks the result in the services read from the fixture's container, which are
// those the page works with. QTRY checks are used where the result comes later through the event
// loop, plain checks where it must be there as soon as the click returns. Object names and French
// texts are therefore part of what is tested.
class TestConfigPage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function, and before each row of a data-driven one, so
    // the hosting service starts from its reset state whatever the test before it hosted. No
    // fixture exists yet at this point.
    void init() { FileHostingService::resetForTests(); }

    // The show stays in reach on this page: its title and countdown in the title bar, Space and the arrows
    // on it when the page has the keyboard (never while a field has it).
    void theShowStaysInReach() {
        ConsoleFixture f(false);
        // Durations are in milliseconds: 300000 is five minutes, hence the "05:00" expected in the
        // title bar below.
        const auto ids = f.addTimers({300000, 600000});
        f.room().selectTimer(ids[0]);
        QWidget* page = openConfiguration(f);
        QCOMPARE(page->findChild<ElidedLabel*>("configurationCurrentTitle")->fullText(), f.state().currentTimer()->title());
        QTRY_COMPARE(labelText(page, "configurationCountdown"), QStringLiteral("05:00"));
        // Keys go to the page only when it holds the focus itself, so the test waits for that
        // before it presses Space.
        QTRY_COMPARE(QApplication::focusWidget(), page);
        QTest::keyClick(page, Qt::Key_Space);
        QVERIFY(f.state().transport().running());
        auto* field = page->findChild<QLineEdit*>("mqttShowField");
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Space);
        // The transport was started by the first Space. Had the key typed in the field reached the
        // show as well, it would have stopped here; the field's text then proves that the key did
        // arrive somewhere.
        QVERIFY(f.state().transport().running());
        QCOMPARE(field->text(), QStringLiteral(" "));
        // Takes the typed space out again, so that it does not stay behind as a show name when the
        // page goes.
        field->clear();
    }

    void panelsInOrder() {
        ConsoleFixture f;
        QWidget* page = openConfiguration(f);
        QVERIFY(page);
        auto* timecode = page->findChild<TimeCodeControls*>("timecodeControls");
        auto* custom = page->findChild<ViewerCustomizationControls*>("viewerCustomizationControls");
        auto* exportImport = page->findChild<QWidget*>("exportImportControls");
        // Checked before the positions are compared, since findChild gives null for a name or type
        // that does not match.
        QVERIFY(timecode && custom && exportImport);
        // y() is relative to the parent widget, so the comparison means something as long as the
        // three panels have the same parent.
        QVERIFY(timecode->y() < custom->y() && custom->y() < exportImport->y());
    }

    void timestampForms_data() {
        QTest::addColumn<qint64>("us");
        QTest::addColumn<QString>("suffix");
        // The value is in microseconds. Its last three digits are 000 here, so three decimals are
        // enough.
        QTest::newRow("whole milliseconds") << qint64(1741378542123000) << ".123";
        QTest::newRow("with microseconds") << qint64(1741378542123456) << ".123456";
        // 0 milliseconds and 7 microseconds: the zeros in front must be kept, and six decimals are
        // shown although the millisecond part is zero.
        QTest::newRow("microseconds only") << qint64(1741378542000007) << ".000007";
    }
    void timestampForms() {
        QFETCH(qint64, us);
        QFETCH(QString, suffix);
        const QString text = TimeCodeControls::timestampText(us);
        // The expected date goes through local time as well, so the test holds in whatever time
        // zone it runs. Dividing by 1000 drops the microseconds, for example 1741378542123456 to
        // 1741378542123, and the format leaves the fraction out because the row's suffix supplies
        // it.
        const QString expected =
            QDateTime::fromMSecsSinceEpoch(us / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + suffix;
        QCOMPARE(text, expected);
    }

    void timecodePanelWithTheRealIngestor() {
        if (!privateNetwork()) QSKIP("needs a private network namespace (unshare -n, as root) for the timecode ports");
        ConsoleFixture f;
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<TimeCodeControls*>("timecodeControls");
        // The address is in the item's data, not in its text. The wait allows for a list that is
        // filled after the page has opened.
        QTRY_COMPARE(panel->findChild<QComboBox*>("timecodeInterfaceChoice")->currentData().toString(),
                     QStringLiteral("10.99.0.1"));  // nothing stored: the first interface
        auto* toggle = f.button(panel, "timecodeToggleButton");
        QCOMPARE(toggle->text(), QStringLiteral("Démarrer l'écoute"));
        QCOMPARE(labelText(panel, "protocolBadge"), QStringLiteral("1 protocole sélectionné"));
        QVERIFY(shown(panel, "timecodeHint"));

        f.click(toggle);
        QCOMPARE(toggle->text(), QStringLiteral("Arrêter l'écoute"));
        // While listening, the count of selected protocols gives way to the list of the active
        // ones, and the hint to the waiting line.
        QVERIFY(!shown(panel, "protocolBadge"));
        QVERIFY(shown(panel, "timecodeWaiting"));
        QCOMPARE(labelText(panel, "activeProtocolList"), QStringLiteral("• Art-Net TimeCode (UDP 6454)"));
        QCOMPARE(labelText(panel, "timecodeInterfaceLine"), QStringLiteral("Interface: 10.99.0.1"));
        TimeCodeIngestor& ingestor = f.container().read(timeCodeIngestorProvider);
        // One protocol is switched on, so exactly one port may be open. The check does not wait:
        // the ports must be open once the click on the button has returned.
        QCOMPARE(ingestor.openPorts(), QList<quint16>{6454});

        // A real ArtTimeCode datagram to the chosen address.
        QUdpSocket sender;
        // Sent through the network stack to the chosen address, so it arrives only if the ingestor
        // has really bound the port there. The packet reaches the panel through the event loop,
        // hence the wait that follows.
        sender.writeDatagram(kArtTimeCode, QHostAddress(QStringLiteral("10.99.0.1")), 6454);
        QTRY_VERIFY(shown(panel, "lastSignalBox"));
        QVERIFY(!shown(panel, "timecodeWaiting"));
        QCOMPARE(labelText(panel, "signalLine0"), QStringLiteral("Type: TimeCodeType.artnet"));
        // The packet carries frames first and hours last (10, 30, 45, 1); the panel shows them the
        // other way round.
        QCOMPARE(labelText(panel, "signalLine1"), QStringLiteral("TC: 01:45:30:10"));
        QCOMPARE(labelText(panel, "signalLine2"), QStringLiteral("FPS: fps25"));
        QCOMPARE(labelText(panel, "signalLine3"), QStringLiteral("Drop Frame: false"));
        QCOMPARE(labelText(panel, "signalLine4"), QStringLiteral("Source: UDP 6454 (10.99.0.1)"));
        // The last three digits are optional because timestampText leaves the microseconds out
        // when they are zero, which a real reading can happen to have.
        QVERIFY(QRegularExpression("^Timestamp: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$")
                    .match(labelText(panel, "signalLine5"))
                    .hasMatch());

        // Turned on while listening: listed at once, opened only at the next start.
        clickSwitch(panel, "proDjLinkSwitch");
        QCOMPARE(labelText(panel, "activeProtocolList"),
                 QStringLiteral("• Art-Net TimeCode (UDP 6454)\n• Pro DJ Link (UDP 50001)"));
        QCOMPARE(ingestor.openPorts(), QList<quint16>{6454});
        // Switched off again before the stop, so that the badge counts one protocol below.
        clickSwitch(panel, "proDjLinkSwitch");

        f.click(toggle);
        QCOMPARE(toggle->text(), QStringLiteral("Démarrer l'écoute"));
        QVERIFY(!shown(panel, "lastSignalBox"));
        QVERIFY(shown(panel, "timecodeHint"));
        QCOMPARE(labelText(panel, "protocolBadge"), QStringLiteral("1 protocole sélectionné"));
        // Stopping must give the ports back at once, otherwise another program or the next start
        // could find them taken.
        QVERIFY(ingestor.openPorts().isEmpty());

        clickSwitch(panel, "rtpMidiSwitch");
        // The plural starts at two. Zero takes the singular in French, as the check further down
        // expects with "0 protocole sélectionné".
        QCOMPARE(labelText(panel, "protocolBadge"), QStringLiteral("2 protocoles sélectionnés"));
        clickSwitch(panel, "rtpMidiSwitch");
        // Created just before the click whose log line is wanted. That line lists all three
        // switches, so it also shows that the two tried earlier are off again.
        LogCapture logs;
        clickSwitch(panel, "artNetSwitch");
        QVERIFY(logs.contains("Sauvegarde des paramètres TimeCode: Art-Net=false, Pro DJ Link=false, RTP-MIDI=false"));
        QCOMPARE(labelText(panel, "protocolBadge"), QStringLiteral("0 protocole sélectionné"));
        // Starting with no protocol is allowed: the panel goes into its listening state, says that
        // nothing is active and opens no port.
        f.click(toggle);
        QVERIFY(shown(panel, "noActiveProtocol"));
        QCOMPARE(labelText(panel, "noActiveProtocol"), QStringLiteral("Aucun protocole activé"));
        QVERIFY(ingestor.openPorts().isEmpty());
        // Stops listening again, so the fixture is not taken down in the listening state.
        f.click(toggle);
    }

    void interfaceChoiceSurvivesReopeningButSwitchesDoNot() {
        if (!privateNetwork()) QSKIP("needs a private network namespace (unshare -n, as root) for its interfaces");
        // A second address is put on the device "cue1" before the console starts, so that there is
        // something to choose besides 10.99.0.1. This needs the "ip" tool and the rights to change
        // the interface.
        QCOMPARE(QProcess::execute("ip", {"addr", "add", "10.98.0.1/24", "dev", "cue1"}), 0);
        ConsoleFixture f;
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<TimeCodeControls*>("timecodeControls");
        auto* choice = panel->findChild<QComboBox*>("timecodeInterfaceChoice");
        QTRY_COMPARE(choice->count(), 3);
        QCOMPARE(choice->itemText(0), QStringLiteral("Toutes les interfaces"));
        QCOMPARE(choice->itemData(0).toString(), QStringLiteral("any"));
        const int other = choice->findData(QStringLiteral("10.98.0.1"));
        QVERIFY(other >= 0);
        choice->setFocus();
        choice->setCurrentIndex(other);
        // Qt emits activated() when a user picks an item, not when code calls setCurrentIndex().
        // Emitting it by hand makes the panel treat the change as the operator's; without it the
        // choice might not be stored.
        emit choice->activated(other);
        QCOMPARE(f.container().read(appSettingsProvider).state().timecodeNetworkInterface(), QStringLiteral("10.98.0.1"));
        // Moves one switch away from its starting value, so that the reopened page can show that
        // this was not kept.
        clickSwitch(panel, "rtpMidiSwitch");
        closeConfiguration(f);

        page = openConfiguration(f);
        panel = page->findChild<TimeCodeControls*>("timecodeControls");
        choice = panel->findChild<QComboBox*>("timecodeInterfaceChoice");
        // Everything is looked up again, because the first page and its widgets went with
        // closeConfiguration.
        QTRY_COMPARE(choice->currentData().toString(), QStringLiteral("10.98.0.1"));
        QVERIFY(panel->findChild<ToggleSwitch*>("artNetSwitch")->value());
        // Art-Net on and RTP-MIDI off are the starting values of a new panel, while the interface
        // comes back from the stored settings.
        QVERIFY(!panel->findChild<ToggleSwitch*>("rtpMidiSwitch")->value());
        // Takes the address away again, so that later tests find the interfaces as they were.
        QProcess::execute("ip", {"addr", "del", "10.98.0.1/24", "dev", "cue1"});
    }

    // An MTC stream gives 100 readings a second: the panel draws the newest at most every 100 ms.
    void readingsAreDrawnAtMostEvery100Ms() {
        ConsoleFixture f;
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<TimeCodeControls*>("timecodeControls");
        TimeCodeIngestor& ingestor = f.container().read(timeCodeIngestorProvider);
        QElapsedTimer t;
        t.start();
        int sent = 0;
        while (t.elapsed() < 500) {
            QByteArray packet = kArtTimeCode;
            // Frames and seconds count up as in a 25 fps stream, so each packet is a different
            // reading. Packet number 60, for example, has 60 % 25 = 10 frames and 60 / 25 = 2
            // seconds: 01:45:02:10, with hours and minutes left from the constant.
            packet[14] = char(sent % 25);
            packet[15] = char(sent / 25);
            // The packet is handed to the ingestor directly, so no port is opened and the test
            // runs without the private network.
            ingestor._handleArtNetPacket(packet, QStringLiteral("10.0.0.2"));
            ++sent;
            // qWait runs the event loop, which the panel's redraw needs. A plain sleep would hold
            // all redraws back and the count below would prove nothing.
            QTest::qWait(5);
        }
        // One full interval and a little more, so that a redraw still pending for the last reading
        // has been made.
        QTest::qWait(TimeCodeControls::kRedrawIntervalMs + 50);
        // Makes sure that there were many more readings than draws allowed. On a very slow machine
        // a low draw count could otherwise come from a lack of readings.
        QVERIFY2(sent >= 40, qPrintable(QString::number(sent)));
        // With an interval of 100 ms this allows 500 / 100 + 2 = 7 draws. The two extra ones leave
        // room for the edges: the loop may run a little over, and the last draw comes after it.
        QVERIFY2(panel->redrawCount() <= 500 / TimeCodeControls::kRedrawIntervalMs + 2,
                 qPrintable(QStringLiteral("%1 draws for %2 readings").arg(panel->redrawCount()).arg(sent)));
        // "sent" was raised after the last packet, so that packet carries sent - 1. The panel must
        // end on it: limiting the draws may skip readings in between but not the final one.
        const int last = sent - 1;
        QCOMPARE(labelText(panel, "signalLine1"),
                 QStringLiteral("TC: 01:45:%1:%2").arg(last / 25, 2, 10, QChar('0')).arg(last % 25, 2, 10, QChar('0')));
    }

    void logoAndBackgroundFromFilesReachAViewer() {
        ConsoleFixture f;
        QTemporaryDir pictures;
        // The answers are queued and used in turn: the first file dialog gets the logo, the second
        // the background.
        f.platform.dialogs->answer(writeImage(pictures.filePath("logo.png"), 120, 60, "PNG"));
        // The space and the accent are there on purpose, to see how a file name becomes an
        // address.
        f.platform.dialogs->answer(writeImage(pictures.filePath("fond scène.jpg"), 320, 180, "JPEG"));
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<ViewerCustomizationControls*>("viewerCustomizationControls");
        f.click(f.button(panel, "logoButton"));
        choose("fileChoice");
        // The file is copied on a worker thread, so the address appears some time after the
        // choice. The notice is checked without a further wait and must be there together with it.
        QTRY_COMPARE(f.state().customization()->logoUrl().value_or(QString()), QStringLiteral("/hosted_images/logo.png"));
        QCOMPARE(currentNotice(panel), QStringLiteral("Logo ajouté: logo.png"));
        f.click(f.button(panel, "backgroundButton"));
        choose("fileChoice");
        // In the stored address the space is written as %20 while the è stays a plain letter. On
        // disk the file keeps its real name, as checked below.
        QTRY_COMPARE(f.state().customization()->backgroundUrl().value_or(QString()),
                     QStringLiteral("/hosted_images/fond%20sc\u00e8ne.jpg"));
        QCOMPARE(currentNotice(panel), QStringLiteral("Fond ajouté: fond scène.jpg"));
        // Setting the background must leave the logo alone, since both are part of the same
        // record.
        QCOMPARE(f.state().customization()->logoUrl().value_or(QString()), QStringLiteral("/hosted_images/logo.png"));
        QCOMPARE(f.button(panel, "logoButton")->text(), QStringLiteral("Changer logo"));
        QCOMPARE(panel->findChild<ElidedLabel*>("logoInfoText")->fullText(), QStringLiteral("Logo: /hosted_images/logo.png"));
        QVERIFY(shown(panel, "logoSettings"));
        const QString hosted = supportDirectory() + "/hosted_images/";
        QVERIFY(QFileInfo::exists(hosted + "logo.png") && QFileInfo::exists(hosted + "fond scène.jpg"));

        // The checks above have run by now, so a machine without the browser still tests the panel
        // and the hosting; the viewer is all that is left out.
        if (QStandardPaths::findExecutable("node").isEmpty() || !QFileInfo::exists("/usr/bin/chromium"))
            QSKIP("node or Chromium is missing: the viewer side is not tried");
        // Port 0 lets the system choose a free one, which server.port() then tells, so this part
        // does not depend on a fixed port.
        CuevaneServer& server = f.container().read(serverProvider).createServer(0);
        server.start();
        QProcess browser;
        browser.setWorkingDirectory(QStringLiteral(CUEVANE_SOURCE_DIR));
        browser.start("node", {"tests/ui/viewer_images.mjs", QStringLiteral("http://127.0.0.1:%1/viewer").arg(server.port())});
        QVERIFY(browser.waitForStarted());
        // The server works in this thread's event loop. QProcess::waitForFinished() would block
        // that loop and the browser would wait for answers that could not come.
        QVERIFY(
            QTest::qWaitFor([&] { return browser.state() == QProcess::NotRunning; }, 120000));  // the server answers meanwhile
        const QByteArray out = browser.readAllStandardOutput();
        QVERIFY2(browser.exitCode() == 0, browser.readAllStandardError().constData());
        const Json sizes = parseJson(out.trimmed().toStdString());
        // 120 and 320 are the widths written at the start of the test, so each address led to the
        // right picture and the browser could decode it.
        QCOMPARE(sizes["logo"].get<int>(), 120);
        QCOMPARE(sizes["background"].get<int>(), 320);
        server.stop();
    }

    void cancelledDialogsChangeNothing() {
        ConsoleFixture f;
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<ViewerCustomizationControls*>("viewerCustomizationControls");
        // Kept from before the two attempts, so that the comparison at the end covers the whole
        // record and not just the logo.
        const auto before = f.state().customization();
        f.click(f.button(panel, "logoButton"));
        choose("fileChoice");  // the file dialog gives nothing
        f.click(f.button(panel, "logoButton"));
        choose("cancelChoice");
        // Nothing is expected to happen, so there is no event to wait for. Letting the console
        // settle gives a wrong late change the time to show.
        ConsoleFixture::settle();
        QCOMPARE(f.state().customization(), before);
        QCOMPARE(currentNotice(panel), QString());
    }

    void webAddressesAreTrimmedAndBlanksIgnored() {
        ConsoleFixture f;
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<ViewerCustomizationControls*>("viewerCustomizationControls");
        // Goes through both dialogs as an operator would, first the choice and then the address. A
        // check that fails in here leaves the lambda, not the test.
        auto enter = [&](const char* button, const QString& text) {
            f.click(f.button(panel, button));
            choose("urlChoice");
            QTRY_VERIFY(ConsoleFixture::dialog("urlInputDialog"));
            QWidget* dialog = ConsoleFixture::dialog("urlInputDialog");
            auto* field = dialog->findChild<QLineEdit*>("urlField");
            // The keys below go to whatever has the focus, so typing must wait until the field has
            // it.
            QTRY_COMPARE(QApplication::focusWidget(), field);
            field->selectAll();
            // The field opens on the address in use, so it is emptied by hand: typing an empty
            // text would replace nothing.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            QTest::keyClicks(QApplication::focusWidget(), text);
            f.click(f.button(dialog, "validateButton"));
            // Waits for the dialog to go, so that the next call cannot find the old one by its
            // name.
            QTRY_VERIFY(!ConsoleFixture::dialog("urlInputDialog"));
        };
        enter("logoButton", QStringLiteral("   "));
        enter("logoButton", QString());
        // Neither three spaces nor an empty field may set a logo: the value has to stay absent,
        // not become an empty address.
        QVERIFY(!f.state().customization()->logoUrl());
        enter("logoButton", QStringLiteral("  https://example.com/logo.png  "));
        QCOMPARE(f.state().customization()->logoUrl().value_or(QString()), QStringLiteral("https://example.com/logo.png"));
        enter("backgroundButton", QStringLiteral("https://example.com/fond.jpg"));
        // The dialog opens on the address in use.
        f.click(f.button(panel, "logoButton"));
        choose("urlChoice");
        QTRY_VERIFY(ConsoleFixture::dialog("urlInputDialog"));
        QCOMPARE(ConsoleFixture::dialog("urlInputDialog")->findChild<QLineEdit*>("urlField")->text(),
                 QStringLiteral("https://example.com/logo.png"));
        // Leaves through "Annuler", so that looking at the address does not change it before the
        // removal below.
        f.click(f.button(ConsoleFixture::dialog("urlInputDialog"), "cancelButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog("urlInputDialog"));

        // Removing the logo keeps the background.
        f.click(f.button(panel, "removeLogoButton"));
        QVERIFY(!f.state().customization()->logoUrl());
        QCOMPARE(f.state().customization()->backgroundUrl().value_or(QString()), QStringLiteral("https://example.com/fond.jpg"));
        QCOMPARE(currentNotice(panel), QStringLiteral("Logo supprimé"));
        QCOMPARE(f.button(panel, "logoButton")->text(), QStringLiteral("Ajouter logo"));
        QVERIFY(!shown(panel, "logoSettings"));
        QVERIFY(!shown(panel, "logoInfo"));
    }

    void scalePositionAndSwitches() {
        ConsoleFixture f;
        // The settings for scale and position are shown with a logo, so one is set before the page
        // opens. copyWith changes the named field and keeps the others.
        f.room().updateCustomization(f.state().customization()->copyWith({.logoUrl = QStringLiteral("/hosted_images/a.png")}));
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<ViewerCustomizationControls*>("viewerCustomizationControls");
        auto* scale = panel->findChild<QLineEdit*>("scaleField");
        scale->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), scale);
        // Each keystroke applies what the field reads: a number from 0.25 to 2, with a point or a French
        // comma; anything else is not applied.
        const struct {
            QString typed;
            double scale;
        } steps[] = {{"", 1.0},    {"2", 2.0},   {"2.", 2.0},  {"2.5", 2.0}, {"", 1.0},  {"1,5", 1.5}, {"0,5", 0.5},
                     {"abc", 1.0}, {"nan", 1.0}, {"inf", 1.0}, {"-3", 1.0},  {"0", 1.0}, {"5", 1.0},   {"0.25", 0.25}};
        // Each keystroke counts, so the result is that of the last text that could be read. "2.5"
        // gives 2.0 at "2" and stays there, because 2.5 is beyond the bound. "0.25" stays at 1.0
        // through "0", "0." and "0.2", all below 0.25, and is applied with the last digit.
        for (const auto& step : steps) {
            scale->selectAll();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            // An empty field stands for 1.0. Each step therefore starts from the same value, and
            // "5" or "abc" are seen to leave it as it was.
            QCOMPARE(f.state().customization()->logoScale(), 1.0);
            QTest::keyClicks(QApplication::focusWidget(), step.typed);
            // The expected values can be written exactly in binary, so == is right here. The typed
            // text is the message, to tell which step failed.
            QVERIFY2(f.state().customization()->logoScale() == step.scale, qPrintable(step.typed));
        }
        // What does not read is refused when editing ends: a notice, and the field shows the value in use.
        scale->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2,5"));
        QCOMPARE(f.state().customization()->logoScale(), 2.0);  // "2" was applied, "2,5" is beyond the bound
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(currentNotice(panel), QStringLiteral("❌ Échelle refusée : entrez un nombre de 0,25 à 2 (par exemple 1,5)"));
        // The field goes back to the scale in use, the 2.0 that the first keystroke had applied,
        // and writes it with a point although a comma is accepted too.
        QCOMPARE(scale->text(), QStringLiteral("2.0"));
        auto* position = panel->findChild<QComboBox*>("logoPositionChoice");
        QCOMPARE(position->currentText(), QStringLiteral("Haut gauche"));
        const int bottomRight = position->findText(QStringLiteral("Bas droite"));
        position->setCurrentIndex(bottomRight);
        // Emitted by hand for the same reason as with the interface list: changing the index from
        // code does not count as a user's choice.
        emit position->activated(bottomRight);
        QCOMPARE(f.state().customization()->logoPosition(), QStringLiteral("bottom-right"));
        clickSwitch(panel, "showCurrentTimeSwitch");
        clickSwitch(panel, "showTimecodeSwitch");
        QVERIFY(f.state().customization()->showCurrentTime() && f.state().customization()->showTimecode());
        QVERIFY(panel->findChild<ToggleSwitch*>("showTimecodeSwitch")->value());
        // The logo set at the start must have survived the changes to scale, position and
        // switches.
        QCOMPARE(f.state().customization()->logoUrl().value_or(QString()), QStringLiteral("/hosted_images/a.png"));
    }

    void resetGivesTheDefaultRecordWithoutNotice() {
        // Written before the fixture is built, so that the console finds it when it loads its
        // settings. All customization values are given here, so that the reset has something to
        // change in each.
        writeFile(supportDirectory() + "/app_settings.json",
                  R"({"auto_advance":false,"blackout":false,"customization":{"logo_url":"/hosted_images/l.png",)"
                  R"("background_url":"b.jpg","background_color":"#112233","logo_scale":1.5,"logo_position":"bottom-right",)"
                  R"("show_current_time":true,"show_timecode":true}})");
        ConsoleFixture f(true, true);
        // The stored settings arrive after start-up. The page is opened once they are there,
        // because the test then checks what a new panel shows.
        QTRY_COMPARE(f.state().customization()->logoPosition(), QStringLiteral("bottom-right"));
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<ViewerCustomizationControls*>("viewerCustomizationControls");
        // A new panel shows what the viewers use.
        QCOMPARE(panel->findChild<QComboBox*>("logoPositionChoice")->currentText(), QStringLiteral("Bas droite"));
        QCOMPARE(panel->findChild<QLineEdit*>("scaleField")->text(), QStringLiteral("1.5"));
        QCOMPARE(f.state().customization()->logoScale(), 1.5);
        // A value beyond the bound, left in the field without ending the edit. The reset has to
        // replace it with 1.0, and the undo must bring back the 1.5 in use, not this 3.
        panel->findChild<QLineEdit*>("scaleField")->setText(QStringLiteral("3"));
        f.click(f.button(panel, "resetCustomizationButton"));
        const Json defaults = ViewerCustomization().toJson();
        // Compared as text with a default record, so that all the fields it writes are covered
        // without being named here.
        QCOMPARE(dumpCompact(f.state().customization()->toJson()), dumpCompact(defaults));
        QCOMPARE(panel->findChild<QLineEdit*>("scaleField")->text(), QStringLiteral("1.0"));
        QCOMPARE(currentNotice(panel), QString());
        // One click took the look off every screen: the same button, or Ctrl+Z, puts it back.
        for (const bool byKey : {false, true}) {
            // After a reset the button offers to undo it. The first pass undoes with the button,
            // the second with Ctrl+Z.
            QCOMPARE(f.button(panel, "resetCustomizationButton")->text(), QStringLiteral("Annuler la réinitialisation"));
            if (byKey) {
                // The keyboard has to be back on the page itself before Ctrl+Z is sent to it;
                // after a click or an edit the focus may be inside the panel.
                qobject_cast<ConfigurationPage*>(page)->takeKeyboard();
                QTRY_COMPARE(QApplication::focusWidget(), page);
                QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
            } else {
                f.click(f.button(panel, "resetCustomizationButton"));
            }
            QCOMPARE(f.state().customization()->logoPosition(), QStringLiteral("bottom-right"));
            QCOMPARE(f.state().customization()->logoScale(), 1.5);
            QCOMPARE(panel->findChild<QLineEdit*>("scaleField")->text(), QStringLiteral("1.5"));
            QCOMPARE(f.button(panel, "resetCustomizationButton")->text(), QStringLiteral("Réinitialiser"));
            // Resets once more at the end of the first pass, so that the second has something to
            // undo.
            if (!byKey) f.click(f.button(panel, "resetCustomizationButton"));
        }
    }

    void previewNeedsTheServer() {
        if (!privateNetwork()) QSKIP("needs a private network namespace: the test takes port 8081");
        ConsoleFixture f;
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<ViewerCustomizationControls*>("viewerCustomizationControls");
        f.click(f.button(panel, "previewButton"));
        QCOMPARE(currentNotice(panel), QStringLiteral("Le serveur web doit être démarré pour prévisualiser"));
        // The fixture's platform records the addresses instead of opening a browser, so a refused
        // preview can be told from an empty list.
        QVERIFY(f.platform.urls->launched.isEmpty());
        CuevaneServer& server = f.container().read(serverProvider).createServer(8081);
        server.start();
        f.click(f.button(panel, "previewButton"));
        QCOMPARE(f.platform.urls->launched.size(), 1);
        QCOMPARE(f.platform.urls->launched.first().port(), 8081);
        QCOMPARE(f.platform.urls->launched.first().path(), QStringLiteral("/viewer"));
        // The button must open the very address that the server gives out, not one put together
        // separately.
        QCOMPARE(f.platform.urls->launched.first().toString(), server.viewerUrl());
        server.stop();
    }

    // The copy runs on a worker thread; a page closed meanwhile shows nothing and nothing breaks.
    void copyFinishingAfterThePageClosed() {
        ConsoleFixture f;
        QTemporaryDir pictures;
        const QString big = pictures.filePath("grand.png");
        // 40 << 20 is 41,943,040 bytes, enough for the copy to be still running when the page
        // closes. The content is no real picture: hosting a file does not depend on decoding it.
        writeFile(big, QByteArray(40 << 20, 'p'));
        f.platform.dialogs->answer(big);
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<ViewerCustomizationControls*>("viewerCustomizationControls");
        f.click(f.button(panel, "logoButton"));
        choose("fileChoice");
        // Closes the page straight after the choice, while the worker may still be copying.
        closeConfiguration(f);
        // The logo must be set all the same: the choice was made, and closing the page does not
        // cancel it.
        QTRY_COMPARE_WITH_TIMEOUT(f.state().customization()->logoUrl().value_or(QString()),
                                  QStringLiteral("/hosted_images/grand.png"), 20000);
        // The notice belonged to the closed page and must not turn up on the home screen instead.
        QCOMPARE(currentNotice(f.app->home()), QString());
    }

    // The remote-control panel: off at first; on makes a key, shown with copy and renew; the OSC port and the
    // allowed senders are kept; a remote action shows in the title bar for two seconds.
    void remoteControlPanel() {
        ConsoleFixture f(false);
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<QWidget*>("remoteControlControls");
        QVERIFY(panel);
        RemoteControlService& remote = f.container().read(remoteControlProvider);
        QVERIFY(!panel->findChild<ToggleSwitch*>("remoteControlSwitch")->value());
        // There is no key yet, so there is nothing to copy.
        QVERIFY(!f.button(panel, "copyKeyButton")->isEnabled());
        clickSwitch(panel, "remoteControlSwitch");
        QVERIFY(remote.settings().enabled);
        const QString key = labelText(panel, "remoteKey");
        QCOMPARE(key, remote.settings().key);
        QCOMPARE(key.size(), 32);
        QVERIFY(labelText(panel, "remoteExample").contains(key));
        f.click(f.button(panel, "copyKeyButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), key);
        // A new key is asked for first: "Annuler" keeps the old one.
        f.click(f.button(panel, "newKeyButton"));
        QTRY_VERIFY(ConsoleFixture::dialog("confirmDialog"));
        QCOMPARE(ConsoleFixture::dialog("confirmDialog")->windowTitle(), QStringLiteral("Remplacer la clé ?"));
        // "Annuler" is the default button, so a hasty Return does not replace a key that other
        // devices are using.
        QVERIFY(f.button(ConsoleFixture::dialog("confirmDialog"), "cancelButton")->property("default").toBool());
        f.click(f.button(ConsoleFixture::dialog("confirmDialog"), "cancelButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog("confirmDialog"));
        QCOMPARE(remote.settings().key, key);
        f.click(f.button(panel, "newKeyButton"));
        QTRY_VERIFY(ConsoleFixture::dialog("confirmDialog"));
        f.click(f.button(ConsoleFixture::dialog("confirmDialog"), "confirmButton"));
        // "key" still holds the first key, so the wait ends when the panel shows a different one.
        QTRY_VERIFY(labelText(panel, "remoteKey") != key);
        auto* port = panel->findChild<QLineEdit*>("oscPortField");
        // Binding to port 0 makes the system pick a free port. The probe is destroyed when the
        // lambda returns, which frees the port for the service to bind.
        const int free = [] {
            QUdpSocket probe;
            probe.bind(QHostAddress::LocalHost, 0);
            return int(probe.localPort());
        }();
        port->setFocus();
        port->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), QString::number(free));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(remote.settings().oscPort, free);
        // The setting is stored at once but the socket may open later, so listening is waited for
        // before a message is sent.
        QTRY_VERIFY(remote.oscListening());
        QCOMPARE(int(remote.oscPort()), free);

        // An OSC action from this machine: the show changes and the title bar says so for four seconds.
        closeConfiguration(f);
        auto* indicator = f.app->home()->findChild<QLabel*>("remoteIndicator");
        QVERIFY(!indicator->isVisible());
        QUdpSocket sender;
        // OSC pads each string with zeros to a multiple of four, with at least one zero. The
        // address has 17 characters and takes 20 bytes, and ",T" takes 4, which makes 24. T means
        // true and has no argument bytes. The length is given because of the zeros inside.
        sender.writeDatagram(QByteArray("/cuevane/blackout\0\0\0,T\0\0", 24), QHostAddress::LocalHost, quint16(free));
        QTRY_VERIFY(f.state().blackout());
        QVERIFY(indicator->isVisible());
        QCOMPARE(indicator->toolTip(), QStringLiteral("OSC 127.0.0.1 : blackout"));
        QCOMPARE(indicator->text(), QStringLiteral("Contrôle à distance : blackout"));
        // Said in the console's words, not the address's.
        sender.writeDatagram(QByteArray("/cuevane/add\0\0\0\0,i\0\0\0\0\0\x1e", 24), QHostAddress::LocalHost, quint16(free));
        QTRY_COMPARE(indicator->text(), QStringLiteral("Contrôle à distance : +30 s"));
        QTRY_VERIFY_WITH_TIMEOUT(!indicator->isVisible(), 5000);
        // Turns the service off, so that the port is not kept after the test.
        remote.setEnabled(false);
    }

    void screenshots() {
        for (const bool dark : {false, true}) {
            // Set before the fixture is built, so that its widgets are made with the right colours
            // from the start.
            QApplication::setPalette(Theme::palette(Theme::colors(dark)));
            ConsoleFixture f;
            // A long file name, so that the picture shows how the panel deals with text wider than
            // its space.
            f.room().updateCustomization(f.state().customization()->copyWith(
                {.logoUrl = QStringLiteral("/hosted_images/logo-de-la-conference-annuelle-2026.png"), .showCurrentTime = true}));
            openConfiguration(f);
            ConsoleFixture::settle();
            const QString path = QDir(QCoreApplication::applicationDirPath())
                                     .filePath(dark ? "configuration-dark.png" : "configuration-light.png");
            // The images land beside the test program for someone to look at. Nothing compares
            // them; the test asks for no more than that they can be saved.
            QVERIFY(f.window->grab().save(path));
            // The bottom of the page, with remote control on.
            RemoteControlService& remote = f.container().read(remoteControlProvider);
            remote.setEnabled(true);
            auto* panel = f.window->findChild<QWidget*>("remoteControlControls");
            // The panel is not a direct child of the scroll area, so the parents are climbed until
            // one is found. The loop can also end on null, which is checked before the cast.
            QWidget* area = panel->parentWidget();
            while (area && !qobject_cast<QScrollArea*>(area)) area = area->parentWidget();
            QVERIFY(area);
            static_cast<QScrollArea*>(area)->ensureWidgetVisible(panel);
            ConsoleFixture::settle();
            QVERIFY(
                f.window->grab().save(QDir(QCoreApplication::applicationDirPath())
                                          .filePath(dark ? "configuration-remote-dark.png" : "configuration-remote-light.png")));
            remote.setEnabled(false);
            // The palette belongs to the application, not to the fixture. It goes back to light so
            // that the tests after this one do not run in dark.
            QApplication::setPalette(Theme::palette(Theme::colors(false)));
        }
    }

    // The broker panel: a name that cannot make a topic is refused where it is typed; the switch connects
    // to a real broker and the panel says so; the password is never shown.
    void mqttPanel() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        ConsoleFixture f(false);
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<QWidget*>("mqttControls");
        QVERIFY(panel);
        MqttLink& link = f.container().read(appServicesProvider).mqtt();
        QCOMPARE(labelText(panel, "mqttStatus"), QStringLiteral("Désactivé : rien n'est publié."));
        // The space makes this name unfit for a topic. It must be refused with a notice and must
        // not reach the settings, while "salle-a" is accepted next.
        typeInto(panel, "mqttShowField", QStringLiteral("salle a"));
        QTRY_VERIFY(labelText(panel->window(), "transientNotice").startsWith(QStringLiteral("Nom du spectacle : lettres")));
        QVERIFY(link.settings().show.isEmpty());
        typeInto(panel, "mqttShowField", QStringLiteral("salle-a"));
        typeInto(panel, "mqttHostField", QStringLiteral("127.0.0.1"));
        typeInto(panel, "mqttPortField", QString::number(broker.port()));
        typeInto(panel, "mqttPasswordField", QStringLiteral("secret"));
        QCOMPARE(panel->findChild<QLineEdit*>("mqttPasswordField")->echoMode(), QLineEdit::Password);
        QCOMPARE(link.settings().show, QStringLiteral("salle-a"));
        clickSwitch(panel, "mqttSwitch");
        QVERIFY(link.settings().enabled);
        QTRY_COMPARE_WITH_TIMEOUT(labelText(panel, "mqttStatus"), QStringLiteral("État : Connecté au broker"), 10000);
        // Read from the broker itself, so this proves that the message was kept there and not just
        // that the panel believes it is connected.
        QTRY_COMPARE(broker.retained(QStringLiteral("cuevane/salle-a/online")), std::optional<QByteArray>("true"));
        // The console's title bar says it too, wherever the operator is.
        QTRY_COMPARE(labelText(f.app, "brokerStatusText"), QStringLiteral("Broker connecté"));
        // The show's key was made when the show was named; "Copier" gives it to the clipboard.
        const QString key = panel->findChild<QLineEdit*>("mqttShowKeyField")->text();
        QVERIFY(ShowKey::parse(key));
        f.click(f.button(panel, "mqttCopyKeyButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), key);
        // Its check goes off only once the operator has read what that allows.
        auto* check = panel->findChild<QCheckBox*>("mqttCheckKeyBox");
        QVERIFY(check->isChecked());
        // A check box reacts to its mark and text, not to its full width, so a click in the middle
        // of a wide one can miss. Eight pixels from the left is on the mark.
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
        QTRY_VERIFY(ConsoleFixture::dialog("confirmDialog"));
        // With the question still open nothing may have changed yet: the click alone does not turn
        // the check off.
        QVERIFY(link.settings().checkKey);
        f.click(f.button(ConsoleFixture::dialog("confirmDialog"), "confirmButton"));
        QTRY_VERIFY(!link.settings().checkKey);
        QCOMPARE(labelText(panel, "mqttKeyWarning"),
                 QStringLiteral("Clé du spectacle non vérifiée : tout client de ce broker peut prendre le show"));
        broker.kill();
        // The text ends with a countdown to the next try, which changes all the time, so its fixed
        // beginning is what is compared.
        QTRY_VERIFY_WITH_TIMEOUT(
            labelText(panel, "mqttStatus").startsWith(QStringLiteral("État : Broker injoignable — nouvel essai dans ")), 5000);
        QCOMPARE(labelText(f.app, "brokerStatusText"), QStringLiteral("Broker perdu"));
        clickSwitch(panel, "mqttSwitch");
        QCOMPARE(labelText(panel, "mqttStatus"), QStringLiteral("Désactivé : rien n'est publié."));
        // isHidden() asks whether this label itself was hidden. "!isVisible()" would also hold
        // when just one of its parents is out of sight.
        QVERIFY(f.app->findChild<QLabel*>(QStringLiteral("brokerStatusText"))->isHidden());
    }

    // A standby publishes where its screens connect once its server has a port: the next one when the chosen
    // port is taken (as on one machine beside the writer), and nothing while its server is stopped.
    void aStandbyPublishesThePortItServes() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        ConsoleFixture f(false);
        MqttLink& link = f.container().read(appServicesProvider).mqtt();
        // Starts from a copy of the current settings and changes what the test needs, so the other
        // values stay valid.
        MqttLink::Settings s = link.settings();
        s.enabled = true;
        s.host = QStringLiteral("127.0.0.1");
        s.port = broker.port();
        s.show = QStringLiteral("salle-a");
        s.standby = true;
        s.showKey = ShowKey::generate();
        // apply() gives back something that counts as false when it takes the settings, hence the
        // negation.
        QVERIFY(!link.apply(s));
        QTRY_COMPARE_WITH_TIMEOUT(link.statusText(), QStringLiteral("Connecté au broker"), 10000);
        QTcpServer taken;
        // Holds a free port chosen by the system on all addresses, so that the console's server
        // cannot have it and must move on to another.
        QVERIFY(taken.listen(QHostAddress::Any));
        auto* server = f.app->home()->findChild<QWidget*>("serverControls");
        QVERIFY(server);
        server->findChild<QLineEdit*>("portField")->setText(QString::number(taken.serverPort()));
        f.click(f.button(server, "serverToggleButton"));
        QTRY_VERIFY(f.container().read(serverStatusProvider).value());
        // Read once the server is reported as running; before that the port would not be the one
        // it really got.
        const int served = f.container().read(serverProvider).state().port();
        QVERIFY(served != taken.serverPort());
        const QString topic = QStringLiteral("cuevane/salle-a/standby");
        // Just the ":port" at the end is compared, because the address in front depends on the
        // machine. Until something is retained, the empty array makes the check fail and the wait
        // go on.
        QTRY_VERIFY_WITH_TIMEOUT(broker.retained(topic).value_or(QByteArray()).endsWith(":" + QByteArray::number(served)), 10000);
        // A click on a disabled button is lost, so the test waits until the server can be stopped.
        QTRY_VERIFY(f.button(server, "serverToggleButton")->isEnabled());
        f.click(f.button(server, "serverToggleButton"));
        QTRY_VERIFY(ConsoleFixture::dialog("confirmDialog"));
        f.click(f.button(ConsoleFixture::dialog("confirmDialog"), "confirmButton"));
        QTRY_VERIFY(!f.container().read(serverStatusProvider).value());
        // nullopt means that the broker keeps nothing on the topic any more, so a screen
        // connecting now does not get the address of a stopped server.
        QTRY_COMPARE_WITH_TIMEOUT(broker.retained(topic), std::nullopt, 10000);
    }

    // A standby, as its operator sets it up and takes over: the banner says whom it follows, the show's
    // controls are locked, "Prendre la main" asks first and then gives the console back.
    void standbyPanelAndBanner() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        // A show with one timer of 600000 ms, ten minutes, that is running. The lock and the
        // takeover are both tested on it: a Space that gets through would stop it.
        const QByteArray state =
            "{\"version\":1,\"utc_now\":1700000000000,\"timers\":[{\"id\":\"t\",\"title\":\"Keynote\",\"duration_ms\":600000}],"
            "\"current_id\":\"t\",\"transport\":{\"running\":true,\"started_at\":1700000000000,\"remaining_ms\":600000,"
            "\"elapsed_ms\":0},\"message\":{\"text\":\"\",\"color\":\"green\",\"visible\":false,\"flash\":false},"
            "\"auto_advance\":false,\"blackout\":false,\"customization\":{}}";
        // Régie A's show, sealed with the key its operator gives this post.
        const QString key = ShowKey::generate();
        const QString stateTopic = QStringLiteral("cuevane/salle-a/state"), online = QStringLiteral("cuevane/salle-a/online");
        // Published before the console connects, as if Régie A had been there first. The seal is
        // made from the same key, topic and content as the message, so changing one of them here
        // means changing the seal with it.
        QVERIFY(broker.publish(stateTopic, state, true, sealed(key, stateTopic, state, QStringLiteral("Régie A"), 1, 1)));
        QVERIFY(broker.publish(online, "true", true, sealed(key, online, "true", QStringLiteral("Régie A"), 1, 1)));
        ConsoleFixture f(false);
        MqttLink& link = f.container().read(appServicesProvider).mqtt();
        MqttLink::Settings s = link.settings();
        s.enabled = true;
        s.host = QStringLiteral("127.0.0.1");
        s.port = broker.port();
        s.show = QStringLiteral("salle-a");
        // The two posts need different names: the banner is checked for "Régie A", the one being
        // followed, and not for this one.
        s.station = QStringLiteral("Régie B");
        QVERIFY(!link.apply(s));
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<QWidget*>("standbyControls");
        QVERIFY(panel);
        clickSwitch(panel, "followSwitch");
        QVERIFY(link.settings().standby);
        // The key pasted in the broker's panel; a field of that panel changed later keeps the post a standby.
        auto* mqttPanel = page->findChild<QWidget*>("mqttControls");
        typeInto(mqttPanel, "mqttShowKeyField", key);
        QCOMPARE(link.settings().showKey, key);
        // Each field ends with the settings being applied again. Typing the same port must not
        // quietly turn the standby back into a writer.
        typeInto(mqttPanel, "mqttPortField", QString::number(broker.port()));
        QVERIFY(link.settings().standby);
        // Events out live on each post: the panel says that none will be sent after a takeover.
        QVERIFY(labelText(page, "automationsStandbyNote").startsWith(QStringLiteral("Poste de secours : les règles de ")));
        closeConfiguration(f);
        QWidget* home = f.app->home();
        QTRY_COMPARE_WITH_TIMEOUT(labelText(home, "standbyText"), QStringLiteral("Secours — suit « Régie A » (en ligne)"), 10000);
        // The single timer is the one from Régie A's message, since this fixture starts without
        // adding its own.
        QTRY_COMPARE(f.room().state().timers().size(), 1);
        QVERIFY(shown(home, "standbyBanner"));
        QVERIFY(!f.button(home, "newTimerButton")->isEnabled());
        QVERIFY(!f.button(home, "clearAllButton")->isEnabled());
        QVERIFY(!home->findChild<QWidget*>("currentTimerCard")->isEnabled());
        QTRY_COMPARE(QApplication::focusWidget(), home);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The show came in running, so it must still run after Space: on a standby the key has no
        // effect.
        QVERIFY(f.room().state().transport().running());

        f.click(f.button(home, "takeOverButton"));
        QTRY_VERIFY(ConsoleFixture::dialog("takeOverDialog"));
        // "Annuler" is the default here too, so Return does not take the show away from the other
        // post.
        QVERIFY(f.button(ConsoleFixture::dialog("takeOverDialog"), "cancelButton")->property("default").toBool());
        // Readable: the banner's white letters stay on the banner, not on the dialog's own background.
        {
            QWidget* dialog = ConsoleFixture::dialog("takeOverDialog");
            const QImage image = dialog->grab().toImage();
            for (const char* name : {"confirmTitle", "confirmText"}) {
                auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
                // Takes the text colour from the label's palette and the background from the drawn
                // image, one pixel inside the label's corner where no letter is expected. This way
                // a style inherited from the banner is noticed, whichever widget set it.
                const double ratio = Theme::contrast(label->palette().color(label->foregroundRole()),
                                                     image.pixelColor(label->mapTo(dialog, QPoint(1, 1))));
                // 4.5 to 1 is the contrast that the WCAG guidelines ask for with normal text at
                // level AA.
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(name)).arg(ratio)));
            }
        }
        f.click(f.button(ConsoleFixture::dialog("takeOverDialog"), "confirmButton"));
        QTRY_VERIFY(!shown(home, "standbyBanner"));
        QVERIFY(f.button(home, "newTimerButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(link.publishing(), 10000);
        // The window is active again once the question has closed (a window manager does it here).
        QTRY_VERIFY((QApplication::setActiveWindow(f.window.get()), QApplication::activeWindow() == f.window.get()));
        QTRY_COMPARE(QApplication::focusWidget(), home);
        f.betweenPresses();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The same key that was ignored on the standby now stops the timer.
        QTRY_VERIFY(!f.room().state().transport().running());
        // The broker kept Régie A's running state until now, so "running":false can come from this
        // console alone and shows that it has become the writer.
        QTRY_VERIFY(
            broker.retained(QStringLiteral("cuevane/salle-a/state")).value_or(QByteArray()).contains("\"running\":false"));
    }

    // An automation as its operator sets it up: the dialog refuses a rule it cannot send and says why,
    // "Tester" sends it at once, and the rule's line says what happened.
    void automationsPanel() {
        ConsoleFixture f(false);
        QWidget* page = openConfiguration(f);
        auto* panel = page->findChild<QWidget*>("automationControls");
        QVERIFY(panel);
        AutomationService& service = f.container().read(appServicesProvider).automations();
        // A real socket on a port chosen by the system, so the test sees the bytes that leave the
        // console.
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        f.click(f.button(panel, "addAutomationButton"));
        QTRY_VERIFY(ConsoleFixture::dialog("automationRuleDialog"));
        QWidget* dialog = ConsoleFixture::dialog("automationRuleDialog");
        dialog->findChild<QComboBox*>("automationTargetBox")->setCurrentIndex(1);
        // The first target tried is a web address, and "file:" must be refused: the error stays in
        // the dialog, which remains open for the correction.
        typeInto(dialog, "automationUrlField", QStringLiteral("file:///etc/passwd"), false);
        f.click(f.button(dialog, "automationSaveButton"));
        QCOMPARE(labelText(dialog, "automationRuleError"), QStringLiteral("⚠ seules les URL http:// et https:// sont permises"));
        QVERIFY(dialog->isVisible());
        dialog->findChild<QComboBox*>("automationTargetBox")->setCurrentIndex(0);
        dialog->findChild<QSpinBox*>("automationOscPortField")->setValue(receiver.localPort());
        typeInto(dialog, "automationOscAddressField", QStringLiteral("/go"), false);
        typeInto(dialog, "automationOscArgumentsField", QStringLiteral("{count} {title}"), false);
        f.click(f.button(dialog, "automationSaveButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog("automationRuleDialog"));
        QCOMPARE(service.settings().rules.size(), 1);
        // Automations as a whole are still off at this point. "Tester" has to send all the same,
        // so that a rule can be tried before it is put to use.
        QVERIFY(!service.settings().enabled);
        const QString id = service.settings().rules[0].id;
        // The row is named after the rule's id, which is made when the rule is saved, so it has to
        // be read from the service first.
        QWidget* row = panel->findChild<QWidget*>(QStringLiteral("automationRule-") + id);
        QVERIFY(row);
        QVERIFY(row->findChild<QLabel*>()->text() ==
                QStringLiteral("Timer lancé → OSC 127.0.0.1:%1 /go").arg(receiver.localPort()));

        f.click(f.button(row, "testAutomationButton"));
        QTRY_VERIFY(receiver.hasPendingDatagrams());
        // Sized from the waiting datagram, because readDatagram drops what does not fit.
        QByteArray datagram(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(datagram.data(), datagram.size());
        // There is no timer in this show, so {count} becomes 0 and {title} an empty text. The 0
        // must go out as an OSC integer and not as the text "0", otherwise the bytes differ.
        QCOMPARE(datagram, encodeOscMessage(QStringLiteral("/go"), {0, QString()}));
        QTRY_COMPARE(labelText(row, "automationStatus"), QStringLiteral("✓ OSC envoyé à 127.0.0.1:%1").arg(receiver.localPort()));
        QWidget* area = panel->parentWidget();
        while (area && !qobject_cast<QScrollArea*>(area)) area = area->parentWidget();
        QVERIFY(area);
        static_cast<QScrollArea*>(area)->ensureWidgetVisible(panel);
        QVERIFY(f.window->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("configuration-automations.png")));

        clickSwitch(panel, "automationsSwitch");
        QVERIFY(service.settings().enabled);
        // The row is looked up again after each change to the settings, because the panel may have
        // built its rows anew and the old pointer would then be invalid.
        row = panel->findChild<QWidget*>(QStringLiteral("automationRule-") + id);
        QVERIFY(row);
        auto* active = row->findChild<QCheckBox*>("automationEnabledBox");
        QVERIFY(active->isChecked());
        // Eight pixels from the left for the same reason as with the broker's check box: the
        // middle may lie outside the part that reacts.
        QTest::mouseClick(active, Qt::LeftButton, {}, QPoint(8, active->height() / 2));
        QTRY_VERIFY(!service.settings().rules[0].enabled);
        row = panel->findChild<QWidget*>(QStringLiteral("automationRule-") + id);
        QVERIFY(row);
        f.click(f.button(row, "deleteAutomationButton"));
        QTRY_VERIFY(service.settings().rules.isEmpty());
        // The rule leaves the settings first and its row may follow later, so both are waited for
        // separately.
        QTRY_VERIFY(!panel->findChild<QWidget*>(QStringLiteral("automationRule-") + id));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included after it; without that the slots could not be found and the program would not
// link.
CUEVANE_TEST_MAIN(TestConfigPage)
#include "tst_config_page.moc"
