// The rundown from a spreadsheet through the console: paste and file, the preview and its mapping, append
// and replace (with the old rundown kept), and the export to CSV and XLSX.
#include "console/common/transient_notice.h"
#include "console/pages/configuration_page.h"
#include "core/support/log.h"
#include "show/storage/export_import_service.h"
#include "spreadsheet/rundown_columns.h"
#include "spreadsheet/spreadsheet_file.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace cuevane;
using namespace cuevane::test;

namespace {

// The returned page is the root the tests search for their buttons, and the widget whose notice
// they read.
QWidget* openConfiguration(ConsoleFixture& f) {
    f.click(f.button(f.app, "configurationButton"));
    return f.app->configuration();
}
// Looks the dialog up by object name at every call, so it doubles as the test for open and closed:
// null means there is none. The helpers below dereference the result without a check, so call them
// only after waiting for the dialog to appear.
QWidget* importDialog() { return ConsoleFixture::dialog("spreadsheetImportDialog"); }
QString summary() { return importDialog()->findChild<QLabel*>("importSummary")->text(); }
QStringList problems() {
    QStringList out;
    auto* list = importDialog()->findChild<QListWidget*>("importProblems");
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}
// Columns count from 0, so mapping(2) finds "columnMapping2". Null when there is no such column.
QComboBox* mapping(int column) { return importDialog()->findChild<QComboBox*>(QStringLiteral("columnMapping%1").arg(column)); }
// Setting the index from code does not make QComboBox emit activated, which Qt keeps for the
// user's choices, so it is emitted here by hand. A text missing from the list gives index -1 and
// selects nothing.
void choose(QComboBox* box, const QString& text) {
    box->setCurrentIndex(box->findText(text));
    emit box->activated(box->currentIndex());
}
// Check boxes and radio buttons take a click on their box, at the left end.
void tick(QAbstractButton* box) {
    // A failed QVERIFY returns from this helper only: the test is marked as failed, but its next
    // lines still run.
    QVERIFY(box);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}
// Keeps the rundown's order, so comparing the list checks the order as well as the contents.
QStringList titles(const TimerList& timers) {
    QStringList out;
    for (const auto& t : timers) out << t.title();
    return out;
}

}  // namespace

class TestSpreadsheetImport : public QObject {
    Q_OBJECT
private slots:
    // Cells copied from a spreadsheet (tab-separated, no headers): guessed columns, the unreadable row listed,
    // nothing imported until the operator accepts to leave it out; then the timers go after the rundown
    // and the current timer stays.
    void pasteAppends() {
        ConsoleFixture f;
        f.room().addTimer(Cuevane("Déjà là", 60000));
        // Gives the rundown a current timer, so that the end of the test can tell whether the
        // append moved it.
        f.room().selectTimer(f.state().timers()[0].id());
        QWidget* page = openConfiguration(f);
        // The three rows cover two ways to write a duration (0:10:00 and 15 min), one that is no
        // duration (bientôt) and an empty speaker cell.
        QApplication::clipboard()->setText(QStringLiteral("Accueil\tClaire\t0:10:00\nPanel\tPaul\tbientôt\nPause\t\t15 min\n"));
        f.click(f.button(page, "pasteSpreadsheetButton"));
        QTRY_VERIFY(importDialog());
        QCOMPARE(mapping(0)->currentText(), QStringLiteral("Titre"));
        QCOMPARE(mapping(1)->currentText(), QStringLiteral("Orateur"));
        QCOMPARE(mapping(2)->currentText(), QStringLiteral("Durée"));
        QCOMPARE(importDialog()->findChild<QComboBox*>("headerRowChoice")->currentText(), QStringLiteral("Aucune"));
        QCOMPARE(summary(), QStringLiteral("2 timer(s) prêt(s) à importer · 1 ligne(s) illisible(s) :"));
        QCOMPARE(problems(), QStringList{QStringLiteral("Ligne 2 : durée « bientôt » illisible")});
        auto* importButton = f.button(importDialog(), "importConfirmButton");
        // The two readable rows are not enough to enable the import: the unreadable one must first
        // be accepted as left out.
        QVERIFY(!importButton->isEnabled());
        tick(f.button(importDialog(), "skipProblemsSwitch"));
        QVERIFY(importButton->isEnabled());
        f.click(importButton);
        QTRY_VERIFY(!importDialog());
        QCOMPARE(titles(f.state().timers()), (QStringList{"Déjà là", "Accueil", "Pause"}));
        // 0:10:00 is 10 × 60 × 1000 = 600000 ms. Index 1 is the first imported timer, after the
        // one already there.
        QCOMPARE(f.state().timers()[1].durationMs(), 600000);
        QCOMPARE(f.state().timers()[1].speaker(), QStringLiteral("Claire"));
        QCOMPARE(*f.state().currentId(), f.state().timers()[0].id());
        QCOMPARE(currentNotice(page), QStringLiteral("✅ 2 timer(s) ajouté(s) à la fin du rundown"));

        // Blanks and a line break hold no cell, so the paste ends in a notice instead of a
        // preview.
        QApplication::clipboard()->setText(QStringLiteral("  \n"));
        f.click(f.button(page, "pasteSpreadsheetButton"));
        QVERIFY(currentNotice(page).startsWith(QStringLiteral("Le presse-papiers ne contient pas de cellules")));
    }

    // A workbook: its sheets can be chosen, a column's mapping changed; replacing asks first and keeps the
    // old rundown as a file that "Importer" reads back.
    void fileReplacesAndKeepsTheOldRundown() {
        ConsoleFixture f;
        // The speaker is set so that the kept copy can be checked for more than its title.
        f.room().addTimer(Cuevane("Ancien", 60000, {.speaker = QStringLiteral("Ana")}));
        QWidget* page = openConfiguration(f);
        // The answer is given before the click, because the file dialog is asked during the
        // import. The path starts from the source directory, so the test does not depend on the
        // working directory.
        f.platform.dialogs->answer(QStringLiteral(CUEVANE_SOURCE_DIR "/tests/fixtures/spreadsheet/rundown-libreoffice.xlsx"));
        f.click(f.button(page, "importSpreadsheetButton"));
        QTRY_VERIFY(importDialog());
        auto* sheets = importDialog()->findChild<QComboBox*>("sheetChoice");
        QVERIFY(sheets->isVisible());
        QCOMPARE(importDialog()->findChild<QComboBox*>("headerRowChoice")->currentText(), QStringLiteral("Ligne 1"));
        QCOMPARE(summary(), QStringLiteral("6 timer(s) prêt(s) à importer · 2 ligne(s) illisible(s) :"));
        choose(sheets, QString::fromUtf8("Réserve"));
        QTRY_COMPARE(summary(), QStringLiteral("1 timer(s) prêt(s) à importer"));
        // The combo box is looked up again instead of reusing the earlier pointer, so this step
        // does not rely on the widget outliving the change of sheet.
        choose(importDialog()->findChild<QComboBox*>("sheetChoice"), QStringLiteral("Programme"));
        QTRY_VERIFY(summary().startsWith(QStringLiteral("6 timer(s)")));
        // The speaker column ignored; the title moved to another column gives up the first.
        choose(mapping(1), QStringLiteral("Ignorer"));
        QCOMPARE(mapping(1)->currentText(), QStringLiteral("Ignorer"));
        // A field belongs to one column at a time: giving the title to column 3 turns column 0 to
        // "Ignorer", and the choice after it does the reverse. The title must end on column 0 for
        // the imported titles checked below.
        choose(mapping(3), QStringLiteral("Titre"));
        QCOMPARE(mapping(0)->currentText(), QStringLiteral("Ignorer"));
        choose(mapping(0), QStringLiteral("Titre"));
        QCOMPARE(mapping(3)->currentText(), QStringLiteral("Ignorer"));

        tick(f.button(importDialog(), "skipProblemsSwitch"));
        tick(importDialog()->findChild<QRadioButton*>("replaceChoice"));
        f.click(f.button(importDialog(), "importConfirmButton"));
        // Replacing needs a second confirmation; only after it does the test expect the import
        // dialog to close.
        QTRY_VERIFY(ConsoleFixture::dialog("confirmDialog"));
        f.click(f.button(ConsoleFixture::dialog("confirmDialog"), "confirmButton"));
        QTRY_VERIFY(!importDialog());
        // Six and not seven: the old timer is gone from the rundown. The empty speaker checked
        // below comes from column 1 being ignored.
        QCOMPARE(f.state().timers().size(), 6);
        QCOMPARE(f.state().timers()[0].title(), QStringLiteral("Accueil"));
        QCOMPARE(f.state().timers()[0].speaker(), QString());
        QVERIFY(currentNotice(page).startsWith(
            QStringLiteral("✅ Rundown remplacé: 6 timer(s) · ancien rundown gardé dans rundown-avant-import-")));

        // The end of the file name varies, hence the pattern. Exactly one match also shows that a
        // single import leaves a single copy.
        const QStringList copies = QDir(supportDirectory()).entryList({"rundown-avant-import-*.json"});
        QCOMPARE(copies.size(), 1);
        // Reading the copy with the ordinary import code proves that the operator can load it
        // again.
        const ImportResult old = ExportImportService::readImportFile(QDir(supportDirectory()).filePath(copies[0]));
        QCOMPARE(titles(old.timers), QStringList{"Ancien"});
        QCOMPARE(old.timers[0].speaker(), QStringLiteral("Ana"));
    }

    // A programme as people save it: a title above the headers and a total below. The header row is found,
    // both rows are shown left out, and any row can be left out or taken back with its box.
    void titleAndTotalRowsAreLeftOut() {
        ConsoleFixture f;
        QWidget* page = openConfiguration(f);
        // Lines as the dialog numbers them: 1 the title, 2 the headers, 3 and 4 the timers, 5 the
        // total.
        QApplication::clipboard()->setText(QStringLiteral(
            "Programme du 12 mars\t\t\nTitre\tIntervenant\tDurée\nAccueil\tAna\t10\nKeynote\tInès\t45\nTotal\t\t55\n"));
        f.click(f.button(page, "pasteSpreadsheetButton"));
        QTRY_VERIFY(importDialog());
        QCOMPARE(importDialog()->findChild<QComboBox*>("headerRowChoice")->currentText(), QStringLiteral("Ligne 2"));
        QCOMPARE(summary(), QStringLiteral("2 timer(s) prêt(s) à importer · 2 ligne(s) laissée(s) de côté :"));
        QCOMPARE(problems(),
                 (QStringList{QStringLiteral("Ligne 1 : au-dessus des en-têtes"), QStringLiteral("Ligne 5 : laissée de côté")}));
        auto* preview = importDialog()->findChild<QTableWidget*>("importPreview");
        auto box = [&](int line) { return preview->item(line, 0); };  // row 0 holds the column choices
        // A line above the headers has no box to tick, unlike the total, which can be taken back.
        QVERIFY(!(box(1)->flags() & Qt::ItemIsUserCheckable));
        QCOMPARE(box(3)->checkState(), Qt::Checked);
        QCOMPARE(box(5)->checkState(), Qt::Unchecked);
        box(5)->setCheckState(Qt::Checked);
        QCOMPARE(summary(), QStringLiteral("3 timer(s) prêt(s) à importer · 1 ligne(s) laissée(s) de côté :"));
        box(3)->setCheckState(Qt::Unchecked);
        f.click(f.button(importDialog(), "importConfirmButton"));
        QTRY_VERIFY(!importDialog());
        // Accueil was unticked and Total ticked, so 3 - 1 = 2 timers arrive, in sheet order.
        QCOMPARE(titles(f.state().timers()), (QStringList{"Keynote", "Total"}));
    }

    void exportToCsvAndXlsx() {
        ConsoleFixture f;
        // The notes hold a semicolon and a line break, which would split a CSV cell if it were
        // written without quotes.
        f.room().addTimer(Cuevane("Un", 60000, {.speaker = QStringLiteral("Ana"), .notes = QStringLiteral("a;b\nc")}));
        f.room().addTimer(Cuevane("Deux", 5400000));
        QWidget* page = openConfiguration(f);
        QTemporaryDir dir;
        // One name without an extension, which must become rundown.csv, and one whose .xlsx must
        // be kept. Both files are read back and must give the same timers.
        for (const char* name : {"rundown", "rundown.xlsx"}) {
            f.platform.dialogs->answer(dir.filePath(name));
            f.click(f.button(page, "exportRundownButton"));
            QTRY_VERIFY(currentNotice(page).startsWith(QStringLiteral("✅ Rundown exporté: 2 timer(s)")));
            const QString written = dir.filePath(QString::fromLatin1(name) + (QByteArray(name).contains('.') ? "" : ".csv"));
            const SheetTable table = readSpreadsheetFile(written);
            // The header row counts from 0 here, while the dialog shows the same row as "Ligne 1".
            const RundownImport back = buildRundown(table, guessRundownColumns(table, 0), 0);
            QCOMPARE(titles(back.timers), (QStringList{"Un", "Deux"}));
            QCOMPARE(back.timers[0].notes(), QStringLiteral("a;b\nc"));
            QCOMPARE(back.timers[1].durationMs(), 5400000);
            // Replaces the success notice, so that the wait in the next round cannot be satisfied
            // by the message of this one.
            showNotice(page, QString(), NoticeKind::success);
        }
        QCOMPARE(f.platform.dialogs->requests.last().extensions, (QStringList{"csv", "xlsx"}));

        // A place that cannot be written: said in French, in the notice and in the log.
        LogCapture log;
        // The folder "absent" is never created, so the file cannot be opened.
        f.platform.dialogs->answer(dir.filePath("absent/rundown.csv"));
        f.click(f.button(page, "exportRundownButton"));
        QTRY_VERIFY(currentNotice(page).startsWith(QStringLiteral("❌ Erreur lors de l'export: Impossible d'ouvrir « ")));
        // The start and end of the notice are checked apart, because the temporary path between
        // them changes from run to run.
        QVERIFY2(currentNotice(page).endsWith(QStringLiteral("rundown.csv » : dossier ou fichier introuvable")),
                 qPrintable(currentNotice(page)));
        QCOMPARE(log.countStartingWith(QStringLiteral("Erreur lors de l'export du rundown: Impossible d'ouvrir")), 1);
    }
};

// The .moc file is included below because the Q_OBJECT class is declared in this .cpp file.
CUEVANE_TEST_MAIN(TestSpreadsheetImport)
#include "tst_spreadsheet_import.moc"
