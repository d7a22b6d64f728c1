/*
 * Drives the operator console as a user would and checks what it shows. A test builds a
 * ConsoleFixture, changes the show through f.room() or through synthesized clicks and keys, then
 * reads the outcome from f.state(), labels, palettes or grabbed pixels. Time is usually moved by
 * hand with f.platform.clock, so countdown values are exact; a few tests build the fixture with
 * false and wait while the countdown runs by itself. A plain QCOMPARE after an action demands the
 * result at once, while the QTRY_ forms spin the event loop for results that arrive later. The
 * application palette and the theme outlive a fixture, so a test that changes them puts the light
 * scheme back.
 */
#include "console/common/color_chip.h"
#include "console/common/toggle_switch.h"
#include "console/common/transient_notice.h"
#include "console/pages/controller_page.h"
#include "console/rundown/rundown_list.h"
#include "console/rundown/rundown_model.h"
#include "console/rundown/timer_editor_dialog.h"
#include "console/rundown/timer_list_item.h"
#include "console/show/advanced_controls.h"
#include "console/show/live_timer_display.h"
#include "console/show/message_controls.h"
#include "console/show/show_progress_bar_live.h"
#include "console/show/transport_controls.h"
#include "console/theme/theme.h"
#include "core/support/log.h"
#include "core/support/time_of_day.h"
#include "platform/preferences.h"
#include "platform/sound_player.h"
#include "server/server_provider.h"
#include "stepped_animations.h"
#include "timecode/timecode_chase.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QToolButton>
#include <QToolTip>

using namespace cuevane;
using namespace cuevane::test;

namespace {
// Returns a marker instead of dereferencing null when no label has that name, so a comparison
// fails with readable text: a lost "timerCount" label gives "<missing timerCount>" rather than a
// crash.
QString labelText(QWidget* root, const QString& name) {
    auto* l = root->findChild<QLabel*>(name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
}
// Reads the colour from the palette rather than from pixels, so the check does not depend on fonts
// or antialiasing.
QColor textColour(QWidget* w) { return w->palette().color(QPalette::WindowText); }
RundownList* rundown(ConsoleFixture& f) { return f.find<RundownList>("rundownList"); }
// Clicks a button painted on a row of the rundown, where the operator would.
void clickRow(ConsoleFixture& f, int row, TimerListItem::Button which) {
    // The row buttons are painted, not child widgets, so there is nothing to find by name: the
    // point is computed from the row's rectangle and sent to the viewport, which is where an item
    // view receives its mouse events. A failed QVERIFY leaves this helper only, and the calling
    // test goes on.
    RundownList* list = rundown(f);
    QVERIFY(list && row < list->count());
    // Scroll before asking for the rectangle: rowRect is in viewport coordinates, so a rectangle
    // read earlier would be stale once the list moves, and a row out of view could not be clicked.
    list->scrollTo(list->rundownModel()->index(row));
    const QPoint at = TimerListItem::buttonRect(list->rowRect(row), which).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}
}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared. A slot whose name ends in _data is not a test; it fills the table for the slot with
// the same name before the suffix.
class TestConsole : public QObject {
    Q_OBJECT
private slots:
    // Walks the ten buttons through three situations: an empty rundown, a rundown with nothing
    // current, and a current timer. The names are compared one by one so that a failure says which
    // button is wrong.
    void transportEnabledStatesAndStartPause() {
        ConsoleFixture f;
        auto* panel = f.find<TransportControls>("transportControls");
        const QStringList all{"previousButton", "startPauseButton", "resetButton", "nextButton", "adjust-1m",
                              "adjust-10s",     "adjust-1s",        "adjust+1s",   "adjust+10s", "adjust+1m"};
        // With no timer at all there is nothing to cue, so even start and next must be off.
        for (const auto& name : all) QVERIFY2(!f.button(panel, name)->isEnabled(), qPrintable(name));
        const auto ids = f.addTimers({60000});
        // Nothing current: ▶ and ⏭ cue the first timer, the rest waits for one.
        for (const auto& name : all)
            QVERIFY2(f.button(panel, name)->isEnabled() == (name == "startPauseButton" || name == "nextButton"),
                     qPrintable(name));
        // Selecting makes all ten available without starting anything, which is why the "running"
        // property read below is still false.
        f.room().selectTimer(ids[0]);
        for (const auto& name : all) QVERIFY2(f.button(panel, name)->isEnabled(), qPrintable(name));
        auto* startPause = f.button(panel, "startPauseButton");
        // The button publishes its state as a Qt property, so the test can follow it without
        // comparing icons. It has to agree with the transport after each click.
        QCOMPARE(startPause->property("running").toBool(), false);
        f.click(startPause);
        QVERIFY(f.state().transport().running());
        QCOMPARE(startPause->property("running").toBool(), true);
        f.click(startPause);
        QVERIFY(!f.state().transport().running());
    }

    // An adjustment locks the adjust buttons for a short time, so a burst of clicks counts once.
    // Both ways in are tested: the handler called directly, then the real buttons.
    void adjustmentLock() {
        ConsoleFixture f;
        auto* panel = f.find<TransportControls>("transportControls");
        const auto ids = f.addTimers({60000, 30000});
        f.room().selectTimer(ids[0]);
        auto* plus10 = f.button(panel, "adjust+10s");
        // The handler is called directly because a disabled button would swallow the clicks before
        // its own guard was reached. Of the five calls only the first runs: 60000 + 10000 = 70000,
        // not 110000.
        for (int i = 0; i < 5; ++i) panel->_handleTimeAdjustment([&] { f.room().addTime(10000); });
        QCOMPARE(f.state().transport().remainingMs(), 70000);
        QVERIFY(!plus10->isEnabled());
        QVERIFY(!f.button(panel, "adjust-1m")->isEnabled());
        // The transport buttons keep working during the lock (time added is the operator's: asked twice).
        QVERIFY(f.button(panel, "nextButton")->isEnabled());
        // The first click only raises the question, as the added time makes this timer count as
        // one in use; the second click moves to the 30 s timer.
        f.click(f.button(panel, "nextButton"));
        f.click(f.button(panel, "nextButton"));
        QCOMPARE(*f.state().currentId(), ids[1]);
        // The lock must have ended before the next part, otherwise the click on +10s would be
        // refused and the sums below would not hold.
        QTRY_VERIFY_WITH_TIMEOUT(plus10->isEnabled(), 600);
        // Clicks on the real button: the first passes, the rest are refused.
        f.click(plus10);
        QTest::mouseClick(plus10, Qt::LeftButton);  // disabled: no effect
        // 30000 + 10000 = 40000: the second click landed on a disabled button and added nothing.
        QCOMPARE(f.state().transport().remainingMs(), 40000);
        f.click(f.button(panel, "adjust-1m"));  // still locked
        QCOMPARE(f.state().transport().remainingMs(), 40000);
        QTRY_VERIFY_WITH_TIMEOUT(plus10->isEnabled(), 600);
        // 40000 - 60000 would be -20000, and the remaining time stops at 0 instead.
        f.click(f.button(panel, "adjust-1m"));
        QCOMPARE(f.state().transport().remainingMs(), 0);  // the floor is the controller's
    }

    // The column names are the keys QFETCH and QTEST use in the test below, so both sides must be
    // renamed together. The rows sit on each threshold and 1 ms above it, because a threshold
    // belongs to the colour it starts: 120001 is still green, 120000 is orange.
    void liveDisplayColours_data() {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // The timer: 10 min, yellow at 2 min, red at 30 s.
        QTest::newRow("green") << qint64(120001) << "02:00"
                               << "green";
        QTest::newRow("at yellow") << qint64(120000) << "02:00"
                                   << "orange";
        QTest::newRow("above red") << qint64(30001) << "00:30"
                                   << "orange";
        QTest::newRow("at red") << qint64(30000) << "00:30"
                                << "red";
        // Seconds are cut, not rounded: 999 ms reads 00:00, just as 120001 ms reads 02:00.
        QTest::newRow("last second") << qint64(999) << "00:00"
                                     << "red";
        QTest::newRow("zero") << qint64(0) << "00:00"
                              << "red";
    }
    void liveDisplayColours() {
        QFETCH(qint64, remaining);
        ConsoleFixture f;
        f.room().addTimer(Cuevane("T", 600000, {.warnYellowMs = 120000, .warnRedMs = 30000}));
        f.room().selectTimer(f.state().timers()[0].id());
        // Reaches the wanted value by subtraction, with the timer stopped, so no time can slip by
        // between the set-up and the check. For the first row, 600000 - 120001 = 479999 is taken
        // off, which leaves 120001.
        f.room().subtractTime(600000 - remaining);
        auto* display = f.find<LiveTimerDisplay>("liveTimerDisplay");
        // Refreshes by hand instead of waiting for the display's own update, so the text and
        // colour can be compared straight away.
        display->refresh();
        // QTEST compares with the "text" column of the row being run, which saves fetching it into
        // a variable.
        QTEST(display->text(), "text");
        QFETCH(QString, colour);
        // A colour name other than "green" or "orange" falls through to red, so a new row with
        // another colour needs a branch here.
        const QColor expected = colour == "green" ? Theme::green() : colour == "orange" ? Theme::orange() : Theme::red();
        QCOMPARE(textColour(display), expected);
    }

    // Checks that the display follows the clock without refresh() being called: each QTRY_COMPARE
    // waits for it to update by itself.
    void liveDisplayRunsFromTheClock() {
        ConsoleFixture f;
        auto* display = f.find<LiveTimerDisplay>("liveTimerDisplay");
        QCOMPARE(display->text(), QStringLiteral("00:00"));
        QCOMPARE(textColour(display), Theme::red());  // no current timer
        const auto ids = f.addTimers({3600000});
        f.room().selectTimer(ids[0]);
        // One hour is written 60:00: this format has no hours field, and the last check confirms
        // it with 125 minutes as 125:00.
        QTRY_COMPARE(display->text(), QStringLiteral("60:00"));
        f.room().start();
        // 3600000 - 61500 = 3538500 ms, that is 3538 whole seconds, or 58 min 58 s.
        f.platform.clock->advanceMs(61500);
        QTRY_COMPARE(display->text(), QStringLiteral("58:58"));
        // Ten hours go far past the end. With overtime not turned on, the countdown stays at 00:00
        // instead of going negative.
        f.platform.clock->advanceMs(10 * 3600000);
        QTRY_COMPARE(display->text(), QStringLiteral("00:00"));
        QCOMPARE(LiveTimerDisplay::_formatTime(125 * 60000), QStringLiteral("125:00"));
    }

    // The progress is the sum of the durations before the current timer plus the time used in it,
    // over the total. refresh() is called before each group of checks so that the labels are up to
    // date.
    void showProgressTexts() {
        ConsoleFixture f;
        auto* bar = f.find<ShowProgressBarLive>("showProgressBarLive");
        QVERIFY(!bar->isVisible());
        const auto ids = f.addTimers({600000, 600000, 600000});
        bar->refresh();
        QVERIFY(bar->isVisible());
        QCOMPARE(labelText(bar, "showProgressTimes"), QStringLiteral("0:00 / 30:00"));
        QCOMPARE(labelText(bar, "showProgressPercent"), QStringLiteral("0.0% complété"));
        QCOMPARE(labelText(bar, "showProgressLeft"), QStringLiteral("Reste: 30:00"));
        QCOMPARE(labelText(bar, "showProgressCount"), QStringLiteral("3 timers au total"));
        // Without a current timer there is no position to give, so that label is hidden while the
        // count of timers stays.
        QVERIFY(!bar->findChild<QLabel*>("showProgressPosition")->isVisible());

        // Selecting the second timer counts the first as done in full, though it was never run: 10
        // of 30 minutes, 33.3%.
        f.room().selectTimer(ids[1]);
        bar->refresh();
        QCOMPARE(labelText(bar, "showProgressTimes"), QStringLiteral("10:00 / 30:00"));
        QCOMPARE(labelText(bar, "showProgressPercent"), QStringLiteral("33.3% complété"));
        QCOMPARE(labelText(bar, "showProgressLeft"), QStringLiteral("Reste: 20:00"));
        QCOMPARE(labelText(bar, "showProgressPosition"), QStringLiteral("Timer 2 / 3"));

        f.room().start();
        // Six minutes of the second timer: 10 + 6 = 16 of 30 minutes, 53.3%. The pause that
        // follows freezes this amount while the labels are compared.
        f.platform.clock->advanceMs(360000);
        f.room().pause();
        bar->refresh();
        QCOMPARE(labelText(bar, "showProgressTimes"), QStringLiteral("16:00 / 30:00"));
        QCOMPARE(labelText(bar, "showProgressPercent"), QStringLiteral("53.3% complété"));
        f.room().start();
        f.platform.clock->advanceMs(3600000);  // far past the end of the current timer
        bar->refresh();
        // The time used in a timer is capped at its duration. An hour more on a 10-minute timer
        // gives 10 + 10 = 20 minutes, so a late speaker does not push the progress into the next
        // timer's share.
        QCOMPARE(labelText(bar, "showProgressTimes"), QStringLiteral("20:00 / 30:00"));

        // The last timer run to its exact end brings the total to 30 of 30 minutes, the case where
        // the percentage must reach 100.0 and what is left must be 0:00.
        f.room().selectTimer(ids[2]);
        f.room().start();
        f.platform.clock->advanceMs(600000);
        bar->refresh();
        QCOMPARE(labelText(bar, "showProgressPercent"), QStringLiteral("100.0% complété"));
        QCOMPARE(labelText(bar, "showProgressLeft"), QStringLiteral("Reste: 0:00"));

        f.room().replaceAllTimers({Cuevane("Long", 90 * 60000)});
        bar->refresh();
        // From one hour on, this format adds an hours field, unlike the countdown: 90 minutes
        // reads 1:30:00, while 59 min 59 s stays 59:59 in the last check.
        QCOMPARE(labelText(bar, "showProgressTimes"), QStringLiteral("0:00 / 1:30:00"));
        QCOMPARE(labelText(bar, "showProgressCount"), QStringLiteral("1 timer au total"));
        // With the schedule in use, what is left is the projection's: a lunch "Jusqu'à" a time 15 min away
        // and a timer of 3 min after it leave 18 min, whatever their nominal durations say; started, the lunch
        // takes the span it really covers as its duration, and the total says so too.
        f.platform.clock->setMs(QDateTime(QDate::currentDate(), QTime(10, 0)).toMSecsSinceEpoch());
        Cuevane::Options lunch;
        lunch.endAt = parseTimeOfDay(QStringLiteral("10:15"));
        f.room().replaceAllTimers({Cuevane("Déjeuner", 5 * 60000, lunch), Cuevane("Reprise", 3 * 60000)});
        f.room().start();
        bar->refresh();
        // The nominal durations would give 5 + 3 = 8 minutes. From 10:00 the lunch really covers
        // 15, so the total is 15 + 3 = 18.
        QCOMPARE(labelText(bar, "showProgressTimes"), QStringLiteral("0:00 / 18:00"));
        QCOMPARE(labelText(bar, "showProgressLeft"), QStringLiteral("Reste: 18:00"));
        f.room().replaceAllTimers({Cuevane("Zero", 0)});
        bar->refresh();
        // One timer exists but the total is 0, and a percentage of nothing has no meaning, so the
        // bar is hidden as it is for an empty rundown.
        QVERIFY(!bar->isVisible());
        QCOMPARE(ShowProgressBarLive::_formatDuration(59 * 60000 + 59000), QStringLiteral("59:59"));
    }

    // Works through one dialog from empty to saved. A refused save leaves it open with a notice,
    // so the same pointer serves until the last save.
    void editorValidationAndPresets() {
        ConsoleFixture f;
        f.click(f.button(f.app, "createTimerButton"));
        // The dialog is a window of its own, so it is looked up by the fixture's static helper and
        // not among the children of the app widget.
        auto* dialog = ConsoleFixture::dialog<TimerEditorDialog>("timerEditorDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Nouveau timer"));
        QCOMPARE(dialog->_minutesController->text(), QStringLiteral("0"));
        QCOMPARE(dialog->_secondsController->text(), QStringLiteral("0"));
        // Both the title and the duration are wrong here, and only the title is complained of: the
        // title is checked first and one notice is shown at a time.
        f.click(f.button(dialog, "saveButton"));
        QCOMPARE(currentNotice(dialog), QStringLiteral("Le titre est requis"));
        // Said where it covers none of the editor's buttons, and every label reads whole.
        auto* notice = dialog->findChild<QLabel*>("transientNotice");
        // The notice and the buttons may have different parents, so their rectangles are mapped to
        // the dialog before being compared.
        const QRect noticeRect(notice->mapTo(dialog, QPoint(0, 0)), notice->size());
        for (const char* button : {"saveButton", "cancelButton"})
            QVERIFY(!noticeRect.intersects(
                QRect(f.button(dialog, button)->mapTo(dialog, QPoint(0, 0)), f.button(dialog, button)->size())));
        // A label that does not wrap is cut when its text is wider than itself. The notice is left
        // out because it is not one of the form's own labels.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && label != notice && !label->wordWrap())
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
        // The trailing space is deliberate: it must survive the presets and the save, which shows
        // that the title is stored as typed and not trimmed.
        QTest::keyClicks(dialog->_titleController, "Keynote ");
        f.click(f.button(dialog, "saveButton"));
        QCOMPARE(currentNotice(dialog), QStringLiteral("La durée doit être supérieure à 0"));
        dialog->_minutesController->clear();
        // The field takes digits only: of the four keys "1", "a", "2" and "-", the letter and the
        // sign are dropped and 12 is left.
        QTest::keyClicks(dialog->_minutesController, "1a2-");
        QCOMPARE(dialog->_minutesController->text(), QStringLiteral("12"));
        QTest::keyClicks(dialog->_secondsController, "45");
        // A preset replaces both fields, not just the one it needs: 12 min 45 s becomes 5 and 0,
        // with nothing left of the 45. The title is not touched.
        f.click(f.button(dialog, "preset5m"));
        QCOMPARE(dialog->_minutesController->text(), QStringLiteral("5"));
        QCOMPARE(dialog->_secondsController->text(), QStringLiteral("0"));
        QCOMPARE(dialog->_titleController->text(), QStringLiteral("Keynote "));
        f.click(f.button(dialog, "preset30s"));
        f.click(f.button(dialog, "saveButton"));
        // The timer reaches the state only after the dialog has finished, so the size is waited
        // for before the list is indexed.
        QTRY_COMPARE(f.state().timers().size(), 1);
        const Cuevane& made = f.state().timers()[0];
        QCOMPARE(made.title(), QStringLiteral("Keynote "));
        QCOMPARE(made.durationMs(), 30000);
        // The editor derives the thresholds from the duration, with yellow at a fifth of it: 30000
        // / 5 = 6000.
        QCOMPARE(made.warnYellowMs(), 6000);
        // Creating a timer only adds it to the rundown. It does not become current, even when it
        // is the first.
        QVERIFY(!f.state().currentId());
    }

    // Editing replaces a timer's values but keeps its id, since the current mark and the row are
    // tied to that id. The imported thresholds of 5 and 1 ms are chosen so that a leftover would
    // be noticed.
    void editingKeepsTheIdAndResetsThresholds() {
        ConsoleFixture f;
        f.room().addTimer(Cuevane("Imported", 330500, {.id = QStringLiteral("imp-1"), .warnYellowMs = 5, .warnRedMs = 1}));
        clickRow(f, 0, TimerListItem::edit);
        auto* dialog = ConsoleFixture::dialog<TimerEditorDialog>("timerEditorDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Modifier le timer"));
        // 330500 ms is 330 whole seconds, shown as 5 min 30 s. The half second has no field, so it
        // cannot come back on saving.
        QCOMPARE(dialog->_minutesController->text(), QStringLiteral("5"));
        QCOMPARE(dialog->_secondsController->text(), QStringLiteral("30"));
        // setText bypasses the key-by-key input filter, so a number that fits no integer reaches
        // the save. With the seconds at 0, the duration is 5 × 60000 = 300000.
        dialog->_secondsController->setText(QStringLiteral("99999999999999999999999"));  // too large: counts as 0
        f.click(f.button(dialog, "saveButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog<TimerEditorDialog>("timerEditorDialog"));
        const Cuevane& t = f.state().timers()[0];
        QCOMPARE(t.id(), QStringLiteral("imp-1"));
        QCOMPARE(t.durationMs(), 300000);
        // Both thresholds are recomputed from the new duration: a fifth of 300000 is 60000 for
        // yellow, and a twentieth is 15000 for red.
        QCOMPARE(t.warnYellowMs(), 60000);
        QCOMPARE(t.warnRedMs(), 15000);

        // Cancelling changes nothing.
        clickRow(f, 0, TimerListItem::edit);
        // The earlier dialog is gone by now, so the pointer has to be looked up again before it is
        // used.
        dialog = ConsoleFixture::dialog<TimerEditorDialog>("timerEditorDialog");
        dialog->_titleController->setText(QStringLiteral("Other"));
        f.click(f.button(dialog, "cancelButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog<TimerEditorDialog>("timerEditorDialog"));
        QCOMPARE(f.state().timers()[0].title(), QStringLiteral("Imported"));
    }

    // The chase as the operator meets it: a cue typed in the editor and shown on the row, the switch in the
    // timecode panel (remembered), and the line under the countdown that says what drives the show.
    void timecodeChaseThroughTheConsole() {
        // No network is involved: readings are handed straight to the chase, which makes the
        // crossing of the cue exact and repeatable.
        ConsoleFixture f;
        f.room().addTimer(Cuevane("Chanson", 180000));
        clickRow(f, 0, TimerListItem::edit);
        auto* dialog = ConsoleFixture::dialog<TimerEditorDialog>("timerEditorDialog");
        // An hour of 25 is outside the day, so the save is refused and the dialog stays open for
        // the correction below.
        dialog->_timecodeCueController->setText(QStringLiteral("25:00:00:00"));
        f.click(f.button(dialog, "saveButton"));
        QCOMPARE(currentNotice(dialog), QStringLiteral("Timecode invalide : HH:MM:SS:FF (par exemple 01:02:30:00)"));
        // Single digits are accepted and stored as a full timecode, so the cue reads 01:00:00:00
        // afterwards.
        dialog->_timecodeCueController->setText(QStringLiteral("1:0:0:0"));
        f.click(f.button(dialog, "saveButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog<TimerEditorDialog>("timerEditorDialog"));
        QCOMPARE(formatTimecodeLabel(*f.state().timers()[0].timecodeCue()), QStringLiteral("01:00:00:00"));
        QVERIFY(TimerListItem::texts(f.state().timers()[0], {}).duration.startsWith(QStringLiteral("Départ TC 01:00:00:00 · ")));

        auto* stateLine = f.find<QLabel>("showStateLine");
        // With the chase off and nothing else to report, the line is empty rather than saying
        // "off".
        QCOMPARE(stateLine->text(), QString());
        f.click(f.button(f.app, "configurationButton"));
        QTRY_VERIFY(f.app->configuration());
        auto* chaseSwitch = f.app->configuration()->findChild<ToggleSwitch*>("timecodeChaseSwitch");
        QVERIFY(chaseSwitch && !chaseSwitch->value());
        // The click does three things that the next checks read in turn: it flips the switch,
        // stores the preference and updates the line under the countdown.
        f.click(chaseSwitch);
        QVERIFY(chaseSwitch->value());
        QCOMPARE(f.platform.registry.get<Preferences>().getBool("timecode_chase"), std::optional<bool>(true));
        // Nothing listens yet: said, rather than waiting for readings that cannot come.
        QCOMPARE(stateLine->text(),
                 QStringLiteral("⏱ Suivi du timecode : l'écoute est arrêtée, démarrez-la dans le panneau Timecode"));

        // Two readings one frame apart: at 25 frames a second, 00:59:59:24 is the last frame
        // before 01:00:00:00. The first places the chase before the cue, the second reaches it and
        // starts the timer.
        TimecodeChase& chase = f.container().read(timecodeChaseProvider);
        for (const char* tc : {"00:59:59:24", "01:00:00:00"})
            chase.onReading(TimeCodeSignal(TimeCodeType::artnet, tc, FrameRate::fps25, false, "UDP 6454 (10.0.0.5)",
                                           f.platform.clock->nowUs()));
        QVERIFY(f.state().transport().running());
        // The line shows the timecode without its frames, so 01:00:00:00 reads 01:00:00.
        QCOMPARE(stateLine->text(), QStringLiteral("⏱ Suivi du timecode · Art-Net · 01:00:00"));
        // No more readings are sent, so the chase has to notice the silence by itself and say that
        // the timecode is lost.
        QTRY_COMPARE_WITH_TIMEOUT(stateLine->text(), QStringLiteral("⏱ Timecode perdu"), 3000);
    }

    // Compares the empty rundown with the smallest non-empty one: a single timer that has no
    // speaker and no duration.
    void rundownRowsAndEmptyState() {
        ConsoleFixture f;
        QCOMPARE(labelText(f.app, "timerCount"), QStringLiteral("Timers (0)"));
        QVERIFY(!f.button(f.app, "clearAllButton")->isVisible());
        QVERIFY(f.find("emptyRundown")->isVisible());
        QVERIFY(!f.find("currentTimerCard")->isVisible());
        // The room accepts a duration of 0 although the editor refuses it, so a row must be able
        // to show one. An empty speaker gives no speaker text at all, rather than a blank line.
        f.room().addTimer(Cuevane("Seul", 0, {.speaker = QString()}));
        QCOMPARE(labelText(f.app, "timerCount"), QStringLiteral("Timers (1)"));
        QVERIFY(f.button(f.app, "clearAllButton")->isVisible());
        QCOMPARE(rundown(f)->count(), 1);
        const TimerListItem::Texts texts = TimerListItem::texts(f.state().timers()[0]);
        QVERIFY(!texts.speaker);
        QCOMPARE(texts.duration, QStringLiteral("Durée: 0:00"));
        // Adding a timer does not make it current, so the card for the current timer stays hidden.
        QVERIFY(!f.find("currentTimerCard")->isVisible());
        // 90500 ms is cut to 90 seconds, hence 1:30.
        QCOMPARE(TimerListItem::_formatDuration(90500), QStringLiteral("1:30"));
    }

    // Runs the same question twice, cancelled first and confirmed second. That order lets one
    // rundown serve both passes: two timers remain after the first and one after the second.
    void deleteAsksFirst() {
        ConsoleFixture f;
        const auto ids = f.addTimers({1000, 2000});
        f.room().selectTimer(ids[0]);
        QVERIFY(f.find("currentTimerCard")->isVisible());
        for (const bool yes : {false, true}) {
            clickRow(f, 0, TimerListItem::remove);
            auto* dialog = ConsoleFixture::dialog("confirmDialog");
            QVERIFY(dialog);
            QCOMPARE(labelText(dialog, "confirmText"), QStringLiteral("Voulez-vous vraiment supprimer \"A\" ?"));
            f.click(f.button(dialog, yes ? "confirmButton" : "cancelButton"));
            // The next pass looks a dialog up by the same name, so this one must be gone first or
            // the old one could be found again.
            QTRY_VERIFY(!ConsoleFixture::dialog("confirmDialog"));
            QCOMPARE(f.state().timers().size(), yes ? 1 : 2);
        }
        // The deleted timer was the current one, so its card has to go with it instead of showing
        // a timer that no longer exists.
        QVERIFY(!f.find("currentTimerCard")->isVisible());
        // Escape dismisses without deleting.
        clickRow(f, 0, TimerListItem::remove);
        auto* dialog = ConsoleFixture::dialog("confirmDialog");
        // Row 0 is now the second timer, as the first was deleted above. Escape must count as
        // "no", so that one timer is still there.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!ConsoleFixture::dialog("confirmDialog"));
        QCOMPARE(f.state().timers().size(), 1);
    }

    // Ctrl+Z puts the rundown back, edit after edit; a deleted timer comes back where it was.
    void rundownEditsCanBeUndone() {
        // The fixture names its timers A, B, C in order, so f.titles() gives the whole order in
        // one string. Each press of Ctrl+Z takes back one edit, the latest first.
        ConsoleFixture f;
        const auto ids = f.addTimers({1000, 2000, 3000});
        f.room().selectTimer(ids[1]);
        clickRow(f, 0, TimerListItem::remove);
        f.click(f.button(ConsoleFixture::dialog("confirmDialog"), "confirmButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog("confirmDialog"));
        QCOMPARE(currentNotice(f.app), QStringLiteral("Timer supprimé · Ctrl+Z pour l'annuler"));
        // The target is counted before the row is taken out: from "BC", moving row 0 to position 2
        // means after C, which gives "CB".
        f.room().reorderTimers(0, 2);
        QCOMPARE(f.titles(), QStringLiteral("CB"));
        auto* page = f.app->home();
        // The shortcut belongs to the page, so the keyboard must be back there after the dialog
        // closes, or Ctrl+Z would go elsewhere.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page));
        QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
        // The first undo takes back the move only. The deletion, which came earlier, needs the
        // second press.
        QCOMPARE(f.titles(), QStringLiteral("BC"));
        QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.titles(), QStringLiteral("ABC"));
        QCOMPARE(currentNotice(f.app), QStringLiteral("↶ Annulé : suppression de « A »"));
        QCOMPARE(*f.state().currentId(), ids[1]);  // the current timer stays current
        // Clearing the list is one edit, however many timers it removes, so one undo returns all
        // three.
        f.room().clearAllTimers();
        QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.titles(), QStringLiteral("ABC"));
    }

    // The live timer deleted: the question says it runs; Ctrl+Z brings back what the room saw, current and
    // counting where it would be now (so does the undo of "Vider la liste").
    void deletingTheLiveTimerAsksAndUndoesWhole() {
        // The clock keeps moving while the timer is deleted. The undo must count that time too, so
        // that the room sees the countdown it would have seen without the mistake.
        ConsoleFixture f;
        const auto ids = f.addTimers({60000, 30000});
        f.room().selectTimer(ids[0]);
        f.room().start();
        f.platform.clock->advanceMs(10000);
        clickRow(f, 0, TimerListItem::remove);
        auto* dialog = ConsoleFixture::dialog("confirmDialog");
        QVERIFY(dialog);
        QCOMPARE(labelText(dialog, "confirmText"),
                 QStringLiteral("Voulez-vous vraiment supprimer \"A\" ?\n\nAttention : le timer « A » est en cours."));
        f.click(f.button(dialog, "confirmButton"));
        QTRY_VERIFY(!ConsoleFixture::dialog("confirmDialog"));
        // Deleting the live timer leaves nothing current; the next timer is not promoted in its
        // place.
        QVERIFY(!f.state().currentId());
        auto* page = f.app->home();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page));
        f.platform.clock->advanceMs(5000);
        QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.titles(), QStringLiteral("AB"));
        QCOMPARE(f.state().currentId(), std::optional<QString>(ids[0]));
        QVERIFY(f.state().transport().running());
        // 10 s before the deletion and 5 s after it have passed: 60000 - 15000 = 45000. Restoring
        // the value from the moment of deletion would give 50000.
        QCOMPARE(f.state().remainingAt(f.platform.clock->nowMs()), 45000);
        QVERIFY(f.find("currentTimerCard")->isVisible());
        // The same again by way of clearing the list, whose undo must also bring back the current
        // mark and the running state, not only the rows.
        f.room().clearAllTimers();
        QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.state().currentId(), std::optional<QString>(ids[0]));
        QVERIFY(f.state().transport().running());
    }

    // The question carries the number of timers, so seven are used and their durations of a few
    // milliseconds do not matter. It is cancelled first, which keeps all seven for the second
    // pass.
    void clearAllAsksWithTheCount() {
        ConsoleFixture f;
        f.addTimers({1, 2, 3, 4, 5, 6, 7});
        for (const bool yes : {false, true}) {
            f.click(f.button(f.app, "clearAllButton"));
            auto* dialog = ConsoleFixture::dialog("confirmDialog");
            QVERIFY(dialog);
            QCOMPARE(labelText(dialog, "confirmText"),
                     QStringLiteral("Êtes-vous sûr de vouloir supprimer tous les 7 timers ?\n\nCette action est irréversible."));
            // The confirming button names the action instead of a plain "yes", so it can be
            // understood without rereading the question.
            QCOMPARE(f.button(dialog, "confirmButton")->text(), QStringLiteral("Supprimer tout"));
            f.click(f.button(dialog, yes ? "confirmButton" : "cancelButton"));
            QTRY_VERIFY(!ConsoleFixture::dialog("confirmDialog"));
            QCOMPARE(f.state().timers().size(), yes ? 0 : 7);
        }
        QCOMPARE(currentNotice(f.app), QStringLiteral("Tous les timers ont été supprimés"));
        // The notice leaves by itself: an empty text means that none is showing any more.
        QTRY_COMPARE_WITH_TIMEOUT(currentNotice(f.app), QString(), 2600);
        // During a show the question says so.
        const auto ids = f.addTimers({60000});
        // The list was emptied above, so the new timer is named A again. Only a started timer adds
        // the warning; the question in the loop above had none.
        f.room().selectTimer(ids[0]);
        f.room().start();
        f.click(f.button(f.app, "clearAllButton"));
        QVERIFY(labelText(ConsoleFixture::dialog("confirmDialog"), "confirmText")
                    .endsWith(QStringLiteral("\n\nAttention : le timer « A » est en cours.")));
        f.click(f.button(ConsoleFixture::dialog("confirmDialog"), "cancelButton"));
    }

    // The other timer is current but was never started, so it does not count as live and one click
    // on the row is enough.
    void launchSelectsThenStarts() {
        ConsoleFixture f;
        const auto ids = f.addTimers({60000, 30000});
        f.room().selectTimer(ids[1]);
        RundownModel* rows = rundown(f)->rundownModel();
        QCOMPARE(rows->rowCount(), 2);
        // Nothing live: the row's ▶ selects at once and starts 100 ms later.
        clickRow(f, 0, TimerListItem::launch);
        QCOMPARE(*f.state().currentId(), ids[0]);
        // Selection is immediate and the start is not, so the transport must still be stopped
        // right after the click. The two steps are checked apart.
        QVERIFY(!f.state().transport().running());
        QTRY_VERIFY_WITH_TIMEOUT(f.state().transport().running(), 500);
        QCOMPARE(labelText(f.app, "currentTimerTitle"), QStringLiteral("A"));
        // The current mark must have moved from one row to the other, not been added to a second
        // one.
        QVERIFY(rows->isCurrent(0) && !rows->isCurrent(1));
    }

    // One rule for every way to leave or restart a live timer (running, or paused with time used): the
    // row's ▶, the transport buttons and the keys ask for the same move a second time, and say so; a move
    // repeated at once after one that acted is the same gesture and never skips a speaker.
    void leavingALiveTimerAsksTwice() {
        // The clock steps carry the meaning here: a repeat after 300 or 400 ms confirms the
        // pending question, while 2000 ms lets it lapse so that the same request asks again.
        ConsoleFixture f;
        const auto ids = f.addTimers({360000, 60000, 60000});
        f.room().selectTimer(ids[0]);
        f.room().start();
        f.platform.clock->advanceMs(28000);
        // Works out the remaining time at the fixture's clock. remainingMs() is used further down,
        // where the transport is stopped and there is no running time to take off.
        auto remaining = [&] { return f.state().transport().remainingAt(f.platform.clock->nowMs()); };
        // The running timer's own ▶: not restarted by one click.
        clickRow(f, 0, TimerListItem::launch);
        // 360000 - 28000 = 332000: the countdown went on as if the click had not happened.
        QCOMPARE(remaining(), 332000);
        QCOMPARE(currentNotice(f.app),
                 QStringLiteral("Timer en cours : cliquez encore sur ▶ pour relancer « A » depuis le début"));
        QVERIFY(labelText(f.app, "shortcutHint").contains(QStringLiteral("cliquez encore sur ▶")));
        // Another row's ▶: not jumped to by one click either; the second click does it.
        f.platform.clock->advanceMs(2000);
        clickRow(f, 1, TimerListItem::launch);
        QCOMPARE(*f.state().currentId(), ids[0]);
        QCOMPARE(currentNotice(f.app), QStringLiteral("Timer en cours : cliquez encore sur ▶ pour lancer « B »"));
        // Soon enough to count as the second request for the same row, which now acts.
        f.platform.clock->advanceMs(300);
        clickRow(f, 1, TimerListItem::launch);
        QCOMPARE(*f.state().currentId(), ids[1]);
        QTRY_VERIFY_WITH_TIMEOUT(f.state().transport().running(), 500);
        // A paused timer with time used is as live: ⏭, ↺ and → ask too.
        f.platform.clock->advanceMs(5000);
        f.room().pause();
        f.platform.clock->advanceMs(2000);
        for (const char* button : {"nextButton", "resetButton"}) {
            f.click(f.button(f.app, button));
            QCOMPARE(*f.state().currentId(), ids[1]);
            QCOMPARE(f.state().transport().remainingMs(), 55000);
            QVERIFY(currentNotice(f.app).startsWith(QStringLiteral("Timer en pause : cliquez encore sur ")));
            // Lets the question lapse, so that each button starts from a clean state and its first
            // click is again only a question.
            f.platform.clock->advanceMs(2000);
        }
        auto* page = f.app->home();
        // The arrow keys work only while the page has the keyboard, which the clicks above must
        // have left to it.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page));
        QTest::keyClick(page, Qt::Key_Left);
        QCOMPARE(*f.state().currentId(), ids[1]);
        QCOMPARE(labelText(f.app, "shortcutHint"),
                 QStringLiteral("⌨ Timer en pause : appuyez encore sur ← pour revenir à « A »"));
        f.platform.clock->advanceMs(2000);  // too late for a second press: asked again
        // Sets the coming press apart from the one before. Otherwise a release followed at once by
        // a press would be taken for the repeat of a held key.
        f.betweenPresses();
        QTest::keyClick(page, Qt::Key_Left);
        QCOMPARE(*f.state().currentId(), ids[1]);
        f.platform.clock->advanceMs(400);
        f.betweenPresses();
        QTest::keyClick(page, Qt::Key_Left);
        QCOMPARE(*f.state().currentId(), ids[0]);
        // Going back selects the timer afresh, with its whole 360000 ms. What was left of its
        // first run is not kept.
        QCOMPARE(f.state().transport().remainingMs(), 360000);
        // Stopped: one press steps at once, and the double press a live timer teaches steps once.
        f.platform.clock->advanceMs(2000);
        f.betweenPresses();
        QTest::keyClick(page, Qt::Key_Right);
        f.betweenPresses();
        f.platform.clock->advanceMs(300);
        QTest::keyClick(page, Qt::Key_Right);
        // Two presses 300 ms apart moved one timer, not two. An operator used to pressing twice
        // does not skip the second timer by habit.
        QCOMPARE(*f.state().currentId(), ids[1]);
        f.platform.clock->advanceMs(2000);
        f.betweenPresses();
        QTest::keyClick(page, Qt::Key_Right);
        // After 2 s the press is a new gesture, so it steps again, to the third timer.
        QCOMPARE(*f.state().currentId(), ids[2]);
    }

    // Tests where a drop lands in two parts: the insertion point computed from a position, and the
    // order that results once the row has been taken out of its old place.
    void dragReorderPositions() {
        ConsoleFixture f;
        f.addTimers({1000, 2000, 3000, 4000});
        auto* list = rundown(f);
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->count(), 4);
        // Dropping the first row below the last one: the list reports 4, the controller inserts at 3.
        const QRect last = list->rowRect(3);
        // Two pixels under the last row, still a valid place to drop: it means "at the end".
        const QPoint below(last.center().x(), last.bottom() + 2);
        QCOMPARE(list->insertionPointAt(below), 4);
        list->dropRowAt(0, below);
        // Joins the titles into one string, so that an order can be compared at a glance.
        const auto order = [&] {
            QString o;
            for (const auto& t : f.state().timers()) o += t.title();
            return o;
        };
        // Position 4 was counted with A still in the list. Taking A out first shifts the others up
        // by one, so it goes in at 3 and ends up last.
        QCOMPARE(order(), QStringLiteral("BCDA"));
        // Over the upper half of a row: before it; over the lower half: after it.
        const QRect first = list->rowRect(0);
        QCOMPARE(list->insertionPointAt(QPoint(first.center().x(), first.top() + 2)), 0);
        QCOMPARE(list->insertionPointAt(QPoint(first.center().x(), first.bottom() - 2)), 1);
        // A drop exactly between two cards lands between them, never at the end.
        for (int y = list->rowRect(0).bottom() - 3; y <= list->rowRect(1).top() + 3; ++y)
            QCOMPARE(list->insertionPointAt(QPoint(first.center().x(), y)), 1);
        // From "BCDA", row 3 goes to position 1. Moving up needs no correction, as the removal
        // happens below the target: A lands right after B.
        list->dropRowAt(3, QPoint(first.center().x(), list->rowRect(1).top()));
        QCOMPARE(order(), QStringLiteral("BACD"));
    }

    // Follows one message through showing, hiding and flashing, then through changes that come
    // from elsewhere. After an action the panel locks its buttons for a short while, so the test
    // waits for isProcessing() to end before the next one.
    void messagePanel() {
        ConsoleFixture f;
        auto* panel = f.find<MessageControls>("messageControls");
        LogCapture logs;
        // With an empty field the click is logged, but nothing is shown and no lock is taken, so
        // the operator can type and try again at once.
        f.click(f.button(panel, "showButton"));
        QCOMPARE(logs.lines(), QStringList{"🔵 Bouton AFFICHER cliqué"});
        QVERIFY(!f.state().message()->visible());
        QVERIFY(!panel->isProcessing());

        f.click(f.button(panel, "chipRouge"));
        QCOMPARE(panel->selectedColor(), MessageColor::red);
        QVERIFY(panel->findChild<ColorChip*>("chipRouge")->isSelected());
        QVERIFY(!panel->findChild<ColorChip*>("chipVert")->isSelected());
        panel->_messageController->setPlainText(QStringLiteral("Plus que 5 minutes"));
        // Forgets the lines of the earlier click, so that the count below covers these two clicks
        // alone.
        logs.clear();
        f.click(f.button(panel, "showButton"));
        QTest::mouseClick(f.button(panel, "showButton"), Qt::LeftButton);  // within 300 ms: disabled, refused
        QCOMPARE(logs.count("📨 showMessage appelé"), 1);
        QVERIFY(f.state().message()->visible());
        QCOMPARE(f.state().message()->color(), MessageColor::red);
        // The lock covers the hide button too, so a double click cannot show a message and take it
        // away again.
        QVERIFY(!f.button(panel, "hideButton")->isEnabled());
        QVERIFY(panel->property("messageShown").toBool());
        QVERIFY(panel->findChild<QLabel*>("shownBadge")->isVisible());
        // The field gives up the keyboard once the message is shown, so that the next Space is a
        // show key and not a character in the message.
        QVERIFY(!panel->_messageController->hasFocus());
        QTRY_VERIFY_WITH_TIMEOUT(f.button(panel, "hideButton")->isEnabled(), 700);

        auto* onScreen = panel->findChild<QLabel*>("messageOnScreen");
        QCOMPARE(onScreen->text(), QStringLiteral("À l'écran (rouge) : « Plus que 5 minutes »"));
        // Another colour waits for the next show, and the card says the room does not see it yet.
        f.click(f.button(panel, "chipVert"));
        // A chip only sets the colour of the next show. What the room sees changes when the show
        // button is pressed, so the state stays red while the chip is green.
        QCOMPARE(f.state().message()->color(), MessageColor::red);
        QVERIFY(onScreen->text().contains(QStringLiteral("pas encore le texte ou la couleur ci-dessous")));
        f.click(f.button(panel, "chipRouge"));
        // Back on the colour that is on screen, nothing differs any more and the warning goes
        // away.
        QCOMPARE(onScreen->text(), QStringLiteral("À l'écran (rouge) : « Plus que 5 minutes »"));
        // Leaves green chosen on purpose: the flash further down must use it, which shows that the
        // panel's colour is read at the moment of the action.
        f.click(f.button(panel, "chipVert"));

        f.click(f.button(panel, "hideButton"));
        QVERIFY(!f.state().message()->visible());
        QVERIFY(!panel->findChild<QLabel*>("shownBadge")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isProcessing(), 700);
        QVERIFY(!panel->findChild<QLabel*>("messageOnScreen")->isVisible());

        // Flash from hidden: shows, then flashes; the lock holds 500 ms.
        f.click(f.button(panel, "flashButton"));
        QVERIFY(f.state().message()->visible());
        QVERIFY(f.state().message()->flash());
        QCOMPARE(f.state().message()->color(), MessageColor::green);
        // 350 ms is chosen to fall between the two ends: the flash is already over, while the 500
        // ms lock still holds.
        QTest::qWait(350);
        QVERIFY(panel->isProcessing());
        QVERIFY(!f.state().message()->flash());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isProcessing(), 600);

        // The look follows the state whoever changes it.
        f.room().hideMessage();
        QVERIFY(!panel->property("messageShown").toBool());
        QCOMPARE(panel->_messageController->toPlainText(), QStringLiteral("Plus que 5 minutes"));

        // A message from elsewhere (a button panel, the other post) is the card's too; while the operator
        // writes, the field is left alone and the card says what the room sees.
        f.room().showMessage(QStringLiteral("Pause de 10 minutes"), MessageColor::orange);
        QCOMPARE(panel->_messageController->toPlainText(), QStringLiteral("Pause de 10 minutes"));
        QCOMPARE(panel->selectedColor(), MessageColor::orange);
        QCOMPARE(onScreen->text(), QStringLiteral("À l'écran (orange) : « Pause de 10 minutes »"));
        panel->_messageController->setFocus();
        // The keyboard in the field is what protects the operator's text, so the test makes sure
        // of it before the second message arrives.
        QTRY_VERIFY(panel->_messageController->hasFocus());
        panel->_messageController->setPlainText(QStringLiteral("Je tape"));
        f.room().showMessage(QStringLiteral("Depuis la tablette"), MessageColor::red);
        QCOMPARE(panel->_messageController->toPlainText(), QStringLiteral("Je tape"));
        // The card shows the new message and the field still holds what was being typed: both are
        // kept, and neither overwrites the other.
        QVERIFY(onScreen->text().startsWith(QStringLiteral("À l'écran (rouge) : « Depuis la tablette »")));
    }

    // The switches work both ways: a click changes the state, and a change made in the room moves
    // the switch. Auto-advance takes the first way and blackout both.
    void advancedSwitchesFollowTheState() {
        ConsoleFixture f;
        auto* panel = f.find<AdvancedControls>("advancedControls");
        f.click(panel->autoAdvanceSwitch());
        QVERIFY(f.state().autoAdvance());
        QVERIFY(panel->autoAdvanceSwitch()->value());
        f.room().setBlackout(true);
        QVERIFY(panel->blackoutSwitch()->value());
        // The switch was moved by the state, so this click must turn blackout off. A switch that
        // had kept its own idea would turn it on again.
        f.click(panel->blackoutSwitch());
        QVERIFY(!f.state().blackout());
    }

    // Turned on while the speaker is past zero, auto-advance would cut them at once: asked first, and
    // "Annuler" keeps the speaker on.
    void autoAdvancePastZeroAsksFirst() {
        ConsoleFixture f;
        const auto ids = f.addTimers({5000, 7000});
        f.room().selectTimer(ids[0]);
        f.room().start();
        // 5 s planned and 8 s gone: the speaker is 3 s past zero, the situation where auto-advance
        // would act immediately.
        f.platform.clock->advanceMs(8000);
        auto* panel = f.find<AdvancedControls>("advancedControls");
        for (const bool yes : {false, true}) {
            f.click(panel->autoAdvanceSwitch());
            auto* dialog = ConsoleFixture::dialog("confirmDialog");
            QVERIFY(dialog);
            QCOMPARE(labelText(dialog, "confirmText"),
                     QStringLiteral("« A » est déjà à zéro : activer l'enchaînement arrête « A » et lance « B » tout de suite."));
            f.click(f.button(dialog, yes ? "confirmButton" : "cancelButton"));
            QTRY_VERIFY(!ConsoleFixture::dialog("confirmDialog"));
            QCOMPARE(f.state().autoAdvance(), yes);
            // After "Annuler" the switch must be off again, in step with the state. That also lets
            // the second pass start with the same click.
            QCOMPARE(panel->autoAdvanceSwitch()->value(), yes);
        }
    }

    // The status is set directly in its provider, so no server has to be started. Sharing is
    // offered only while the server is active, since a link would lead nowhere before that.
    void titleBarFollowsServerStatus() {
        ConsoleFixture f;
        QCOMPARE(labelText(f.app, "serverStatusText"), QStringLiteral("Serveur arrêté"));
        QVERIFY(!f.button(f.app, "titleShareButton")->isEnabled());
        f.container().read(serverStatusProvider).set(true);
        QCOMPARE(labelText(f.app, "serverStatusText"), QStringLiteral("Serveur actif"));
        QVERIFY(f.button(f.app, "titleShareButton")->isEnabled());
    }

    // The show's keys act only while the page itself has the keyboard. Tab reaches every control (and Space
    // then works that control), but no arrow moves the keyboard from one control to another or reaches the
    // show; Escape, a transport button or a click on an empty area gives the keys back.
    // With nothing current the operator cues the first timer without starting it, by Space, → or ▶; the
    // next Space starts it.
    void theFirstTimerIsCuedWithoutStarting() {
        // Each way gets its own fixture, because cueing the first timer uses up the situation
        // being tested: after it, something is current.
        for (const QString& way : {QStringLiteral("space"), QStringLiteral("right"), QStringLiteral("button")}) {
            ConsoleFixture f;
            const auto ids = f.addTimers({60000, 120000});
            auto* page = f.app->home();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page));
            if (way == QLatin1String("button"))
                f.click(f.button(f.find<TransportControls>("transportControls"), "startPauseButton"));
            else QTest::keyClick(QApplication::focusWidget(), way == QLatin1String("space") ? Qt::Key_Space : Qt::Key_Right);
            // The way is named in the message, as a failure inside the loop would otherwise not
            // say which of the three went wrong.
            QVERIFY2(f.state().currentId() == std::optional(ids[0]), qPrintable(way));
            QVERIFY2(!f.state().transport().running(), qPrintable(way));
            // Cued means ready and untouched: the full 60000 ms is still there.
            QCOMPARE(f.state().transport().remainingMs(), int64_t(60000));
            // Moves on so that the next Space is a separate gesture. Right after the first press
            // it could be taken for a repeat of it.
            f.platform.clock->advanceMs(400);
            f.betweenPresses();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QVERIFY2(f.state().transport().running(), qPrintable(way));
        }
    }

    void keyboardReachesTheShowOnlyFromThePage() {
        // First the keys are shown to work from the page, then each control is given the keyboard
        // and tried with the arrows, and finally the ways back to the page are checked.
        ConsoleFixture f;
        const auto ids = f.addTimers({60000, 60000, 60000});
        f.room().selectTimer(ids[1]);
        auto* page = f.app->home();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page));
        QVERIFY(labelText(f.app, "shortcutHint").startsWith(QStringLiteral("⌨ Espace : démarrer / pause")));
        QCOMPARE(labelText(f.app, "shortcutIndicator"), QStringLiteral("⌨ Raccourcis actifs"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(f.state().transport().running());
        // Stepping away from a running timer takes a second press.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(*f.state().currentId(), ids[1]);
        QVERIFY(labelText(f.app, "shortcutHint").contains(QStringLiteral("appuyez encore sur →")));
        // 400 ms is within the time for a second press, so this one confirms the move instead of
        // asking again.
        f.platform.clock->advanceMs(400);
        f.betweenPresses();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(*f.state().currentId(), ids[2]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);  // not live any more: at once
        // The middle timer is current and stopped, which matters for the loop below: an arrow that
        // leaked through would move it at once, with no question to hold it back.
        QCOMPARE(*f.state().currentId(), ids[1]);

        // Gathers the values a stray key could change into one string, so that a before and after
        // comparison covers them together and can be printed on failure.
        const auto snapshot = [&] {
            return QStringLiteral("%1 %2 %3 %4 %5")
                .arg(f.state().currentId().value_or(QString()))
                .arg(f.state().transport().running())
                .arg(f.state().transport().remainingMs())
                .arg(f.state().blackout())
                .arg(f.state().autoAdvance());
        };
        QList<QWidget*> controls;
        // Collects the controls from the page itself instead of from a list of names, so a control
        // added later is covered without touching this test. Scroll bars are left out, as arrows
        // are meant to move them.
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus || w->focusPolicy() & Qt::ClickFocus) &&
                !qobject_cast<QScrollBar*>(w))
                controls << w;
        // Guards the loop below: if the filter matched nothing, the loop would pass without
        // testing a single control.
        QVERIFY2(controls.size() >= 20, qPrintable(QString::number(controls.size())));
        for (QWidget* control : controls) {
            const QString name =
                control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className()) : control->objectName();
            // The comma expression sets the focus again on each retry, so a control that does not
            // take the keyboard at once gets further chances before the test fails.
            QTRY_VERIFY((control->setFocus(Qt::TabFocusReason), QApplication::focusWidget() == control));
            QVERIFY2(labelText(f.app, "shortcutHint").startsWith(QStringLiteral("⌨ Raccourcis en pause")), qPrintable(name));
            QCOMPARE(labelText(f.app, "shortcutIndicator"), QStringLiteral("⌨ Raccourcis en pause (Échap)"));
            const QString before = snapshot();
            // A right and a left that both reached the show would cancel out and leave no trace.
            // The second right leaves a net move that the snapshot would reveal.
            for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) {
                QTest::keyClick(QApplication::focusWidget(), key);
                ConsoleFixture::settle();
                // A control may open a popup on an arrow. It is closed here so that it does not
                // take the keys meant for the rest of the loop.
                if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            }
            QVERIFY2(snapshot() == before, qPrintable(name + ": " + before + " → " + snapshot()));
            QVERIFY2(QApplication::focusWidget() == control,
                     qPrintable(name + ": the keyboard moved to " + QApplication::focusWidget()->objectName()));
            // Escape must bring the keyboard straight to the page, from any of the controls, with
            // no event loop turn in between.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY2(QApplication::focusWidget() == page, qPrintable(name));
        }
        // After a click on a text field the field has the keyboard; a transport button or a click on an empty
        // area gives it back.
        auto* field = f.find<MessageControls>("messageControls")->_messageController;
        field->clear();
        // A text edit receives its mouse events on its viewport, so a click sent to the field
        // itself would not be the real path.
        QTest::mouseClick(field->viewport(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The space was typed into the field and did not start or pause the timer: while writing,
        // the text comes first.
        QCOMPARE(field->toPlainText(), QStringLiteral(" "));
        f.click(f.button(f.app, "resetButton"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page));
        // Read before the key and compared with its opposite after it, so the check holds whether
        // or not the timer was running at this point.
        const bool running = f.state().transport().running();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(f.state().transport().running(), !running);
        field->setFocus();
        // A point near the corner of the card, away from its controls, stands for a click on an
        // empty area.
        QTest::mouseClick(f.find<QWidget>("currentTimerCard"), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page));
    }

    // No mouse action leaves a show switch as the target of the next Space: after a click on any button,
    // switch or chip of the page, Space starts or pauses the timer and touches nothing else.
    void clicksLeaveTheKeysToTheShow() {
        // The loop clicks a control, checks that the page has the keyboard, then presses Space.
        // Start and pause alternate from one name to the next, so the check looks for a change and
        // not for a fixed state.
        ConsoleFixture f;
        const auto ids = f.addTimers({60000, 60000});
        f.room().selectTimer(ids[0]);
        auto* page = f.app->home();
        // The message needs some text: with an empty field the show button does nothing and would
        // not take its lock.
        f.find<MessageControls>("messageControls")->_messageController->setPlainText(QStringLiteral("Bravo"));
        QString chip;
        // Any colour chip will do, so the name is picked up from the page rather than fixed here.
        for (auto* b : page->findChildren<QAbstractButton*>())
            if (b->objectName().startsWith("chip")) chip = b->objectName();
        // The order matters: a message is shown and flashed before it is hidden, and each switch
        // appears twice so that it ends as it began.
        const QStringList names{"showButton",        "flashButton",    "hideButton",        chip,          "blackoutSwitch",
                                "autoAdvanceSwitch", "blackoutSwitch", "autoAdvanceSwitch", "resetButton", "adjust+10s"};
        for (const QString& name : names) {
            auto* control = f.find<QAbstractButton>(name);
            QVERIFY2(control, qPrintable(name));
            // The message buttons lock for a few hundred milliseconds after each action, so the
            // next one has to be waited for. A click on a disabled button would test nothing.
            QTRY_VERIFY(control->isEnabled());
            f.betweenPresses();
            QTest::mouseClick(control, Qt::LeftButton);
            QVERIFY2(QApplication::focusWidget() == page, qPrintable(name));
            // Read after the click and before Space: the click itself may flip a switch, and only
            // what Space does is being judged.
            const bool blackout = f.state().blackout(), autoAdvance = f.state().autoAdvance();
            const bool running = f.state().transport().running();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            f.platform.clock->advanceMs(100);
            QVERIFY2(f.state().transport().running() != running, qPrintable(name));
            QCOMPARE(f.state().blackout(), blackout);
            QCOMPARE(f.state().autoAdvance(), autoAdvance);
        }
    }

    // Space on a message button reached by Tab: the button locks itself, and the keyboard goes to the page,
    // never on to a show switch that the next Space would flip.
    void aLockedButtonHandsTheKeyboardToThePage() {
        // When a focused widget is disabled, Qt passes the keyboard to the next one in the tab
        // order. Here that could be a switch, so the console has to send it to the page instead.
        ConsoleFixture f;
        const auto ids = f.addTimers({60000});
        f.room().selectTimer(ids[0]);
        auto* page = f.app->home();
        f.find<MessageControls>("messageControls")->_messageController->setPlainText(QStringLiteral("Bravo"));
        for (const char* name : {"showButton", "flashButton", "hideButton"}) {
            auto* button = f.find<QAbstractButton>(name);
            QTRY_VERIFY(button->isEnabled());
            // The Tab reason makes this the keyboard path. A mouse click would hand the keyboard
            // back by another rule, covered by the test before this one.
            QTRY_VERIFY((button->setFocus(Qt::TabFocusReason), QApplication::focusWidget() == button));
            QTest::keyClick(button, Qt::Key_Space);
            QVERIFY2(QApplication::focusWidget() == page,
                     qPrintable(QString::fromLatin1(name) + ": " + QApplication::focusWidget()->objectName()));
            const bool autoAdvance = f.state().autoAdvance(), running = f.state().transport().running();
            f.betweenPresses();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QCOMPARE(f.state().autoAdvance(), autoAdvance);
            // Space now acts on the show. Had the keyboard moved on to a switch, autoAdvance would
            // have changed instead.
            QCOMPARE(f.state().transport().running(), !running);
        }
    }

    // A held key acts once, whether the system marks its repeats or sends them as a release and a press at
    // the same instant.
    void heldKeysActOnce() {
        ConsoleFixture f;
        const auto ids = f.addTimers({60000, 60000, 60000, 60000, 60000});
        f.room().selectTimer(ids[0]);
        auto* page = f.app->home();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page));
        // Simulates a key held for 20 × 33 = 660 ms. With marked, the repeats carry Qt's
        // auto-repeat flag; without it, each repeat is a release and a press sent back to back,
        // which looks like real typing except for the timing.
        auto hold = [&](Qt::Key key, bool marked) {
            QTest::sendKeyEvent(QTest::KeyAction::Press, page, key, QString(), Qt::NoModifier);
            for (int i = 0; i < 20; ++i) {
                f.platform.clock->advanceMs(33);
                if (marked) {
                    // The event is built by hand because the last argument, the auto-repeat flag,
                    // is what tells a repeat from a new press.
                    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
                    QApplication::sendEvent(page, &repeat);
                } else {
                    QTest::sendKeyEvent(QTest::KeyAction::Release, page, key, QString(), Qt::NoModifier);
                    QTest::sendKeyEvent(QTest::KeyAction::Press, page, key, QString(), Qt::NoModifier);
                }
            }
            QTest::sendKeyEvent(QTest::KeyAction::Release, page, key, QString(), Qt::NoModifier);
            // A gap after the release, so that the next hold counts as a new press and not as more
            // of this one.
            f.platform.clock->advanceMs(200);
            f.betweenPresses();
        };
        // Two holds in a row, for both kinds of repeat: the first starts the timer and the second
        // pauses it, which leaves the transport stopped for the next pass.
        for (const bool marked : {true, false}) {
            hold(Qt::Key_Space, marked);
            QVERIFY(f.state().transport().running());
            hold(Qt::Key_Space, marked);
            QVERIFY(!f.state().transport().running());
        }
        f.room().reset();  // nothing live: each step acts on its first press
        hold(Qt::Key_Right, false);
        // One step for the whole hold, although 21 presses were sent. If each had counted, the
        // selection would have gone past the second timer.
        QCOMPARE(*f.state().currentId(), ids[1]);
        // Long enough for the next hold to be a new move: a repeat soon after a move that acted is
        // ignored.
        f.platform.clock->advanceMs(2000);
        hold(Qt::Key_Right, true);
        QCOMPARE(*f.state().currentId(), ids[2]);
        // Two real presses, apart: two steps.
        f.platform.clock->advanceMs(2000);
        QTest::keyClick(page, Qt::Key_Right);
        f.betweenPresses();
        f.platform.clock->advanceMs(2000);
        QTest::keyClick(page, Qt::Key_Right);
        // From the third timer two presses lead to the fifth. The 2 s between them are what makes
        // them two, as a quick pair would count as one.
        QCOMPARE(*f.state().currentId(), ids[4]);
    }

    // A conference day against the clock, with the clock moved: planned starts on the rows, ahead/behind and
    // the projected end beside the countdown, overtime counted past zero. Screenshots of a late show:
    // build/tests/ui/console-late-{light,dark}.png.
    void showAgainstTheClock() {
        for (const bool dark : {false, true}) {
            // The console takes its scheme from the palette when it is built, so the palette must
            // be set before the fixture.
            QApplication::setPalette(Theme::palette(Theme::colors(dark)));
            ConsoleFixture f;
            // Turns a time of day on one fixed day into milliseconds in the local zone. Planned
            // times are local times of day as well, so the result does not depend on where the
            // test runs.
            const auto local = [](const char* time) {
                return QDateTime::fromString(QStringLiteral("2026-12-16 ") + time, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                    .toMSecsSinceEpoch();
            };
            f.platform.clock->setMs(local("08:50:00"));
            f.room().setPlannedStart(parseTimeOfDay("09:00"));
            f.room().addTimer(Cuevane(QStringLiteral("Ouverture"), 15 * 60000, {.id = QStringLiteral("a")}));
            f.room().addTimer(
                Cuevane(QStringLiteral("Keynote"), 45 * 60000, {.id = QStringLiteral("b"), .speaker = QStringLiteral("Claire")}));
            Cuevane::Options lunch{.id = QStringLiteral("c")};
            lunch.endAt = parseTimeOfDay("14:00");
            f.room().addTimer(Cuevane(QStringLiteral("Déjeuner"), 60000, lunch));
            Cuevane::Options afternoon{.id = QStringLiteral("d")};
            afternoon.fixedStart = parseTimeOfDay("14:00");
            f.room().addTimer(Cuevane(QStringLiteral("Atelier"), 90 * 60000, afternoon));
            auto* list = rundown(f);
            // 09:00 plus the 15 minutes of the opening gives 09:15. A timer with a start of its
            // own shows that instead, under the words "Début fixe".
            QCOMPARE(list->rundownModel()->data(list->rundownModel()->index(1), RundownModel::PlannedRole).toString(),
                     QStringLiteral("Prévu 09:15"));
            QCOMPARE(list->rundownModel()->data(list->rundownModel()->index(3), RundownModel::PlannedRole).toString(),
                     QStringLiteral("Début fixe 14:00"));
            // A timer that runs until a given time shows that time. Its nominal duration of one
            // minute has no bearing on the day.
            QCOMPARE(TimerListItem::texts(f.state().timers()[2]).duration, QStringLiteral("Jusqu'à 14:00"));
            // The keynote runs four minutes late.
            f.platform.clock->setMs(local("09:19:00"));
            f.room().selectTimer(QStringLiteral("b"));
            f.room().start();
            auto* line = f.find<QLabel>("scheduleLine");
            // Started at 09:19 instead of 09:15, hence 4 minutes late. The keynote now ends at
            // 10:04, within the lunch, so the workshop still starts at 14:00 and ends 90 minutes
            // later, at 15:30.
            QTRY_COMPARE(line->text(), QStringLiteral("En retard de 4 min   ·   Fin prévue 15:30"));
            // Past zero with overtime counted: the countdown counts up, the line says by how much.
            f.room().setCountOvertime(true);
            // 09:19 plus 45 minutes is 10:04:00, so the countdown is 12 s past zero. The plan had
            // the keynote end at 10:00, hence 4 min 12 s late.
            f.platform.clock->setMs(local("10:04:12"));
            QTRY_COMPARE(f.find<QLabel>("liveTimerDisplay")->text(), QStringLiteral("+00:12"));
            QTRY_VERIFY(line->text().startsWith(QStringLiteral("Dépassement +00:12   ·   En retard de 4 min 12 s")));
            QVERIFY(f.resizeTo({1366, 768}));
            QVERIFY(f.window->grab().save(QDir(QCoreApplication::applicationDirPath())
                                              .filePath(QStringLiteral("console-late-%1.png").arg(dark ? "dark" : "light"))));
            // The lunch until 14:00 absorbs it: the show still ends as planned.
            QVERIFY(line->text().endsWith(QStringLiteral("Fin prévue 15:30")));
        }
        // The palette belongs to the application, so the dark one from the last pass would
        // otherwise carry over to the tests that follow.
        QApplication::setPalette(Theme::palette(Theme::colors(false)));
    }

    // Overtime counted with no planned time: the line says it as soon as the countdown crosses zero, with no
    // change of the show to wake it.
    void overtimeWithoutAPlan() {
        // Built with false, so the 300 ms pass by themselves. The point is that the line wakes up
        // without a command or a moved clock.
        ConsoleFixture f(false);
        f.room().addTimer(Cuevane("Court", 300, {.id = QStringLiteral("c")}));
        f.room().setCountOvertime(true);
        f.room().selectTimer(QStringLiteral("c"));
        f.room().start();
        auto* line = f.find<QLabel>("scheduleLine");
        // Without a planned start there is nothing to be ahead of or behind, so the line stays
        // empty until there is overtime to report.
        QCOMPARE(line->text(), QString());
        // The last digit is left open because the wait is in real time: one poll may see +00:00
        // and a slower one +00:02.
        QTRY_VERIFY_WITH_TIMEOUT(line->text().startsWith(QStringLiteral("Dépassement +00:0")), 3000);
    }

    // "Alerte sonore": off by default; on, one sound at the red threshold and one at zero, kept for next time.
    void soundAlerts() {
        // Red starts with 1000 ms left, so a run of 1500 ms crosses it after about half a second
        // and reaches zero a second later. Both alerts fit in a short wait.
        ConsoleFixture f(false);
        f.room().addTimer(Cuevane("Court", 1500, {.id = QStringLiteral("c"), .warnYellowMs = 1200, .warnRedMs = 1000}));
        f.room().selectTimer(QStringLiteral("c"));
        f.room().start();
        // Off: the countdown passes red and zero without a sound.
        QTRY_VERIFY_WITH_TIMEOUT(f.state().remainingAt(f.platform.registry.clock().nowMs()) == 0, 3000);
        // Lets handlers that are still queued run first, so that a sound asked for at zero would
        // be recorded before the list is found empty.
        QCoreApplication::processEvents();
        QVERIFY(f.platform.sounds->played.empty());
        auto* sound = f.find<ToggleSwitch>("soundAlertSwitch");
        QVERIFY(sound && !sound->value());
        f.click(sound);
        QVERIFY(sound->value());
        // The first run has used up both thresholds. Going back to the full 1500 ms lets the
        // second run cross them again, now with the switch on.
        f.room().reset();
        f.room().start();
        using S = SoundPlayer::Sound;
        // Waits for two sounds, then checks which they are and in what order: red comes before
        // zero.
        QTRY_COMPARE_WITH_TIMEOUT(f.platform.sounds->played.size(), size_t(2), 4000);
        QCOMPARE(f.platform.sounds->played, (std::vector<S>{S::redThreshold, S::zero}));
        // Remembered on this computer.
        ConsoleFixture again(false, true);
        QVERIFY(again.find<ToggleSwitch>("soundAlertSwitch")->value());
    }

    // Turned on where nothing can play it: said beside the switch.
    void soundAlertsWithoutAudio() {
        ConsoleFixture mute(false);
        // Set before the switch is turned on, since the click is the moment when the problem has
        // to be reported.
        mute.platform.sounds->unavailable = QStringLiteral("aucune sortie audio sur cet ordinateur");
        auto* problem = mute.find<QLabel>("soundAlertProblem");
        // isHidden() asks whether the label itself was hidden, whatever its parents are doing, so
        // it is the firm check that nothing is said beforehand.
        QVERIFY(problem->isHidden());
        mute.click(mute.find<ToggleSwitch>("soundAlertSwitch"));
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(),
                 QStringLiteral("⚠ Pas de son : aucune sortie audio sur cet ordinateur. L'alerte ne sera pas entendue."));
    }

    // Screen readers and UI automation read a name for every control of every screen.
    void everyControlHasAName() {
        // Goes through the console, the editor and the configuration page, and collects the names
        // that are missing instead of stopping at the first, so one run lists them all.
        ConsoleFixture f;
        f.addTimers({60000, 30000});
        f.room().selectTimer(f.state().timers()[0].id());
        f.room().updateCustomization(f.state().customization()->copyWith({.logoUrl = QStringLiteral("/hosted_images/a.png")}));
        QStringList unnamed;
        const auto check = [&](QWidget* root, const QString& where) {
            QList<QWidget*> widgets = root->findChildren<QWidget*>();
            for (QWidget* w : widgets) {
                // Only what Tab can reach needs a name here. Hidden controls are passed over, so
                // each screen has to be open when it is checked.
                if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus) || qobject_cast<QScrollBar*>(w)) continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                // A name made only of spaces counts as missing. The control is then reported by
                // its object name, or by its class when it has none.
                if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << where + ": " +
                                   (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                              : w->objectName());
            }
        };
        check(f.app->home(), QStringLiteral("console"));
        // The rows (painted ▶ ✎ 🗑) and the status dot are read too.
        QAbstractItemModel* rows = rundown(f)->rundownModel();
        // The rows are painted, so there are no widgets to carry names: the model supplies them
        // through its accessible roles, with the title, the duration and the current mark in one
        // sentence.
        QCOMPARE(rows->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("A, Durée: 1:00, timer actuel"));
        QVERIFY(rows->index(1, 0).data(Qt::AccessibleDescriptionRole).toString().startsWith(QStringLiteral("Entrée : lancer")));
        QCOMPARE(f.find<QLabel>("serverStatusDot")->accessibleName(), QStringLiteral("Serveur arrêté"));
        f.click(f.button(f.app, "newTimerButton"));
        QTRY_VERIFY(ConsoleFixture::dialog("timerEditorDialog"));
        QWidget* editor = ConsoleFixture::dialog("timerEditorDialog");
        // The new timer's title is where typing goes.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor->findChild<QLineEdit*>("titleField")));
        check(editor, QStringLiteral("editor"));
        editor->close();
        f.click(f.button(f.app, "configurationButton"));
        QTRY_VERIFY(f.app->configuration() && f.app->configuration()->isVisible());
        check(f.app->configuration(), QStringLiteral("configuration"));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    // Every row action has a keyboard path: Tab to the list, the arrows to a row, then its keys or its menu.
    void rundownByKeyboard() {
        // Follows one row, the second timer, through the menu, a move down and back, the editor,
        // the launch and the delete question. Its id is compared each time, as its row number
        // changes on the way.
        ConsoleFixture f(false);
        const auto ids = f.addTimers({60000, 60000, 60000});
        auto* list = rundown(f);
        list->setFocus(Qt::TabFocusReason);
        // Arriving by Tab picks row 0 at once, so the first arrow has a starting point and leads
        // to row 1.
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        // The menu names every action with its key.
        QTest::keyClick(list, Qt::Key_Menu);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QStringList entries;
        // Separators are actions in Qt as well, so they are skipped to count real entries only.
        for (QAction* a : QApplication::activePopupWidget()->actions())
            if (!a->isSeparator()) entries << a->text() + " " + a->shortcut().toString(QKeySequence::NativeText);
        QCOMPARE(entries.size(), 5);
        // Qt writes the key names in the language of the system, so the arrow may read Down or
        // Bas. Both are accepted.
        QVERIFY2(entries.filter(QStringLiteral("Descendre")).first().contains(QStringLiteral("Ctrl+Down")) ||
                     entries.filter(QStringLiteral("Descendre")).first().contains(QStringLiteral("Ctrl+Bas")),
                 qPrintable(entries.join(", ")));
        QApplication::activePopupWidget()->close();
        QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(f.state().timers()[2].id(), ids[1]);
        // The selection moves with the row. Without that, the second Ctrl+arrow would act on the
        // timer that took its place.
        QCOMPARE(list->currentIndex().row(), 2);
        QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(f.state().timers()[1].id(), ids[1]);
        QTest::keyClick(list, Qt::Key_F2);
        QTRY_VERIFY(ConsoleFixture::dialog("timerEditorDialog"));
        QCOMPARE(ConsoleFixture::dialog("timerEditorDialog")->windowTitle(), QStringLiteral("Modifier le timer"));
        // A QPointer turns null when its object is destroyed, so it can tell a deleted editor from
        // one that was only closed and kept.
        QPointer<QWidget> editor = ConsoleFixture::dialog("timerEditorDialog");
        editor->close();
        QTRY_VERIFY(!editor);  // gone, not only hidden
        // As the system does when a dialog closes.
        QTRY_VERIFY((QApplication::setActiveWindow(f.window.get()), QApplication::activeWindow() == f.window.get()));
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(*f.state().currentId(), ids[1]);
        QTRY_VERIFY(f.state().transport().running());  // launched: selected, then started 100 ms later
        // The launch gives the keyboard back to the show.
        QVERIFY2(QApplication::focusWidget() == f.app->home(),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("none")));
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_VERIFY(ConsoleFixture::dialog("confirmDialog"));
        // Closing the question without answering it is enough: the point was only that the Delete
        // key leads to it.
        ConsoleFixture::dialog("confirmDialog")->close();
    }

    // The buttons and the countdown keep their place whatever the current title's length.
    void transportDoesNotMoveWithTheTitle() {
        // Measures one button that sits among the controls under the title and compares its place
        // in the window before and after each change, to the pixel.
        ConsoleFixture f;
        f.window->resize(1366, 768);
        const auto ids = f.addTimers({60000});
        // Two hundred wide letters with no space cannot be wrapped, the hardest case for the
        // layout. The short word after them gives the one place where a line could break.
        f.room().addTimer(Cuevane(QString(200, QLatin1Char('W')) + " mot", 60000, {.speaker = QStringLiteral("Intervenant")}));
        f.room().selectTimer(ids[0]);
        ConsoleFixture::settle();
        auto* plus = f.find<QWidget>("adjust+10s");
        const QPoint before = plus->mapTo(f.window.get(), QPoint(0, 0));
        f.room().selectTimer(f.state().timers()[1].id());
        ConsoleFixture::settle();
        QCOMPARE(plus->mapTo(f.window.get(), QPoint(0, 0)), before);
        // The line that announces both modes appears under the countdown, and its space must be
        // reserved already, or the buttons would shift at the moment the blackout is pressed.
        f.room().setBlackout(true);
        f.room().setAutoAdvance(true);
        ConsoleFixture::settle();
        QCOMPARE(plus->mapTo(f.window.get(), QPoint(0, 0)), before);
        QVERIFY(labelText(f.app, "showStateLine").contains(QStringLiteral("BLACKOUT")));
        QVERIFY(labelText(f.app, "showStateLine").contains(QStringLiteral("Enchaînement automatique")));
    }

    void saveFailureShowsARedNotice() {
        ConsoleFixture f;
        // A directory with the name of the save file makes the write fail on any system, without
        // having to change permissions.
        QDir().mkpath(supportDirectory() + "/timers.json");
        f.room().addTimer(Cuevane("A", 1000));
        QVERIFY(currentNotice(f.app).startsWith("❌ Erreur lors de la sauvegarde des timers: "));
        // Removed again so that the next fixtures can save in the same folder.
        QDir(supportDirectory() + "/timers.json").removeRecursively();
    }

    void configurationPageAndBack() {
        // Only one of the two pages is visible at a time. Both directions are checked, as coming
        // back must show the same home page again.
        ConsoleFixture f;
        f.click(f.button(f.app, "configurationButton"));
        QTRY_VERIFY(f.app->configuration() && f.app->configuration()->isVisible());
        QVERIFY(!f.app->home()->isVisible());
        f.click(f.button(f.app->configuration(), "backButton"));
        QTRY_VERIFY(f.app->home()->isVisible());
    }

    // A change of one timer repaints its row only; moving the current mark repaints the two rows concerned.
    void oneChangeRepaintsOneRow() {
        // The row painter records each row it draws in paintedRows. The list is cleared before a
        // change and read after it, so it holds only what that change caused.
        ConsoleFixture f;
        QList<int64_t> durations;
        for (int i = 0; i < 8; ++i) f.room().addTimer(Cuevane(QStringLiteral("Timer %1").arg(i), 60000));
        auto* list = rundown(f);
        QTRY_VERIFY(list->isVisible());
        // The first paint of every row has happened (however late a loaded machine makes it) before the
        // count starts.
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        // Only rows inside the viewport are expected, as rows scrolled out of view are not painted
        // and waiting for them would never end.
        const auto paintedAll = [&] {
            const QSet<int> painted(list->rows()->paintedRows.begin(), list->rows()->paintedRows.end());
            for (int row = 0; row < 8; ++row)
                if (list->rowRect(row).intersects(list->viewport()->rect()) && !painted.contains(row)) return false;
            return !painted.isEmpty();
        };
        QTRY_VERIFY(paintedAll());
        list->rows()->paintedRows.clear();
        // A copy with the same id and duration and a new title, so the update concerns a single
        // row.
        const Cuevane old = f.state().timers()[3];
        f.room().updateTimer(Cuevane("Renommé", old.durationMs(), {.id = old.id()}));
        // The first repaint is waited for, then the events are settled, so that a late repaint of
        // some other row would still be caught by the comparison.
        QTRY_VERIFY(!list->rows()->paintedRows.isEmpty());
        ConsoleFixture::settle();
        // Compared as sets: the row may be painted more than once, but no other row may be.
        QCOMPARE(QSet<int>(list->rows()->paintedRows.begin(), list->rows()->paintedRows.end()), QSet<int>{3});
        list->rows()->paintedRows.clear();
        f.room().selectTimer(f.state().timers()[5].id());
        QTRY_VERIFY(!list->rows()->paintedRows.isEmpty());
        ConsoleFixture::settle();
        // Nothing was current before this selection, so only the newly marked row has changed and
        // row 5 stands alone.
        QCOMPARE(QSet<int>(list->rows()->paintedRows.begin(), list->rows()->paintedRows.end()), QSet<int>{5});
        // Commits that leave the rundown alone repaint nothing.
        list->rows()->paintedRows.clear();
        // A message and a blackout change the state but no row, so no row may be drawn because of
        // them.
        f.room().showMessage(QStringLiteral("Bonjour"), MessageColor::green);
        f.room().setBlackout(true);
        ConsoleFixture::settle();
        QVERIFY(list->rows()->paintedRows.isEmpty());
    }

    // At 1366×768 a row's planned time is whole ("Prévu 09:…" hid it): the thresholds give way first. The
    // line between the rundown and the timer's panel moves.
    void plannedTimesAndTheSplitterAt1366() {
        ConsoleFixture f;
        f.room().addTimer(Cuevane(QStringLiteral("Keynote"), 2700000, {.endAt = parseTimeOfDay("10:30")}));
        f.room().addTimer(Cuevane(QStringLiteral("Table ronde"), 5400000));
        f.room().setPlannedStart(parseTimeOfDay("09:00"));
        QVERIFY(f.resizeTo({1366, 768}));
        auto* list = rundown(f);
        ConsoleFixture::settle();
        // Cleared once the layout is stable, and then one update is forced: the two entries that
        // follow belong to a single paint of the two rows at their final width.
        list->rows()->shownDurationLines.clear();
        list->viewport()->update();
        QTRY_COMPARE(list->rows()->shownDurationLines.size(), 2);
        // Each line must end in a complete time, such as "Prévu 09:00", and contain no ellipsis
        // (0x2026). The row's width is added to the message because it is what decides whether the
        // text fits.
        for (const auto& [line, thresholds] : std::as_const(list->rows()->shownDurationLines)) {
            QVERIFY2(!line.contains(QChar(0x2026)) &&
                         QRegularExpression(QStringLiteral("(Prévu|Début fixe) \\d\\d:\\d\\d$")).match(line).hasMatch(),
                     qPrintable(QStringLiteral("%1 (row %2 px)").arg(line).arg(list->rowRect(0).width())));
            Q_UNUSED(thresholds);
        }
        auto* splitter = f.app->findChild<QSplitter*>(QStringLiteral("rundownSplitter"));
        QVERIFY(splitter);
        const int before = splitter->sizes().at(0);
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        // The move is built by hand so that it states the left button is held down. The handle
        // drags only while it sees that.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(120, 0)), handle->mapToGlobal(QPointF(from + QPoint(120, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(120, 0));
        // The handle was pulled 120 pixels. Half of that is required, which leaves room for the
        // minimum sizes of the two sides.
        QTRY_VERIFY2(splitter->sizes().at(0) > before + 60, qPrintable(QString::number(splitter->sizes().at(0))));
    }

    // At the smallest window a 60-character title is cut with "…", the three buttons stay in the row, the list
    // never scrolls sideways, and the whole title is in the tooltip.
    void longTitlesAtTheMinimumWindow() {
        ConsoleFixture f;
        const QString title = QStringLiteral("Table ronde internationale sur l'énergie et les territoires.");
        // Checks the sample itself: shortened by an edit, the title might fit and the test would
        // lose its point.
        QCOMPARE(title.size(), 60);
        f.room().addTimer(Cuevane(title, 2700000, {.speaker = QStringLiteral("Claire Dubois, Jean-Marc Lefèvre et invités")}));
        f.window->setMinimumSize(1000, 600);
        QVERIFY(f.resizeTo({1000, 600}));
        auto* list = rundown(f);
        // Taken after the resize, so that it is the rectangle at the smallest size.
        const QRect row = list->rowRect(0);
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        QVERIFY(row.width() <= list->viewport()->width());
        for (auto b : {TimerListItem::launch, TimerListItem::edit, TimerListItem::remove})
            QVERIFY2(list->viewport()->rect().contains(TimerListItem::buttonRect(row, b)), qPrintable(QString::number(b)));
        QFont bold = list->font();
        bold.setBold(true);
        // Makes sure that the title is wider than the space before the first button, even though
        // the buttons were just found to be in view. If it fitted, nothing would be cut and the
        // tooltip would not be needed.
        QVERIFY(QFontMetrics(bold).horizontalAdvance(title) >
                TimerListItem::buttonRect(row, TimerListItem::launch).left() - row.left());  // it really is cut
        // Stands for the mouse resting on the title. The event goes to the viewport with a
        // position inside the row, 80 pixels in and 14 down, which is what decides which row's
        // text is shown.
        QHelpEvent tip(QEvent::ToolTip, row.topLeft() + QPoint(80, 14), list->viewport()->mapToGlobal(row.topLeft()));
        QApplication::sendEvent(list->viewport(), &tip);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().startsWith(title));
        // The tooltip is a window of its own and would still be open over the row for the click
        // that follows.
        QToolTip::hideText();
        // The buttons work at this size.
        clickRow(f, 0, TimerListItem::launch);
        QCOMPARE(f.state().currentId().value_or(QString()), f.state().timers()[0].id());
    }

    // A button reached by the keyboard in a dialog shows a ring in the text colour, not Fusion's faint line.
    void focusRingsShowInDialogs() {
        // Compares the two buttons of one dialog, one with the keyboard and one without, by
        // counting pixels that have exactly the colour of the ring.
        ConsoleFixture f;
        f.addTimers({60000});
        f.click(f.button(f.app, "clearAllButton"));
        auto* dialog = ConsoleFixture::dialog("confirmDialog");
        QVERIFY(dialog);
        auto* cancel = f.button(dialog, "cancelButton");
        auto* confirm = f.button(dialog, "confirmButton");
        QTRY_VERIFY(dialog->isActiveWindow() || QApplication::activeModalWidget() == dialog);
        const QColor ring = Theme::current().onSurface;
        // Looks at four lines of pixels near the top and bottom edges, where a ring runs along the
        // whole width. The button's text lies further in and adds little to the count.
        auto ringPixels = [&](QAbstractButton* b) {
            const QImage image = b->grab().toImage();
            int n = 0;
            for (int x = 0; x < image.width(); ++x)
                for (int y : {1, 2, image.height() - 2, image.height() - 3})
                    if (QColor(image.pixel(x, y)).rgb() == ring.rgb()) ++n;
            return n;
        };
        cancel->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(cancel->hasFocus());
        // Steps back and forth, so the keyboard ends where it started, but by real key presses.
        // Setting the focus from code does not mark the window as used by keyboard.
        QTest::keyClick(cancel, Qt::Key_Tab, Qt::ShiftModifier);  // a real keyboard move: Qt marks it as one
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(cancel->hasFocus() || confirm->hasFocus());
        // Which of the two has the keyboard depends on the tab order, so the roles are read here
        // instead of assumed.
        QAbstractButton* focused = cancel->hasFocus() ? cancel : confirm;
        QAbstractButton* other = focused == cancel ? confirm : cancel;
        // With four lines looked at, a full ring gives clearly more matches than the button is
        // wide. Without one, there must be fewer than half its width.
        QVERIFY2(ringPixels(focused) > focused->width(), qPrintable(QString::number(ringPixels(focused))));
        QVERIFY(ringPixels(other) < other->width() / 2);
        f.click(cancel);
    }

    // Titles and other texts are shown as they are typed, never read as markup.
    void operatorTextIsPlain() {
        // A QLabel left on its automatic format turns text with tags into rich text, so the format
        // itself is checked, in the card, the question and the notice.
        ConsoleFixture f;
        f.room().addTimer(Cuevane("<b>Gras</b> & <i>x</i>", 60000, {.speaker = QStringLiteral("<u>Moi</u>")}));
        f.room().selectTimer(f.state().timers()[0].id());
        QCOMPARE(f.find<QLabel>("currentTimerTitle")->textFormat(), Qt::PlainText);
        clickRow(f, 0, TimerListItem::remove);
        auto* dialog = ConsoleFixture::dialog("confirmDialog");
        QVERIFY(dialog);
        auto* text = dialog->findChild<QLabel*>("confirmText");
        QCOMPARE(text->textFormat(), Qt::PlainText);
        // The tags and the ampersand come back exactly as typed, neither interpreted nor escaped.
        QCOMPARE(text->text(), QStringLiteral("Voulez-vous vraiment supprimer \"<b>Gras</b> & <i>x</i>\" ?"));
        f.click(f.button(dialog, "cancelButton"));
        showNotice(f.app, QStringLiteral("<b>Gras</b>"), NoticeKind::success);
        QCOMPARE(f.app->window()->findChild<QLabel*>("transientNotice")->textFormat(), Qt::PlainText);
    }

    // Switching the scheme at run time gives what starting in it gives, after the 200 ms animation.
    void themeSwitchMatchesAFreshStart() {
        // Both consoles are filled by the same function, so a difference between the pictures can
        // only come from how each reached the dark scheme.
        const auto setUp = [](ConsoleFixture& f) {
            f.room().addTimer(Cuevane("Ouverture", 300000, {.id = QStringLiteral("t1"), .speaker = QStringLiteral("Claire")}));
            // Enough rows for the rundown's scrollbar, which must follow the switch too.
            for (int i = 0; i < 30; ++i) f.room().addTimer(Cuevane(QStringLiteral("Session %1").arg(i), 600000));
            f.room().selectTimer(QStringLiteral("t1"));
            f.room().showMessage(QStringLiteral("Plus que 5 minutes"), MessageColor::orange);
            QTest::qWait(80);
        };
        const QStringList panels{"transportControls", "messageControls", "advancedControls", "serverControls", "rundownList"};
        QApplication::setPalette(Theme::palette(Theme::colors(false)));
        std::map<QString, QImage> switched;
        {
            ConsoleFixture f;
            QVERIFY(!Theme::current().dark);
            setUp(f);
            QVERIFY(f.find<RundownList>("rundownList")->verticalScrollBar()->isVisible());
            // What a platform plugin does when the system turns dark: a theme change event to the window.
            {
                // Takes over the clock of Qt's animations while it exists, so the switch can be
                // stopped half way instead of hoping to catch it there.
                SteppedAnimations animations;
                // The probe answers in place of the system, and true means dark. It is only
                // consulted when the theme change event below arrives, so it must be in place
                // first.
                Theme::setSystemAppearanceProbe([] { return true; });
                QEvent themeChange(QEvent::ThemeChange);
                QApplication::sendEvent(f.window.get(), &themeChange);
                ConsoleFixture::settle();  // Qt starts an animation's clock from the event loop
                animations.advanceBy(Theme::kSwitchMs / 2);
                // Half way, the surface is a blend that equals neither end, which proves that the
                // colours are animated and do not jump.
                QVERIFY(Theme::current().surface != Theme::colors(false).surface &&
                        Theme::current().surface != Theme::colors(true).surface);  // half way
                // A full duration after the first half goes past the end on purpose. The colours
                // must stop at the dark ones and not overshoot.
                animations.advanceBy(Theme::kSwitchMs);
                QCOMPARE(Theme::current().surface, Theme::colors(true).surface);
            }
            QTest::qWait(50);
            // The pictures are kept as images because the widgets go away with this fixture,
            // before the second console is built.
            for (const QString& name : panels) switched[name] = f.find<QWidget>(name)->grab().toImage();
            switched["titleBar"] = f.app->home()->findChild<QWidget*>("titleBar")->grab().toImage();
        }
        ConsoleFixture fresh;  // the system palette is dark now
        QVERIFY(Theme::current().dark);
        setUp(fresh);
        QTest::qWait(50);
        std::map<QString, QImage> started;
        for (const QString& name : panels) started[name] = fresh.find<QWidget>(name)->grab().toImage();
        started["titleBar"] = fresh.app->home()->findChild<QWidget*>("titleBar")->grab().toImage();
        for (const auto& [name, image] : switched) {
            const QImage& other = started[name];
            // Sizes first: the loops below read the same coordinates in both pictures.
            QCOMPARE(image.size(), other.size());
            qint64 differing = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != other.pixel(x, y)) ++differing;
            const double share = double(differing) / (image.width() * image.height());
            // Up to one pixel in a hundred may differ, so small drawing differences pass while a
            // panel left in the old colours does not.
            QVERIFY2(share < 0.01,
                     qPrintable(QStringLiteral("%1: %2 % of the pixels differ").arg(name).arg(share * 100, 0, 'f', 2)));
        }
        // Undoes what is shared with the other tests: the probe, the application palette, then the
        // theme, whose animation is stepped to its end so that it does not run on into the next
        // test.
        Theme::setSystemAppearanceProbe({});
        QApplication::setPalette(Theme::palette(Theme::colors(false)));
        {
            SteppedAnimations animations;
            Theme::switchTo(false);
            ConsoleFixture::settle();
            animations.advanceBy(Theme::kSwitchMs);
        }
        QCOMPARE(Theme::current().surface, Theme::colors(false).surface);
    }

    // The console as an operator sees it, at 1366 × 768 and at the smallest, light and dark, with a
    // 60-character title: build/tests/ui/console-{light,dark}.png and console-min-{light,dark}.png.
    // At 1366 × 768, the smallest screen a show runs on: the countdown, the transport, the message and the
    // blackout are in view without scrolling, and the rundown shows six rows with their speakers.
    void theShowFitsTheSmallestScreen() {
        // More rows than can fit, so that the count at the end measures the space and not the
        // number of timers.
        ConsoleFixture f;
        for (int i = 0; i < 10; ++i)
            f.room().addTimer(Cuevane(QStringLiteral("Session %1").arg(i + 1), 600000, {.speaker = QStringLiteral("Claire")}));
        f.room().selectTimer(f.state().timers()[0].id());
        QVERIFY(f.resizeTo({1366, 768}));
        auto inView = [&](QWidget* w) {
            QVERIFY2(w && w->isVisible(), w ? qPrintable(w->objectName()) : "missing");
            const QRect onWindow(w->mapTo(f.window.get(), QPoint(0, 0)), w->size());
            // Inside the window, and not cut by the scroll area it sits in.
            QVERIFY2(QRect(QPoint(0, 0), f.window->size()).contains(onWindow), qPrintable(w->objectName()));
            // Climbs to the nearest scroll area, whose viewport carries this name in Qt. A widget
            // can lie inside the window and still be cut by that viewport; one outside any scroll
            // area needs only the first check.
            QWidget* viewport = w->parentWidget();
            while (viewport && viewport->objectName() != QLatin1String("qt_scrollarea_viewport"))
                viewport = viewport->parentWidget();
            if (viewport)
                QVERIFY2(QRect(viewport->mapTo(f.window.get(), QPoint(0, 0)), viewport->size()).contains(onWindow),
                         qPrintable(w->objectName() + " is scrolled out of view"));
        };
        for (const char* name :
             {"liveTimerDisplay", "startPauseButton", "nextButton", "showButton", "hideButton", "blackoutSwitch"})
            inView(f.find<QWidget>(name));
        inView(f.find<MessageControls>("messageControls")->_messageController);
        RundownList* list = rundown(f);
        int whole = 0;
        // Counts only rows that lie completely inside the viewport. A row cut at the bottom edge
        // does not help the operator and is left out.
        for (int row = 0; row < list->count(); ++row)
            if (list->viewport()->rect().contains(list->rowRect(row))) ++whole;
        QVERIFY2(whole >= 6, qPrintable(QString::number(whole)));
    }

    void screenshots() {
        // Four pictures, one for each pair of scheme and size. Each pass builds its own fixture,
        // because the scheme is read when the console starts.
        for (const bool dark : {false, true}) {
            for (const bool smallest : {false, true}) {
                // The system's appearance as the console reads it at start.
                QApplication::setPalette(Theme::palette(Theme::colors(dark)));
                ConsoleFixture f;
                QCOMPARE(Theme::current().dark, dark);
                f.room().addTimer(Cuevane("Ouverture", 300000, {.speaker = QStringLiteral("Claire Dubois")}));
                f.room().addTimer(Cuevane(QStringLiteral("Table ronde internationale sur l'énergie et les territoires."), 2700000,
                                          {.speaker = QStringLiteral("Panel")}));
                f.room().addTimer(Cuevane("Clôture", 600000));
                f.room().selectTimer(f.state().timers()[1].id());
                f.room().start();
                // 83 s into the 45-minute timer, so the pictures show a countdown under way and
                // not a round number.
                f.platform.clock->advanceMs(83000);
                f.room().showMessage(QStringLiteral("Plus que 5 minutes"), MessageColor::orange);
                // A 1366 × 768 laptop, and the smallest window.
                if (smallest) f.window->setMinimumSize(1000, 600);
                QVERIFY(f.resizeTo(smallest ? QSize(1000, 600) : QSize(1366, 768)));
                // The two parts combine into four names: the smallest window in dark gives
                // "console-min-dark.png", the larger one in light "console-light.png".
                const QString name = QStringLiteral("console%1-%2.png").arg(smallest ? "-min" : "", dark ? "dark" : "light");
                QVERIFY(f.window->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(name)));
                // Put back within the pass, so the light palette is in place after the last one
                // too.
                QApplication::setPalette(Theme::palette(Theme::colors(false)));
            }
        }
    }
};

// Supplies the program's main for this class. The .moc include below is needed because a class
// with Q_OBJECT is defined in a .cpp file, and it has to come after the class.
CUEVANE_TEST_MAIN(TestConsole)
#include "tst_console.moc"
