#pragma once

#include <QString>

class QXmlStreamReader;

namespace cuevane {

// Moves a reader of one XML part of an XLSX or ODS archive to its root element. Such parts never carry a
// DOCTYPE, and one in a file could declare entities that multiply what a small part expands to (memory
// growing with the rows, not the file): it is refused, as is a part without a root. Throws SheetReadError.
void openXmlPart(QXmlStreamReader& xml, const QString& part);

}  // namespace cuevane
