#include "osc_packet.h"
#include "remote/http_control.h"
#include "remote/osc_message.h"
#include "test_environment.h"

using namespace cuevane;
using namespace cuevane::test;

namespace {
// "name=value" pairs as an HTTP query, describing the command for the table: "<action> ms=… pos=… …".
QString describe(const ControlParse& p) {
    if (const auto* e = std::get_if<ControlError>(&p)) return QString::number(e->status);
    const auto& c = std::get<ControlCommand>(p);
    QString d = c.name();
    if (c.action == ControlCommand::Action::add || c.action == ControlCommand::Action::subtract)
        d += QStringLiteral(" %1").arg(c.ms);
    if (c.position) d += QStringLiteral(" #%1").arg(*c.position);
    if (c.id) d += " id=" + *c.id;
    if (c.action == ControlCommand::Action::showMessage) d += " \"" + c.text + "\" " + messageColorName(c.color);
    if (c.action == ControlCommand::Action::blackout || c.action == ControlCommand::Action::autoAdvance ||
        c.action == ControlCommand::Action::overtime)
        d += c.on ? " on" : " off";
    return d;
}
}  // namespace

class TestRemoteParsing : public QObject {
    Q_OBJECT
private slots:
    void http_data() {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("expected");
        const struct {
            const char* action;
            const char* query;
            const char* expected;
        } rows[] = {
            {"start", "", "start"},
            {"toggle", "key=x", "toggle"},
            {"message/flash", "", "message/flash"},
            {"add", "ms=30000", "add 30000"},
            {"subtract", "ms=1", "subtract 1"},
            {"add", "ms=86400000", "add 86400000"},
            {"add", "", "400"},
            {"add", "ms=", "400"},
            {"add", "ms=0", "400"},
            {"add", "ms=-5", "400"},
            {"add", "ms=abc", "400"},
            {"add", "ms=NaN", "400"},
            {"add", "ms=1e3", "400"},
            {"add", "ms=30.5", "400"},
            {"add", "ms=9223372036854775808", "400"},
            {"add", "ms=86400001", "400"},
            {"select", "position=2", "select #2"},
            {"select", "id=abc-123", "select id=abc-123"},
            {"select", "", "400"},
            {"select", "position=0", "400"},
            {"select", "position=-1", "400"},
            {"select", "position=2&id=x", "400"},
            {"message/show", "text=Plus+que+5+minutes&color=red", "message/show \"Plus que 5 minutes\" red"},
            {"message/show", "text=%C3%A9t%C3%A9%20%26%20co", "message/show \"été & co\" green"},
            {"message/show", "text=x&color=blue", "400"},
            {"message/show", "", "400"},
            {"blackout", "on=true", "blackout on"},
            {"blackout", "on=0", "blackout off"},
            {"blackout", "on=maybe", "400"},
            {"autoadvance", "on=false", "autoadvance off"},
            {"autoadvance", "", "400"},
            {"overtime", "on=true", "overtime on"},
            {"overtime", "on=no", "400"},
            {"launch", "", "404"},
            {"", "", "404"},
            {"message", "", "404"},
        };
        for (const auto& r : rows)
            QTest::newRow(QByteArray(r.action).append('?').append(r.query).constData())
                << QByteArray(r.action) << QByteArray(r.query) << QString::fromUtf8(r.expected);
        QTest::newRow("text too long") << QByteArray("message/show") << "text=" + QByteArray(501, 'a') << "400";
        QTest::newRow("text at the limit") << QByteArray("message/show") << "text=" + QByteArray(500, 'a')
                                           << "message/show \"" + QString(500, 'a') + "\" green";
    }
    void http() {
        QFETCH(QByteArray, action);
        QFETCH(QByteArray, query);
        QTEST(describe(parseHttpControl(action.toStdString(), query.toStdString())), "expected");
    }

    void keysCompare() {
        QVERIFY(keysMatch("0123456789abcdef", "0123456789abcdef"));
        QVERIFY(!keysMatch("0123456789abcdeF", "0123456789abcdef"));
        QVERIFY(!keysMatch("0123456789abcde", "0123456789abcdef"));
        QVERIFY(!keysMatch("0123456789abcdef0", "0123456789abcdef"));
        QVERIFY(!keysMatch("", "0123456789abcdef"));
        QVERIFY(!keysMatch("", ""));  // no key set: nothing matches
    }

    void oscPackets_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("expected");
        QTest::newRow("start, no type tags") << osc("/cuevane/start", QByteArray()) << "start";
        QTest::newRow("start with a button's int") << osc("/cuevane/start", ",i", oscInt(1)) << "start";
        QTest::newRow("add 30 s") << osc("/cuevane/add", ",i", oscInt(30)) << "add 30000";
        QTest::newRow("subtract 1.5 s as float") << osc("/cuevane/subtract", ",f", oscFloat(1.5f)) << "subtract 1500";
        QTest::newRow("add 0") << osc("/cuevane/add", ",i", oscInt(0)) << "400";
        QTest::newRow("add negative") << osc("/cuevane/add", ",i", oscInt(-30)) << "400";
        QTest::newRow("add NaN") << osc("/cuevane/add", ",f", oscFloat(std::nanf(""))) << "400";
        QTest::newRow("add a year") << osc("/cuevane/add", ",i", oscInt(31536000)) << "400";
        QTest::newRow("add without argument") << osc("/cuevane/add", ",") << "400";
        QTest::newRow("add with a string") << osc("/cuevane/add", ",s", oscString("30")) << "400";
        QTest::newRow("select position") << osc("/cuevane/select", ",i", oscInt(3)) << "select #3";
        QTest::newRow("select id") << osc("/cuevane/select", ",s", oscString("t-1")) << "select id=t-1";
        QTest::newRow("message with colour")
            << osc("/cuevane/message/show", ",ss", oscString("Fin") + oscString("orange")) << "message/show \"Fin\" orange";
        QTest::newRow("message, bad colour")
            << osc("/cuevane/message/show", ",ss", oscString("Fin") + oscString("pink")) << "400";
        QTest::newRow("blackout T") << osc("/cuevane/blackout", ",T") << "blackout on";
        QTest::newRow("blackout 0") << osc("/cuevane/blackout", ",i", oscInt(0)) << "blackout off";
        QTest::newRow("autoadvance string") << osc("/cuevane/autoadvance", ",s", oscString("true")) << "autoadvance on";
        QTest::newRow("overtime F") << osc("/cuevane/overtime", ",F") << "overtime off";
        QTest::newRow("unknown address") << osc("/cuevane/launch", ",") << "404";
        QTest::newRow("other application") << osc("/mixer/fader1", ",f", oscFloat(0.5f)) << "404";
        QTest::newRow("bundle") << QByteArray("#bundle\0", 8) + QByteArray(8, '\0') + oscInt(16) + osc("/cuevane/start") << "501";
        QTest::newRow("empty") << QByteArray() << "400";
        QTest::newRow("not padded") << QByteArray("/cuevane/start") << "400";
        QTest::newRow("no leading slash") << osc("cuevane/start") << "400";
        QTest::newRow("address without NUL") << QByteArray("/cuevane/startxx") << "400";
        QTest::newRow("tags without comma") << osc("/cuevane/add", "i", oscInt(3)) << "400";
        QTest::newRow("int cut") << osc("/cuevane/add", ",i") + QByteArray(4, '\0').left(0) << "400";
        QTest::newRow("trailing bytes") << osc("/cuevane/add", ",i", oscInt(3) + oscInt(4)) << "400";
        QTest::newRow("string argument without NUL") << osc("/cuevane/message/show", ",s") + QByteArray("abcd") << "400";
        QTest::newRow("blob") << osc("/cuevane/add", ",b", oscInt(4) + oscInt(0)) << "400";
        QTest::newRow("many tags") << osc("/cuevane/start", ",iiiiiiiiiiii", QByteArray(48, '\0')) << "400";
        QTest::newRow("64 KB of zeros") << QByteArray(65536, '\0') << "400";
        QTest::newRow("64 KB address") << oscString("/cuevane/" + QByteArray(65000, 'a')) << "404";
    }
    void oscPackets() {
        QFETCH(QByteArray, packet);
        QTEST(describe(parseOscPacket(packet)), "expected");
    }
};

CUEVANE_TEST_MAIN(TestRemoteParsing)
#include "tst_remote_parsing.moc"
