/*
 * Asks the user for a file to save or open through QFileDialog; both entry points set up a dialog
 * and share one loop that shows it. The name filter only guides what is listed, so the loop tests
 * the chosen path's extension itself and shows the same dialog again on a mismatch.
 */
#include "platform/qt/qt_file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace cuevane {

namespace {
// {"json", "txt"} gives "JSON, TXT (*.json *.txt)"; Qt takes its patterns from the parentheses.
QString nameFilter(const QStringList& extensions) {
    QStringList patterns;
    for (const auto& e : extensions) patterns << "*." + e;
    return extensions.join(", ").toUpper() + " (" + patterns.join(' ') + ")";
}

// Only the part after the last dot counts, in either case: "a.tar.GZ" is tested as "gz". An empty
// list accepts every path.
bool hasExtension(const QString& path, const QStringList& extensions) {
    return extensions.isEmpty() || extensions.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

// Runs the dialog until it is cancelled or gives a file of an accepted extension.
std::optional<QString> run(QFileDialog& dialog, const QStringList& extensions) {
    while (dialog.exec() == QDialog::Accepted) {
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        if (hasExtension(files.first(), extensions)) return files.first();
    }
    return std::nullopt;
}
}  // namespace

std::optional<QString> QtFileDialogs::saveFile(const QString& title, const QString& suggestedName,
                                               const QStringList& extensions) {
    QFileDialog dialog(QApplication::activeWindow(), title, QString(), nameFilter(extensions));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt adds this to a name typed without an extension, which then passes the check in run().
    if (!extensions.isEmpty()) dialog.setDefaultSuffix(extensions.first());
    dialog.selectFile(suggestedName);
    return run(dialog, extensions);
}

std::optional<QString> QtFileDialogs::openFile(const QString& title, const QStringList& extensions) {
    QFileDialog dialog(QApplication::activeWindow(), title, QString(), nameFilter(extensions));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog, extensions);
}

}  // namespace cuevane
