// Importing a 10 000-row rundown from each kind of spreadsheet: reading the file (off the GUI thread in the
// console) and mapping its rows to timers (on the GUI thread, again at each change in the preview).
#include "spreadsheet/rundown_columns.h"
#include "spreadsheet/rundown_export.h"
#include "spreadsheet/spreadsheet_file.h"
#include "zip_builder.h"

#include <benchmark/benchmark.h>

using namespace cuevane;

namespace {

// Both the number of rows generated and the count importBench checks against. The benchmark names
// spell out 10000 as text, so they must change with it.
constexpr int kRows = 10000;

TimerList rundown() {
    TimerList timers;
    // Each row lasts one second more than the last, from 300000 ms (5 min) at row 0 to 10299000 ms
    // (171 min 39 s) at row 9999.
    for (int i = 0; i < kRows; ++i)
        timers.append(Cuevane(QStringLiteral("Intervention n°%1 — table ronde").arg(i), 300000 + i * 1000,
                              {.speaker = QStringLiteral("Orateur %1").arg(i), .notes = QStringLiteral("Notes de régie")}));
    return timers;
}

// Writes the ODS markup by hand, with title, speaker and duration but no notes. Texts go in
// unescaped, so rundown() must keep them free of & and <.
QByteArray odsOf(const TimerList& timers) {
    QByteArray rows;
    // Minutes are not carried into hours: row 0 gives PT00H5M0S, row 9999 PT00H171M39S. The cell's
    // text is just x, so the duration can come only from the time-value attribute.
    for (const auto& t : timers)
        rows += "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" + t.title().toUtf8() +
                "</text:p></table:table-cell><table:table-cell office:value-type=\"string\"><text:p>" + t.speaker().toUtf8() +
                "</text:p></table:table-cell><table:table-cell office:value-type=\"time\" office:time-value=\"PT00H" +
                QByteArray::number(t.durationMs() / 60000) + "M" + QByteArray::number((t.durationMs() / 1000) % 60) +
                "S\"><text:p>x</text:p></table:table-cell></table:table-row>";
    const QByteArray content =
        "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"S\"><table:table-row><table:table-cell office:value-type=\"string\"><text:p>Titre</text:p>"
        "</table:table-cell><table:table-cell office:value-type=\"string\"><text:p>Intervenant</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Durée</text:p></table:table-cell></table:table-row>" +
        rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
    // OpenDocument packages put mimetype first, so keep the order of the entries.
    return test::makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// Times reading, column guessing and mapping together. Callers build the bytes in the argument,
// before the timed loop starts, so encoding is not counted.
void importBench(benchmark::State& st, const QByteArray& bytes, const QString& name) {
    for (auto _ : st) {
        const SheetTable table = readSpreadsheetBytes(bytes, name);
        const RundownImport result = buildRundown(table, guessRundownColumns(table, 0), 0);
        // A wrong count turns the run into an error, so a partial import can't pass for a fast
        // one.
        if (result.timers.size() != kRows) st.SkipWithError("wrong number of timers");
    }
    st.counters["file_kB"] = double(bytes.size()) / 1024.0;
}

void BM_ImportCsv10000(benchmark::State& st) { importBench(st, encodeRundownCsv(rundown()), QStringLiteral("r.csv")); }
void BM_ImportXlsx10000(benchmark::State& st) { importBench(st, encodeRundownXlsx(rundown()), QStringLiteral("r.xlsx")); }
void BM_ImportOds10000(benchmark::State& st) { importBench(st, odsOf(rundown()), QStringLiteral("r.ods")); }

// The preview's cost per change of mapping: the rows mapped again, the sheet already read.
void BM_MapRows10000(benchmark::State& st) {
    // Reading and guessing stay outside the loop; only buildRundown is timed.
    const SheetTable table = readSpreadsheetBytes(encodeRundownCsv(rundown()), QStringLiteral("r.csv"));
    const auto columns = guessRundownColumns(table, 0);
    for (auto _ : st) benchmark::DoNotOptimize(buildRundown(table, columns, 0));
}

// Times the encoding that BM_ImportXlsx10000 leaves out of its figure.
void BM_ExportXlsx10000(benchmark::State& st) {
    const TimerList timers = rundown();
    for (auto _ : st) benchmark::DoNotOptimize(encodeRundownXlsx(timers));
}

}  // namespace

BENCHMARK(BM_ImportCsv10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportXlsx10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportOds10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapRows10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXlsx10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
