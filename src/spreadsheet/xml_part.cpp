/*
 * Pulls tokens off the stream until the root start tag and leaves the reader on it, so the caller
 * reads on from there.
 */
#include "spreadsheet/xml_part.h"

#include "spreadsheet/sheet_table.h"

#include <QXmlStreamReader>

namespace cuevane {

void openXmlPart(QXmlStreamReader& xml, const QString& part) {
    while (!xml.atEnd()) {
        xml.readNext();
        // Tested before the root, since a DOCTYPE token comes ahead of it.
        if (xml.isDTD()) throw SheetReadError(("déclaration DOCTYPE refusée dans " + part).toStdString());
        if (xml.isStartElement()) return;
    }
    throw SheetReadError(
        ("XML illisible dans " + part + ": " + (xml.hasError() ? xml.errorString() : QStringLiteral("aucun élément")))
            .toStdString());
}

}  // namespace cuevane
