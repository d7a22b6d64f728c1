/*
 * Drives the console's server panel the way an operator would: widgets are found by object name
 * and clicked, then the visible texts are checked together with the state behind them. A start
 * runs from the toggle button to the providers, so the tests wait on the server status before they
 * read the server's port or address. Port conflicts are staged with real listening sockets, and
 * restarts by building another ConsoleFixture over the settings kept from the previous one. The
 * same approach covers the share dialog, the automatic start with its log, and the export and
 * import of a rundown.
 */
#include "console/common/qr_view.h"
#include "console/common/toggle_switch.h"
#include "console/common/transient_notice.h"
#include "console/configuration/server_controls.h"
#include "console/configuration/share_dialog.h"
#include "console/pages/configuration_page.h"
#include "console/pages/controller_page.h"
#include "core/support/log.h"
#include "net_client.h"
#include "platform/preferences.h"
#include "server/network_interface_service.h"
#include "server/server_provider.h"
#include "show/state/app_settings_provider.h"
#include "ui_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace cuevane;
using namespace cuevane::test;

namespace {
// A missing root or label gives an empty string instead of a crash, so a comparison with a real
// text then fails with both values printed. A comparison with an empty text would not tell a
// missing label from a blank one.
QString labelText(QWidget* root, const QString& name) {
    auto* l = root ? root->findChild<QLabel*>(name) : nullptr;
    return l ? l->text() : QString();
}
ServerControls* panel(ConsoleFixture& f) { return f.find<ServerControls>("serverControls"); }
QAbstractButton* toggle(ConsoleFixture& f) { return f.button(panel(f), "serverToggleButton"); }
// Server and running flag come from two different providers. Tests wait for running() first, and
// only then trust the port reported here.
CuevaneServer& currentServer(ConsoleFixture& f) { return f.container().read(serverProvider).state(); }
bool running(ConsoleFixture& f) { return f.container().read(serverStatusProvider).value(); }
void setPort(ConsoleFixture& f, const QString& text) { panel(f)->findChild<QLineEdit*>("portField")->setText(text); }
// A port that is free and whose next port is free too, with the first one held.
int holdPort(QTcpServer& blocker) {
    // Both ports have to be free at the same moment, which one draw can't promise, so up to twenty
    // candidates are tried.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int candidate = freePort();
        // The probe lives for one pass only: it proves that candidate + 1 can be bound, then
        // releases it on return, while the caller's blocker goes on holding candidate. With 40000
        // held, a server asked for 40000 can therefore move to 40001.
        QTcpServer probe;
        // The bound keeps candidate + 1 a valid port: 65535 + 1 cast to quint16 would be 0, which
        // lets the system pick any port and would make the probe succeed for nothing.
        if (candidate < 65535 && blocker.listen(QHostAddress::Any, quint16(candidate)) &&
            probe.listen(QHostAddress::Any, quint16(candidate + 1)))
            return candidate;
        // A QTcpServer that is already listening refuses a second listen(), so the blocker is
        // closed before the next candidate.
        blocker.close();
    }
    // 0 means that no pair was found; callers check for port > 0 before going on.
    return 0;
}
}  // namespace

// Qt Test runs the private slots one by one, and automaticStart_data feeds its rows to
// automaticStart. Each test builds its own console, so none relies on a server started by another.
class TestServerPanel : public QObject {
    Q_OBJECT
private slots:
    void startAndStopFromThePanel() {
        ConsoleFixture f;
        QCOMPARE(toggle(f)->text(), QStringLiteral("Démarrer le serveur"));
        QVERIFY(!f.button(panel(f), "panelShareButton")->isEnabled());
        const int port = freePort();
        setPort(f, QString::number(port));
        f.click(toggle(f));
        // Compared straight after the click, without a wait: this intermediate text and the
        // disabled button last only until the start completes.
        QCOMPARE(toggle(f)->text(), QStringLiteral("Démarrage..."));
        QVERIFY(!toggle(f)->isEnabled());
        QTRY_VERIFY(running(f));
        QCOMPARE(toggle(f)->text(), QStringLiteral("Arrêter le serveur"));
        QCOMPARE(labelText(panel(f), "serverStatusLabel"), QStringLiteral("En cours d'exécution sur le port %1").arg(port));
        QCOMPARE(labelText(f.app, "serverStatusText"), QStringLiteral("Serveur actif"));
        QVERIFY(f.button(panel(f), "panelShareButton")->isEnabled());
        // A real request shows that the port answers, which the labels and the status flag alone
        // would not prove.
        QVERIFY(httpGet(currentServer(f).port(), "/viewer"));

        // The order matters. Cancelling first leaves the server up, so the second click opens the
        // question again; after a confirmed stop the same button would start the server instead.
        for (const bool yes : {false, true}) {
            f.click(toggle(f));
            auto* dialog = ConsoleFixture::dialog("confirmDialog");
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Arrêter le serveur ?"));
            QCOMPARE(labelText(dialog, "confirmText"),
                     QStringLiteral("Êtes-vous sûr de vouloir arrêter le serveur web ? Les viewers connectés seront "
                                    "déconnectés."));
            f.click(f.button(dialog, yes ? "confirmButton" : "cancelButton"));
            // The dialog needs the event loop to go away. Without this wait the next pass could
            // find the old dialog under the same name.
            QTRY_VERIFY(!ConsoleFixture::dialog("confirmDialog"));
            QCOMPARE(running(f), !yes);
        }
        QCOMPARE(labelText(panel(f), "serverStatusLabel"), QStringLiteral("Arrêté"));
        QCOMPARE(toggle(f)->text(), QStringLiteral("Démarrer le serveur"));
    }

    // The screens keep their address from one run to the next: the next start takes the port they used, and
    // when another program holds it, the console says so where it cannot be missed.
    void theScreensKeepTheirPort() {
        QTcpServer blocker;
        const int port = holdPort(blocker);
        QVERIFY(port > 0);
        {
            // Each block is one run of the console, and its end closes that run before the next
            // begins. With 40000 held, this run asks for 40000 and lands on 40001.
            ConsoleFixture f;
            setPort(f, QString::number(port));
            f.click(toggle(f));
            QTRY_VERIFY(running(f));
            QCOMPARE(currentServer(f).port(), port + 1);
            QTRY_VERIFY(currentNotice(f.app).startsWith(QStringLiteral("⚠ Le port %1 est pris par un autre programme : le "
                                                                       "serveur est sur le port %2")
                                                            .arg(port)
                                                            .arg(port + 1)));
        }
        // The port first asked for is free again from here. If the second run still takes port +
        // 1, it is because that port was remembered, not because the other was busy.
        blocker.close();
        {
            ConsoleFixture again(true, true);
            QCOMPARE(panel(again)->findChild<QLineEdit*>("portField")->text(), QString::number(port + 1));
            again.click(toggle(again));
            QTRY_VERIFY(running(again));
            QCOMPARE(currentServer(again).port(), port + 1);
            // An empty portChange() means the server got the port it asked for, so there is
            // nothing to warn about.
            QVERIFY(!again.container().read(serverProvider).portChange());
        }
        QTcpServer other;
        // This works only once the second run has let go of port + 1, hence the block around it.
        // The third run then finds its remembered port taken.
        QVERIFY(other.listen(QHostAddress::Any, quint16(port + 1)));
        ConsoleFixture third(true, true);
        third.click(toggle(third));
        QTRY_VERIFY(running(third));
        // Only the difference is checked: nothing has reserved the ports after port + 1, so the
        // exact one can't be predicted.
        QVERIFY(currentServer(third).port() != port + 1);
        QTRY_VERIFY(currentNotice(third.app).startsWith(QStringLiteral("⚠ Le port %1 est pris").arg(port + 1)));
    }

    void busyPortShownInTheShareDialog() {
        ConsoleFixture f;
        QTcpServer blocker;
        const int port = holdPort(blocker);
        QVERIFY(port > 0);
        setPort(f, QString::number(port));
        f.click(toggle(f));
        QTRY_VERIFY(running(f));
        QCOMPARE(currentServer(f).port(), port + 1);
        // The field keeps the number that was asked for while this run lasts, although the server
        // listens one higher. The addresses below must therefore use port + 1, not the field's
        // text.
        QCOMPARE(panel(f)->findChild<QLineEdit*>("portField")->text(), QString::number(port));
        f.click(f.button(panel(f), "panelShareButton"));
        auto* dialog = ConsoleFixture::dialog<ShareDialog>("shareDialog");
        QVERIFY(dialog);
        // Without a chosen interface the expected address falls back to loopback, so the test also
        // works on a machine with no network.
        const QString address = panel(f)->chosenAddress().value_or(QStringLiteral("127.0.0.1"));
        const QString url = QStringLiteral("http://%1:%2/viewer").arg(address).arg(port + 1);
        QCOMPARE(dialog->url(), url);
        QCOMPARE(labelText(dialog, "shareUrl"), url);
        QCOMPARE(labelText(dialog, "shareOptions"), url + "?only=timer\n" + url + "?bg=transparent\n" + url + "?scale=1.5\n" +
                                                        url + "?next=1\n" + url + "?mirror=1\n" + url + "?sound=1");
        // The agenda and the clock, with their addresses and codes.
        const QString base = url.left(url.size() - 7);
        QCOMPARE(labelText(dialog->findChild<QWidget*>("shareAgenda"), "screenUrl"), base + "/agenda");
        QCOMPARE(labelText(dialog->findChild<QWidget*>("shareClock"), "screenUrl"), base + "/clock");
        f.click(f.button(dialog, "copyUrlButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), url);
        QCOMPARE(currentNotice(dialog), QStringLiteral("URL copiée dans le presse-papiers"));
        for (const auto& [button, path] :
             {std::pair{"copyAgendaUrlButton", "/agenda"}, std::pair{"copyClockUrlButton", "/clock"}}) {
            f.click(f.button(dialog, button));
            QCOMPARE(QGuiApplication::clipboard()->text(), base + QString::fromLatin1(path));
        }
        // One line each, never wrapped in the middle of an address.
        QVERIFY(!dialog->findChild<QLabel*>("shareUrl")->wordWrap());

        // The QR code reads back as the address.
        const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        // QSKIP leaves the function, so the checks below, the title bar's included, run only where
        // zbarimg is installed.
        if (zbar.isEmpty()) QSKIP("zbarimg is not installed");
        QTemporaryDir dir;
        const QString png = dir.filePath("qr.png");
        // The widget is grabbed as drawn, so the decoder reads what a phone would see, quiet
        // margin and scaling included.
        QVERIFY(dialog->findChild<QrView*>("qrCode")->grab().toImage().save(png));
        QProcess decode;
        // --raw drops the symbol type printed before the data and -q the statistics; trimmed()
        // then removes the final newline, leaving just the address.
        decode.start(zbar, {"--raw", "-q", png});
        QVERIFY(decode.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(decode.readAllStandardOutput()).trimmed(), url);
        QCOMPARE(dialog->findChild<QrView*>("qrCode")->size(), QSize(200, 200));
        f.click(f.button(dialog, "closeButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog("shareDialog"));

        // The title bar's share action shows the server's own address.
        f.click(f.button(f.app, "titleShareButton"));
        dialog = ConsoleFixture::dialog<ShareDialog>("shareDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->url(), currentServer(f).viewerUrl());
    }

    // Only digits can be typed; a number outside 1–65535 is refused with a notice, not moved elsewhere.
    void portFieldTakesDigitsOnly() {
        ConsoleFixture f;
        auto* field = panel(f)->findChild<QLineEdit*>("portField");
        field->clear();
        field->setFocus();
        // Key events pass through the field's input filtering, which setText() would bypass. The
        // space and the "a" are dropped, so "1 84a55" leaves 18455.
        QTest::keyClicks(field, QStringLiteral("1 84a55"));
        QCOMPARE(field->text(), QStringLiteral("18455"));
        field->clear();
        // Five digits are accepted while typing; the range is checked on start, and 70000 is above
        // 65535.
        QTest::keyClicks(field, QStringLiteral("70000"));
        f.click(toggle(f));
        QTRY_COMPARE(currentNotice(f.app), QStringLiteral("❌ Port invalide : entrez un nombre de 1 à 65535"));
        QVERIFY(!running(f));
        QCOMPARE(toggle(f)->text(), QStringLiteral("Démarrer le serveur"));
    }

    void portTextThatIsNotANumberStartsOn8080() {
        ConsoleFixture f;
        // setText() puts letters in the field that the keyboard could not, to reach the case where
        // the text doesn't parse as a number.
        setPort(f, QStringLiteral("huit"));
        LogCapture logs;
        f.click(toggle(f));
        QTRY_VERIFY(running(f));
        const int port = currentServer(f).port();
        // 8080 may be in use on the machine running the test. The log line about moving on to 8081
        // then proves that 8080 was the starting point.
        QVERIFY(port == 8080 || logs.contains(QStringLiteral("Port 8080 occupé, essai du port 8081")));
        currentServer(f).stop();
    }

    void interfaceChoiceIsStoredAndRestored() {
        const auto interfaces = NetworkInterfaceService::getAvailableInterfaces();
        if (interfaces.isEmpty()) QSKIP("this machine lists no network interface");
        {
            ConsoleFixture f;
            auto* choice = panel(f)->findChild<QComboBox*>("interfaceChoice");
            // The list of interfaces arrives after the panel is built, so the choice is read only
            // once it has entries.
            QTRY_VERIFY(choice->count() > 0);
            // The first interface is chosen without being stored.
            QCOMPARE(panel(f)->chosenAddress(), std::optional<QString>(interfaces.first().address));
            QVERIFY(!QSettings("Cuevane", "Cuevane").contains("selected_network_interface"));
            QCOMPARE(labelText(panel(f), "chosenAddress"), "Adresse sélectionnée: " + interfaces.first().address);
            // An address this machine need not have, passed straight to the handler. It can't be
            // mistaken for the default first interface, and it shows after the restart that a
            // stored choice is kept.
            panel(f)->_onInterfaceChanged(QStringLiteral("10.99.0.1"));
            QCOMPARE(QSettings("Cuevane", "Cuevane").value("selected_network_interface").toString(), QStringLiteral("10.99.0.1"));
        }
        ConsoleFixture restarted(true, true);
        QTRY_COMPARE(panel(restarted)->chosenAddress(), std::optional<QString>(QStringLiteral("10.99.0.1")));
        auto* choice = panel(restarted)->findChild<QComboBox*>("interfaceChoice");
        QCOMPARE(choice->currentData().toString(), QStringLiteral("10.99.0.1"));
        // The title bar's share button gives the panel's address, not the system's first one.
        restarted.click(toggle(restarted));
        QTRY_VERIFY(running(restarted));
        restarted.click(restarted.button(restarted.app, "titleShareButton"));
        auto* fromTitle = ConsoleFixture::dialog<ShareDialog>("shareDialog");
        QVERIFY(fromTitle);
        QVERIFY2(fromTitle->url().startsWith(QStringLiteral("http://10.99.0.1:")), qPrintable(fromTitle->url()));
        fromTitle->close();
        QCOMPARE(NetworkInterfaceService::shareAddress(std::nullopt, {{QStringLiteral("eth0"), QStringLiteral("192.0.2.2")}},
                                                       QStringLiteral("172.17.0.1")),
                 QStringLiteral("192.0.2.2"));
        QCOMPARE(NetworkInterfaceService::shareAddress(std::nullopt, {}, QStringLiteral("172.17.0.1")),
                 QStringLiteral("172.17.0.1"));
    }

    void autoStartSwitchStoresTheSetting() {
        ConsoleFixture f;
        auto* toggleSwitch = panel(f)->findChild<ToggleSwitch*>("autoStartSwitch");
        // The click waits for the stored settings, so that the value checked below comes from the
        // click and not from a load still under way.
        QTRY_VERIFY(f.container().read(appSettingsProvider).loaded());
        f.click(toggleSwitch);
        QVERIFY(toggleSwitch->value());
        QCOMPARE(QSettings("Cuevane", "Cuevane").value("auto_start_server").toBool(), true);
    }

    void automaticStart_data() {
        QTest::addColumn<int>("turnOnAfterMs");  // -1: already on; 0: never
        // The attempt expected to start the server, 0 for none. Turned on after 1200 ms, the
        // setting is first seen by attempt 3, so the row depends on the delay between attempts.
        QTest::addColumn<int>("launchingAttempt");
        QTest::newRow("setting on") << -1 << 1;
        QTest::newRow("turned on during the attempts") << 1200 << 3;
        QTest::newRow("setting off") << 0 << 0;
    }
    void automaticStart() {
        QFETCH(int, turnOnAfterMs);
        QFETCH(int, launchingAttempt);
        // Settings from an earlier row would decide this one, so they are wiped before the row's
        // own value is written, and both happen before the console reads them.
        resetUserData();
        if (turnOnAfterMs < 0) QSettings("Cuevane", "Cuevane").setValue("auto_start_server", true);
        // Capture begins before the console is built, because the automatic start logs its heading
        // during startup.
        LogCapture logs;
        ConsoleFixture f(true, true);
        if (turnOnAfterMs > 0) {
            // qWait keeps the event loop running, so the attempts go on while the setting is still
            // off.
            QTest::qWait(turnOnAfterMs);
            f.container().read(appSettingsProvider).setAutoStartServer(true);
        }
        const QString rule(47, QChar(0x2550));
        if (launchingAttempt > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(running(f), 3000);
            QTRY_VERIFY(logs.contains(QStringLiteral("✓✓✓ SERVEUR DEMARRE AUTOMATIQUEMENT AVEC SUCCES ✓✓✓")));
            // An exact count shows that the attempts end with the one that starts the server: 1 or
            // 3, not 10.
            QCOMPARE(logs.countStartingWith(QStringLiteral("  Tentative ")), launchingAttempt);
            QVERIFY(logs.contains(QStringLiteral("  Tentative %1/10:").arg(launchingAttempt)));
            QVERIFY(logs.contains(QStringLiteral("    -> Lancement du serveur...")));
            QVERIFY(logs.contains(QStringLiteral("_startServer: serverStatusProvider mis a jour")));
            QCOMPARE(labelText(f.app, "serverStatusText"), QStringLiteral("Serveur actif"));
            currentServer(f).stop();
        } else {
            // With the setting off, the refusal comes only after all ten attempts, hence the
            // longer timeout than for a start.
            QTRY_VERIFY_WITH_TIMEOUT(logs.contains(QStringLiteral("    -> Auto-demarrage desactive, pas de demarrage")), 7000);
            QCOMPARE(logs.countStartingWith(QStringLiteral("  Tentative ")), 10);
            QVERIFY(!running(f));
        }
        const QStringList lines = logs.lines();
        const int head = lines.indexOf(QStringLiteral("AutoStartService: Verification au demarrage"));
        // indexOf gives -1 when the heading is absent; requiring more than 1 also keeps the two
        // lines read before it inside the list.
        QVERIFY(head > 1);
        QCOMPARE(lines[head - 1], rule);
        QCOMPARE(lines[head - 2], QString());
        QCOMPARE(lines[head + 1], rule);
        // Every attempt before the successful one logs the setting as off: 0 lines for attempt 1,
        // 2 for attempt 3, and 10 when the server is never started.
        QCOMPARE(lines.count(QStringLiteral("    - Auto-demarrage active: false")),
                 qMax(0, launchingAttempt - 1) + (launchingAttempt ? 0 : 10));
    }

    void exportThenImportThroughThePanel() {
        ConsoleFixture f;
        QTemporaryDir dir;
        f.room().addTimer(Cuevane("Un", 60000, {.speaker = QStringLiteral("Ana")}));
        f.room().addTimer(Cuevane("Deux", 120000));
        f.room().addTimer(Cuevane("Trois", 180000, {.notes = QStringLiteral("fin")}));
        f.room().setAutoAdvance(true);
        f.click(f.button(f.app, "configurationButton"));
        QTRY_VERIFY(f.app->configuration());
        QWidget* page = f.app->configuration();
        auto* exportButton = f.button(page, "exportButton");
        auto* importButton = f.button(page, "importButton");

        // The file dialog's answer is set before the click that asks for it; nullopt stands for a
        // cancelled dialog.
        f.platform.dialogs->answer(std::nullopt);
        f.click(exportButton);
        QCOMPARE(currentNotice(page), QStringLiteral("Export annulé"));
        // A directory already at that path makes the write fail whatever rights the test runs
        // with.
        QDir().mkpath(dir.filePath("taken.json"));
        f.platform.dialogs->answer(dir.filePath("taken.json"));
        f.click(exportButton);
        QVERIFY(currentNotice(page).startsWith("❌ Erreur lors de l'export: "));
        f.platform.dialogs->answer(dir.filePath("show.json"));
        f.click(exportButton);
        QCOMPARE(currentNotice(page), QStringLiteral("✅ Configuration exportée avec succès"));

        // Another rundown, then the file back.
        f.room().replaceAllTimers({Cuevane("Autre", 1000)});
        // The rundown and this switch now differ from the exported file, so the final checks can
        // pass only through the import.
        f.room().setAutoAdvance(false);
        f.platform.dialogs->answer(std::nullopt);
        f.click(importButton);
        QCOMPARE(currentNotice(page), QStringLiteral("Import annulé"));

        f.platform.dialogs->answer(dir.filePath("show.json"));
        f.click(importButton);
        // The file is read off the GUI thread; the question comes once it has been.
        QTRY_VERIFY(ConsoleFixture::dialog("confirmDialog"));
        auto* confirm = ConsoleFixture::dialog("confirmDialog");
        QCOMPARE(labelText(confirm, "confirmText"),
                 QStringLiteral("Cette action va remplacer tous les timers actuels par ceux du fichier importé.\n\n3 "
                                "timer(s) seront importés.\n\nVoulez-vous continuer ?"));
        f.click(f.button(confirm, "cancelButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog("confirmDialog"));
        // Still the single "Autre" timer: reading the file changes nothing until the question is
        // confirmed.
        QCOMPARE(f.state().timers().size(), 1);

        f.platform.dialogs->answer(dir.filePath("show.json"));
        f.click(importButton);
        QTRY_VERIFY(ConsoleFixture::dialog("confirmDialog"));
        confirm = ConsoleFixture::dialog("confirmDialog");
        QCOMPARE(f.button(confirm, "confirmButton")->text(), QStringLiteral("Importer"));
        f.click(f.button(confirm, "confirmButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog("confirmDialog"));
        QCOMPARE(currentNotice(page), QStringLiteral("✅ Configuration importée: 3 timer(s)"));
        QCOMPARE(f.state().timers().size(), 3);
        QCOMPARE(f.state().timers()[0].speaker(), QStringLiteral("Ana"));
        QCOMPARE(f.state().timers()[2].notes(), QStringLiteral("fin"));
        QVERIFY(f.state().autoAdvance());
        // The import also makes the first imported timer the current one, so the id is set and can
        // be dereferenced.
        QCOMPARE(*f.state().currentId(), f.state().timers()[0].id());

        // A file that is not a configuration: red notice, rundown unchanged.
        writeFile(dir.filePath("bad.json"), R"({"auto_advance":true})");
        // The file is valid JSON without "timers", so it gets past parsing and fails on its
        // content. The notice is waited for, since the read happens off the GUI thread.
        f.platform.dialogs->answer(dir.filePath("bad.json"));
        f.click(importButton);
        QTRY_COMPARE(currentNotice(page),
                     QStringLiteral("❌ Erreur lors de l'import: Exception: Configuration invalide: clé \"timers\" manquante"));
        QCOMPARE(f.state().timers().size(), 3);

        // Back on the controller page, the switch shows the imported value.
        f.click(f.button(page, "backButton"));
        QTRY_VERIFY(f.app->home()->isVisible());
        QVERIFY(f.find<ToggleSwitch>("autoAdvanceSwitch")->value());
    }
};

// The .moc include has to stay after the class: Q_OBJECT is used in a .cpp, so its generated code
// must be compiled here, where the class is visible.
CUEVANE_TEST_MAIN(TestServerPanel)
#include "tst_server_panel.moc"
