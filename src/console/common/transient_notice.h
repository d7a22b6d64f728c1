#pragma once

#include <QString>

class QWidget;

namespace cuevane {

enum class NoticeKind { success, warning, error };

// A short message at the bottom of the window holding `anchor`, for `ms` milliseconds (4 s unless said).
// Green for a success, orange for a cancellation or removal, red for a failure. A new notice replaces one
// still shown.
void showNotice(QWidget* anchor, const QString& text, NoticeKind kind, int ms = 4000);
// The text of the notice shown in that window now, or an empty text.
QString currentNotice(QWidget* anchor);

}  // namespace cuevane
