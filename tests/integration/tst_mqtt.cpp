/*
 * Drives MqttLink and the relay executable against a real mosquitto broker. A test gives the link
 * the settings built by on(), changes the room through its notifier, then looks at what the broker
 * retains or at the link's status text. The relay tests start the application binary as a child
 * process and read its HTTP status and log. Connections and deliveries are asynchronous, so
 * results are awaited with QTRY macros, which keep the Qt event loop turning. Preferences and
 * hosted files live in user folders shared by the tests, hence the reset in init() before each
 * one.
 */
#include "mosquitto_broker.h"
#include "net_client.h"
#include "room_fixture.h"
#include "sealed.h"

#include "mqtt/hosted_files.h"
#include "mqtt/mqtt_link.h"
#include "mqtt/relay.h"
#include "platform/preferences.h"
#include "server/encoded_state.h"
#include "server/file_hosting_service.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace cuevane;
using namespace cuevane::test;

namespace {
// These topics carry the show name salle-a, which must stay equal to the default in on() and to
// the --show argument of RelayProcess.
const QString kState = QStringLiteral("cuevane/salle-a/state");
const QString kOnline = QStringLiteral("cuevane/salle-a/online");

// Fields not set here (user, password, TLS, authority, show key) keep the defaults of the struct;
// a test that needs them sets them on the returned copy.
MqttLink::Settings on(int port, const QString& show = QStringLiteral("salle-a")) {
    MqttLink::Settings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.show = show;
    s.station = QStringLiteral("Régie A");
    return s;
}

// The app's link on a real controller, with the real preferences and support directory.
struct LinkedRoom {
    // Declared before link, which is built from its notifier, registry and clock. Members are
    // destroyed in reverse order, so the link goes while these still exist.
    RoomFixture room;
    std::unique_ptr<MqttLink> link = std::make_unique<MqttLink>(*room.notifier, room.platform.registry.find<Preferences>(),
                                                                room.platform.registry.find<StandardDirectories>(), room.clock());
    QString status() const { return link->statusText(); }
};

// False when the program can't be started, takes more than 30 s, crashes or exits with a non-zero
// code. The exit status is tested before the code, which means nothing after a crash.
bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A relay as its users run it: the real executable, without a window.
// The show's key in its environment, as the README says (never on the command line).
struct RelayProcess {
    // Returns without waiting for the relay to be ready: callers poll status() or output() before
    // relying on it.
    RelayProcess(int brokerPort, const QString& dataDir, int port, const QString& key, const QStringList& more = {})
        : port(port) {
        // Standard error is read together with standard output, so output() finds a log line
        // whichever of the two it was written to.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Starts from the inherited environment, so that the child keeps PATH and the like;
        // insert() replaces a key already set there.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUEVANE_SHOW_KEY"), key);
        process.setProcessEnvironment(env);
        process.start(
            QStringLiteral(CUEVANE_BINARY),
            QStringList{QStringLiteral("--relay"), QStringLiteral("--broker"), QStringLiteral("127.0.0.1:%1").arg(brokerPort),
                        QStringLiteral("--show"), QStringLiteral("salle-a"), QStringLiteral("--port"), QString::number(port),
                        QStringLiteral("--data"), dataDir} +
                more);
    }
    // Asks the relay to stop and gives it 5 s; after that the destructor of QProcess kills it. A
    // later relay can then take the same port and data folder.
    ~RelayProcess() {
        process.terminate();
        process.waitForFinished(5000);
    }
    // Gives an empty body when there is no reply, so a QTRY check that looks for text in it just
    // tries again while the relay starts.
    QByteArray status() const { return httpGet(port, "/api/status").value_or(HttpReply{}).body; }
    const QByteArray& output() {
        // readAll() empties the process's buffer. Each reading is added to out, otherwise a line
        // consumed by one check would be lost to the next.
        out += process.readAll();
        return out;
    }
    int port;
    QByteArray out;
    QProcess process;
};
}  // namespace

// Qt Test runs each private slot as a test, apart from the set-up slots and the _data slots, whose
// rows are fed one by one to the slot of the same name.
class TestMqtt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Looks in the system folders, then in PATH: /usr/sbin is often absent from an ordinary
        // user's PATH. A failure here stops the whole run, instead of letting each test fail at
        // its broker.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                                 {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                         .isEmpty() ||
                     !QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty(),
                 "mosquitto is installed by scripts/install-deps.sh");
    }
    // Runs before each test and each data row. Settings saved by one link are loaded by the next
    // one built on the same preferences, so leftovers would change later tests.
    void init() {
        resetUserData();
        FileHostingService::resetForTests();
    }

    // Every commit reaches the broker as the /api/status text, retained; "online" says true, then false at
    // an orderly stop.
    void publishesEveryCommitRetained() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        LinkedRoom f;
        // apply() returns an optional that holds a value when the settings are refused, hence the
        // negation. Acceptance doesn't mean connected: the status text tells that later.
        QVERIFY(!f.link->apply(on(broker.port())));
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Connecté au broker"), 10000);
        f.room.notifier->selectTimer(f.room.addTimers({60000})[0]);
        f.room.notifier->start();
        // Nothing may be retained yet, in which case value_or() gives an empty text and the check
        // is tried again.
        QTRY_VERIFY(broker.retained(kState).value_or(QByteArray()).contains("\"running\":true"));
        // Compared byte for byte, so the order of the fields counts too. The expected text is
        // encoded from the same room and clock that the link was given.
        const std::string expected = EncodedState(f.room.state()).stateObject(f.room.clock().nowMs());
        QCOMPARE(*broker.retained(kState), QByteArray::fromStdString(expected));
        QCOMPARE(broker.retained(kOnline), std::optional<QByteArray>("true"));
        // Destroys the link alone, while the room and the broker go on, so that the broker can
        // still be asked what was left on the topic.
        f.link.reset();
        QTRY_COMPARE(broker.retained(kOnline), std::optional<QByteArray>("false"));
    }

    // No broker at start, a broker that dies mid-show and one that comes back empty: the show goes on, the
    // panel says what happens, and the broker gets the current state again.
    void survivesTheBrokerComingAndGoing() {
        MosquittoBroker broker;
        LinkedRoom f;
        // The broker has a port but isn't started, so nothing answers there. apply() accepts all
        // the same: it judges the settings, not whether the broker can be reached.
        QVERIFY(!f.link->apply(on(broker.port())));
        QTRY_VERIFY_WITH_TIMEOUT(f.status().startsWith(QStringLiteral("Broker injoignable — nouvel essai dans ")), 5000);
        // Selected while there is no connection. Finding title A at the broker later shows that
        // connecting sends the current state, without waiting for another commit.
        f.room.notifier->selectTimer(f.room.addTimers({60000})[0]);
        QVERIFY(broker.start());
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Connecté au broker"), 15000);
        QTRY_VERIFY(broker.retained(kState).value_or(QByteArray()).contains("\"title\":\"A\""));
        broker.kill();
        QTRY_VERIFY_WITH_TIMEOUT(f.status().startsWith(QStringLiteral("Broker injoignable")), 5000);
        f.room.notifier->start();
        // Checked at once, without QTRY: starting the timer must not depend on the broker, which
        // is down at this point.
        QVERIFY(f.room.state().transport().running());
        QVERIFY(broker.start());  // without persistence: nothing retained
        // The new broker starts with nothing retained and the timer was started while it was down,
        // so this text can only come from the link publishing again after it reconnects. The 20 s
        // leave time for the delay between tries.
        QTRY_VERIFY_WITH_TIMEOUT(broker.retained(kState).value_or(QByteArray()).contains("\"running\":true"), 20000);
    }

    void refusedCredentialsAreSaid() {
        QTemporaryDir dir;
        const QString passwords = dir.filePath(QStringLiteral("passwd"));
        // With -b the password is taken from the arguments instead of a prompt, which would block
        // the test; -c creates the file.
        QVERIFY(run(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), QStringLiteral("-c"), passwords, QStringLiteral("regie"), QStringLiteral("secret")}));
        // The extra lines go into the broker's configuration. dir is declared before the broker
        // and so outlives it, which keeps the password file in place while the broker runs.
        MosquittoBroker broker("password_file " + passwords.toUtf8() + "\nallow_anonymous false\n");
        QVERIFY(broker.start());
        LinkedRoom f;
        MqttLink::Settings s = on(broker.port());
        s.user = QStringLiteral("regie");
        s.password = QStringLiteral("faux");
        // A wrong password is accepted by apply(), since the broker alone can judge it; the
        // refusal shows up in the status.
        QVERIFY(!f.link->apply(s));
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Refusé : identifiants"), 10000);
        s.password = QStringLiteral("secret");
        // The same link is used again: new settings must replace the refused ones and connect
        // without a new MqttLink.
        QVERIFY(!f.link->apply(s));
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Connecté au broker"), 10000);
    }

    // TLS checks the broker's certificate against the authority given: another authority is refused.
    void tlsNeedsTheRightAuthority() {
        QTemporaryDir dir;
        auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
        // Makes a self-signed authority, with an unencrypted key so that openssl asks for no
        // passphrase. Both authorities bear the same name, Test CA, so refusing the other one must
        // rest on its key and not on the issuer's name.
        auto makeCa = [&](const char* key, const char* cert) {
            return run(QStringLiteral("openssl"),
                       {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                        QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=Test CA"), QStringLiteral("-keyout"), path(key), QStringLiteral("-out"), path(cert)});
        };
        QVERIFY(makeCa("ca.key", "ca.pem"));
        QVERIFY(makeCa("other.key", "other.pem"));
        QVERIFY(run(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                     QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), path("server.key"),
                     QStringLiteral("-out"), path("server.csr")}));
        writeFile(path("san.ext"), "subjectAltName=IP:127.0.0.1\n");
        QVERIFY(run(
            QStringLiteral("openssl"),
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"), QStringLiteral("-CA"),
             path("ca.pem"), QStringLiteral("-CAkey"), path("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), path("san.ext"), QStringLiteral("-out"), path("server.pem")}));
        MosquittoBroker broker("certfile " + path("server.pem").toUtf8() + "\nkeyfile " + path("server.key").toUtf8() + "\n");
        QVERIFY(broker.start());
        LinkedRoom f;
        MqttLink::Settings s = on(broker.port());
        s.tls = true;
        // A well-formed authority, but not the one that signed server.pem. It is tried first, so
        // that the success with ca.pem further down also shows recovery from the refusal.
        s.caFile = path("other.pem");
        QVERIFY(!f.link->apply(s));
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Refusé : certificat du broker non reconnu (TLS)"), 10000);
        s.caFile = path("ca.pem");
        QVERIFY(!f.link->apply(s));
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Connecté au broker"), 10000);
    }

    // A second app under a name already online publishes nothing and says so.
    void aNameOnlineIsTaken() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        LinkedRoom first;
        first.room.addTimers({60000});
        QVERIFY(!first.link->apply(on(broker.port())));
        QTRY_COMPARE_WITH_TIMEOUT(first.status(), QStringLiteral("Connecté au broker"), 10000);
        // The first must be online, with its state retained, before the second arrives; otherwise
        // the second could be the one to get the name.
        QTRY_VERIFY(broker.retained(kState).value_or(QByteArray()).contains("\"title\":\"A\""));
        {
            RoomFixture second;
            // The first room has a single timer, titled A. The second also has a timer B and
            // selects it, so a B at the broker could only come from the second.
            second.notifier->selectTimer(second.addTimers({60000, 60000})[1]);
            // Given no preferences and no directories, so it doesn't share the settings the first
            // link stored.
            MqttLink link(*second.notifier, nullptr, nullptr, second.clock());
            QVERIFY(!link.apply(on(broker.port())));
            QTRY_VERIFY_WITH_TIMEOUT(link.statusText().startsWith(QStringLiteral("Nom déjà pris")), 10000);
            second.notifier->start();
            // That nothing is published can't be polled for. The wait keeps the event loop running
            // long enough for a wrong message to go out and be seen.
            QTest::qWait(300);
            QVERIFY(!broker.retained(kState).value_or(QByteArray()).contains("\"title\":\"B\""));
        }
        // Leaving, the second did not say "false" for the first.
        QCOMPARE(broker.retained(kOnline), std::optional<QByteArray>("true"));
    }

    // The show name becomes one level of a topic, as in cuevane/salle-a/state, where MQTT gives +
    // and / a meaning of their own. Port 70000 is above 65535, the highest there is.
    void settingsAreChecked_data() {
        QTest::addColumn<QString>("show");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("lettres chiffres tiret") << "Salle-2" << 1883 << true;
        QTest::newRow("joker d'abonnement") << "salle+" << 1883 << false;
        QTest::newRow("niveau de sujet") << "a/b" << 1883 << false;
        QTest::newRow("accent") << "théâtre" << 1883 << false;
        QTest::newRow("vide") << "" << 1883 << false;
        QTest::newRow("port") << "salle" << 70000 << false;
    }
    void settingsAreChecked() {
        QFETCH(QString, show);
        QFETCH(int, port);
        QFETCH(bool, accepted);
        RoomFixture f;
        MqttLink link(*f.notifier, f.platform.registry.find<Preferences>(), nullptr, f.clock());
        MqttLink::Settings s = on(port, show);
        s.host = QStringLiteral("127.0.0.1");
        // The answer is read straight from apply(), so no broker is needed for these rows.
        QCOMPARE(!link.apply(s).has_value(), accepted);
        // Refused settings must leave the link disabled, even though the ones passed in say
        // enabled.
        QCOMPARE(link.settings().enabled, accepted);
        // Kept for the next start, the password in the owner-only preferences.
        if (accepted) {
            // A second link on the same preferences gets no apply(): what it holds was loaded from
            // storage, and the comparison covers the whole Settings value.
            MqttLink again(*f.notifier, f.platform.registry.find<Preferences>(), nullptr, f.clock());
            QCOMPARE(again.settings(), link.settings());
        }
    }

    void relayArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("key");  // CUEVANE_SHOW_KEY
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("brokerPort");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("valid");
        const QString key = ShowKey::generate();
        auto base = [](QStringList more) { return QStringList{"--relay", "--show", "salle-a"} + more; };
        QTest::newRow("nom et port") << base({"--broker", "mq.local:1884", "--port", "9090"}) << key << "mq.local" << 1884 << 9090
                                     << true;
        QTest::newRow("port par défaut") << base({"--broker", "10.0.0.2"}) << key << "10.0.0.2" << 1883 << 8080 << true;
        // The brackets separate the colons of the address from the one before the port, and are
        // dropped from the host: [::1]:1885 gives ::1 and 1885.
        QTest::newRow("IPv6") << base({"--broker", "[::1]:1885"}) << key << "::1" << 1885 << 8080 << true;
        QTest::newRow("sans broker") << base({}) << key << "" << 0 << 0 << false;
        QTest::newRow("port invalide") << base({"--broker", "h:0"}) << key << "" << 0 << 0 << false;
        // Written out without base(), which would already supply a valid --show.
        QTest::newRow("nom invalide") << QStringList{"--relay", "--broker", "h", "--show", "a/#"} << key << "" << 0 << 0 << false;
        QTest::newRow("option inconnue") << base({"--broker", "h", "--password", "x"}) << key << "" << 0 << 0 << false;
        // Safe by default: without the key a relay follows nothing; --no-key is the operator's explicit choice.
        QTest::newRow("sans clé") << base({"--broker", "h"}) << ""
                                  << "" << 0 << 0 << false;
        QTest::newRow("clé illisible") << base({"--broker", "h"}) << "abc"
                                       << "" << 0 << 0 << false;
        QTest::newRow("sans vérification") << base({"--broker", "h", "--no-key"}) << ""
                                           << "h" << 1883 << 8080 << true;
        QTest::newRow("fichier de clé absent") << base({"--broker", "h", "--key-file", "/nonexistent"}) << ""
                                               << "" << 0 << 0 << false;
    }
    void relayArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, key);
        QFETCH(bool, valid);
        // The result is a variant: the options, or a QString when the arguments are refused. The
        // key column is passed as the third argument, so the environment of the test process isn't
        // touched.
        const auto parsed = parseRelayArguments(args, QString(), key);
        QCOMPARE(std::holds_alternative<RelayOptions>(parsed), valid);
        // std::get would throw on a refused row, which holds no options.
        if (!valid) return;
        const auto& o = std::get<RelayOptions>(parsed);
        QTEST(o.brokerHost, "host");
        QTEST(o.brokerPort, "brokerPort");
        QTEST(o.port, "port");
    }

    // The bound on images received from the broker counts what a previous run left in the folder.
    void receivedImagesCountWhatIsOnDisk() {
        QTemporaryDir dir;
        // Fills the folder exactly to the limit before ReceivedFiles exists, so its count has to
        // come from the disk and not from its own calls to store().
        for (int i = 0; i < ReceivedFiles::kMaxFiles; ++i) writeFile(dir.filePath(QStringLiteral("image-%1.png").arg(i)), "PNG");
        ReceivedFiles files(dir.path());
        QVERIFY(!files.store("nouvelle.png", "PNG"));
        // Replacing image-3.png leaves the number of files unchanged, so it passes at the limit
        // where the new name was refused.
        QVERIFY(files.store("image-3.png", "PNG2"));  // one already there may be replaced
        // A refused file must not be left behind, or the folder would grow past the bound anyway.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nouvelle.png"))));
    }

    // A key file: one key, or a key per show ("nom clé") for a relay of every show.
    void relayKeyFile() {
        QTemporaryDir dir;
        const QString a = ShowKey::generate(), b = ShowKey::generate();
        const QString path = dir.filePath(QStringLiteral("cles"));
        // Lines are a show name, a space and its key; the line starting with # is skipped.
        writeFile(path, ("# salles\nsalle-a " + a + "\nsalle-b " + b + "\n").toUtf8());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The + is accepted here, for a relay that follows all shows, whereas a link refuses it in
        // its own show name. No key argument is passed, so the keys come from the file.
        const auto parsed = parseRelayArguments({"--relay", "--broker", "h", "--show", "+", "--key-file", path}, QString());
        QVERIFY(std::holds_alternative<RelayOptions>(parsed));
        QCOMPARE(std::get<RelayOptions>(parsed).showKeys.value("salle-b"), b);
        // A key that can't be read refuses the arguments as a whole; the relay doesn't start with
        // that show left out.
        writeFile(path, "salle-a pas-une-cle\n");
        QVERIFY(std::holds_alternative<QString>(
            parseRelayArguments({"--relay", "--broker", "h", "--show", "+", "--key-file", path}, QString())));
    }

    // The app → broker → a relay process → its viewers: the show, its hosted logo; a stranger's huge or
    // deeply nested state is refused and the last good one stays; a relay restarted gets the current show.
    void relayServesTheShow() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        LinkedRoom f;
        f.room.notifier->selectTimer(f.room.addTimers({60000})[0]);
        // The length counts the byte 0x89 and the 19 characters after it; change the text and the
        // number together.
        const QByteArray logo("\x89PNG fake logo bytes", 20);
        // The logo is in place before the link is applied, and the customization names it by the
        // path under which the relay is asked for it further down.
        QDir().mkpath(supportDirectory() + QStringLiteral("/hosted_images"));
        writeFile(supportDirectory() + QStringLiteral("/hosted_images/logo.png"), logo);
        f.room.notifier->updateCustomization(f.room.state().customization()->copyWith(
            {.logoUrl = std::optional<QString>(QStringLiteral("/hosted_images/logo.png"))}));
        QVERIFY(!f.link->apply(on(broker.port())));
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Connecté au broker"), 10000);
        // on() sets no key, so this one was made by the link. The relay needs the same one to
        // accept what the link publishes.
        const QString key = f.link->settings().showKey;
        QVERIFY(ShowKey::parse(key));  // made when the show was named

        QTemporaryDir data;
        const int port = freePort();
        {
            // The inner block ends this relay before the second one starts on the same port and
            // data folder.
            RelayProcess relay(broker.port(), data.path(), port, key);
            QTRY_VERIFY_WITH_TIMEOUT(relay.status().contains("\"title\":\"A\""), 10000);
            // The relay was started with a data folder of its own, yet must serve the same bytes
            // as the file in the app's support folder.
            QTRY_COMPARE(httpGet(port, "/hosted_images/logo.png").value_or(HttpReply{}).body, logo);
            // Viewers can't drive the show through a relay: the control route answers 404.
            QCOMPARE(httpGet(port, "/api/control/toggle", "POST").value_or(HttpReply{}).status, 404);
            f.room.notifier->start();
            QTRY_VERIFY(relay.status().contains("\"running\":true"));

            // A stranger's state, and one sealed with another key: refused before they are read.
            const QByteArray forged = QByteArray(broker.retained(kState).value_or(QByteArray())).replace("\"A\"", "\"PIRATE\"");
            // Published retained on the state topic, so it takes the place of the good state at
            // the broker; the relay has to go on serving the one it accepted before.
            QVERIFY(broker.publish(kState, forged, true));
            // This one does carry a seal, but made with a freshly generated key, so it is refused
            // for another reason than the bare one and logs another message.
            QVERIFY(broker.publish(kState, forged, true, sealed(ShowKey::generate(), kState, forged, "Intrus", 99, 1)));
            QTRY_VERIFY(relay.output().contains("sans authentifiant"));
            QTRY_VERIFY(relay.output().contains("authentifiant faux"));
            // Sealed with the key (by a post whose name sorts after: the writer writes over it), but not a show a
            // file could hold: refused when read.
            const QString deep = data.filePath(QStringLiteral("deep.json"));
            // 200,000 bytes in all: modest in size, but nested 100,000 levels deep, so depth is
            // what is tested here.
            const QByteArray deepText = QByteArray(100000, '[') + QByteArray(100000, ']');
            writeFile(deep, deepText);
            QVERIFY(broker.publishFile(kState, deep, true, sealed(key, kState, deepText, "Régie Z", 1, f.room.clock().nowMs())));
            const QString huge = data.filePath(QStringLiteral("huge.json"));
            // Well-formed JSON around a string of 52,428,800 bytes, so its size is what sets it
            // apart and not its syntax.
            const QByteArray hugeText = "{\"version\":1,\"timers\":[\"" + QByteArray(50 * 1024 * 1024, 'x') + "\"]}";
            writeFile(huge, hugeText);
            QVERIFY(broker.publishFile(kState, huge, true, sealed(key, kState, hugeText, "Régie Z", 1, f.room.clock().nowMs())));
            QTRY_VERIFY(relay.output().contains("état reçu refusé"));
            // The log check above is satisfied by the first of the two refusals. This pause gives
            // the other message time to arrive before the relay is checked one last time.
            QTest::qWait(500);
            QVERIFY(relay.status().contains("\"title\":\"A\""));
            // Being still alive matters as much as the title: neither message may bring the
            // process down.
            QVERIFY(relay.process.state() == QProcess::Running);
        }
        // Paused while no relay runs. The first relay last saw the timer running, so false below
        // shows that the new one got the current state and isn't serving what was left in the
        // shared data folder.
        f.room.notifier->pause();
        RelayProcess restarted(broker.port(), data.path(), port, key);
        QTRY_VERIFY_WITH_TIMEOUT(restarted.status().contains("\"title\":\"A\""), 10000);
        QVERIFY(restarted.status().contains("\"running\":false"));
    }

    // A console whose clock is a minute ahead of the relay's: the relay's viewers still count right.
    void relayCorrectsTheWritersClock() {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        QTemporaryDir data;
        const QString key = ShowKey::generate();
        RelayProcess relay(broker.port(), data.path(), freePort(), key);
        // The state below is sent without being retained, so a relay not yet subscribed would
        // never receive it.
        QTRY_VERIFY_WITH_TIMEOUT(relay.output().contains("connecté au broker"), 10000);
        // The test plays the console itself. With the relay's time as T, utc_now is T + 60000 and
        // started_at is T + 50000: ten seconds into the timer by the console's clock, but 50 s in
        // the future by the relay's.
        const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + 60000;
        const QByteArray state =
            "{\"version\":1,\"utc_now\":" + QByteArray::number(ahead) +
            ",\"timers\":[{\"id\":\"t\",\"title\":\"Keynote\",\"duration_ms\":300000}],\"current_id\":\"t\","
            "\"transport\":{\"running\":true,\"started_at\":" +
            QByteArray::number(ahead - 10000) +
            ",\"remaining_ms\":300000,\"elapsed_ms\":0},\"message\":{\"text\":\"\",\"color\":\"green\","
            "\"visible\":false,\"flash\":false},\"auto_advance\":false,\"blackout\":false,\"customization\":{}}";
        QVERIFY(broker.publish(kState, state, false, sealed(key, kState, state, "Régie", 1, ahead)));  // live, as sent
        QTRY_VERIFY(relay.status().contains("Keynote"));
        const QJsonObject served = QJsonDocument::fromJson(relay.status()).object();
        // Milliseconds since 1970 don't fit in 32 bits, hence toInteger(). A missing field gives
        // 0, which fails the check below.
        const qint64 startedAt = served["transport"].toObject()["started_at"].toInteger();
        // Taking the 60000 ms lead off T + 50000 gives T - 10000. The present time is read again
        // here, later than for the message, so 2 s are allowed for delivery; without the
        // correction the gap would be about 60 s.
        const qint64 expected = QDateTime::currentMSecsSinceEpoch() - 10000;
        QVERIFY2(std::abs(startedAt - expected) < 2000, qPrintable(QString::number(startedAt - expected)));
        QTRY_VERIFY(relay.output().contains("a 60.0 s d'avance"));
    }
};

int main(int argc, char** argv) {
    // Comes before anything that could look up a user folder, since the tests write preferences
    // and images there.
    isolateUserDirectories();
    QApplication app(argc, argv);
    // Qt builds the application's standard folders from this name, so it is set before any test
    // runs.
    QApplication::setApplicationName(QStringLiteral("Cuevane"));
    TestMqtt tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_mqtt.moc"
