/*
 * Builds the form for one timer and turns its text fields back into a record. open() creates and
 * shows the dialog; the save button runs _save, which checks the fields one after the other and,
 * at the first bad one, shows a notice and leaves the dialog open with its input. When all pass,
 * the record goes into result_ and the dialog closes, which hands result_ to the caller's
 * callback; closing in another way hands over an empty one. The dialog deletes itself on closing,
 * so a pointer to it is valid only until then.
 */
#include "console/rundown/timer_editor_dialog.h"

#include "console/common/transient_notice.h"
#include "console/theme/text_styles.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// Digits only: anything else typed or pasted is dropped, the digits around it are kept.
void keepDigitsOnly(QLineEdit* field) {
    // Only a hint for on-screen keyboards: the filtering is done by the handler below.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // textEdited reports the user's edits but not setText, so the correction below does not call
    // this handler again, and presets and prefilled values do not pass through it.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        QString digits;
        for (const QChar c : text)
            if (c >= u'0' && c <= u'9') digits += c;
        if (digits == text) return;
        // setText puts the cursor at the end, so its place is worked out first: with "a" typed
        // inside "12" the text is "1a2" and the cursor 2; one character is dropped and the cursor
        // returns to 1, between the digits.
        const int cursor = field->cursorPosition() - int(text.size() - digits.size());
        field->setText(digits);
        field->setCursorPosition(qMax(0, cursor));
    });
}

// An empty field counts as 0, and so does a number too large for 64 bits, for which toLongLong
// reports failure.
int64_t parseOrZero(const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? value : 0;
}

// Adds a caption with its field below to the layout. The parent is passed separately because the
// column layouts are not yet attached to a widget when their fields are made.
QLineEdit* labelled(QVBoxLayout* layout, QWidget* parent, const QString& label, const char* name) {
    auto* caption = new QLabel(label, parent);
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    caption->setBuddy(field);
    // remove() changes the string in place, hence the copy. A screen reader gets "Titre" for
    // "Titre *".
    field->setAccessibleName(QString(label).remove(QStringLiteral(" *")));
    layout->addWidget(caption);
    layout->addWidget(field);
    return field;
}
}  // namespace

TimerEditorDialog::TimerEditorDialog(QWidget* parent, const std::optional<Cuevane>& timer) : QDialog(parent) {
    setObjectName(QStringLiteral("timerEditorDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Blocks the parent window while the editor is open, not the application's other windows.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(timer ? QStringLiteral("Modifier le timer") : QStringLiteral("Nouveau timer"));
    // Keeps the identity of an edited timer, so that the saved record carries the same id. It
    // stays empty for a new one.
    if (timer) id_ = timer->id();

    auto* outer = new QVBoxLayout(this);
    auto* heading = headingLabel(windowTitle(), 1.35, this);
    heading->setObjectName(QStringLiteral("editorHeading"));
    outer->addWidget(heading);

    // Only the fields scroll: the heading and the action buttons sit in the outer layout and stay
    // in sight on a low screen.
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    // Narrower than the dialog's initial 560, which leaves room for the margins and a vertical
    // scroll bar.
    content->setFixedWidth(500);
    auto* column = new QVBoxLayout(content);
    _titleController = labelled(column, content, QStringLiteral("Titre *"), "titleField");
    _speakerController = labelled(column, content, QStringLiteral("Orateur (optionnel)"), "speakerField");

    auto* duration = new QHBoxLayout;
    auto* minutesColumn = new QVBoxLayout;
    auto* secondsColumn = new QVBoxLayout;
    _minutesController = labelled(minutesColumn, content, QStringLiteral("Minutes"), "minutesField");
    _secondsController = labelled(secondsColumn, content, QStringLiteral("Secondes"), "secondsField");
    keepDigitsOnly(_minutesController);
    keepDigitsOnly(_secondsController);
    duration->addLayout(minutesColumn, 1);
    duration->addLayout(secondsColumn, 1);
    column->addLayout(duration);

    auto* presets = new QHBoxLayout;
    const struct {
        const char* label;
        int64_t ms;
    } presetList[] = {{"30s", 30000}, {"1m", 60000}, {"2m", 120000}, {"5m", 300000}, {"10m", 600000}};
    for (const auto& p : presetList) {
        auto* b = new QPushButton(QString::fromLatin1(p.label), content);
        b->setObjectName(QStringLiteral("preset") + QString::fromLatin1(p.label));
        b->setAccessibleName(QStringLiteral("Durée ") + QString::fromLatin1(p.label));
        // Copied for the lambda, which outlives presetList: the array is gone when the constructor
        // returns.
        const int64_t ms = p.ms;
        connect(b, &QPushButton::clicked, this, [this, ms] { _applyPreset(ms); });
        presets->addWidget(b);
    }
    column->addLayout(presets);

    // The schedule: a fixed start, and a countdown to a time of day instead of after the duration.
    auto* times = new QHBoxLayout;
    auto* fixedColumn = new QVBoxLayout;
    auto* endColumn = new QVBoxLayout;
    // Short labels, the form in the field: at the editor's width the long ones were cut.
    _fixedStartController = labelled(fixedColumn, content, QStringLiteral("Début fixe (optionnel)"), "fixedStartField");
    _fixedStartController->setPlaceholderText(QStringLiteral("HH:MM"));
    _endAtController = labelled(endColumn, content, QStringLiteral("Jusqu'à (optionnel)"), "endAtField");
    _endAtController->setPlaceholderText(QStringLiteral("HH:MM"));
    _endAtController->setToolTip(QStringLiteral("Le timer compte jusqu'à cette heure au lieu de sa durée"));
    times->addLayout(fixedColumn, 1);
    times->addLayout(endColumn, 1);
    column->addLayout(times);

    // With the timecode chase on: the playback starts this timer, and may end it.
    auto* timecodes = new QHBoxLayout;
    auto* cueColumn = new QVBoxLayout;
    auto* tcEndColumn = new QVBoxLayout;
    _timecodeCueController = labelled(cueColumn, content, QStringLiteral("Départ au timecode (optionnel)"), "timecodeCueField");
    _timecodeCueController->setPlaceholderText(QStringLiteral("HH:MM:SS:FF"));
    _timecodeCueController->setToolTip(
        QStringLiteral("Avec « Suivre le timecode », le timer démarre quand la lecture passe ce timecode"));
    _timecodeEndController = labelled(tcEndColumn, content, QStringLiteral("Fin au timecode (optionnel)"), "timecodeEndField");
    _timecodeEndController->setPlaceholderText(QStringLiteral("HH:MM:SS:FF"));
    _timecodeEndController->setToolTip(
        QStringLiteral("Avec « Suivre le timecode », le timer compte jusqu'à ce timecode de la lecture"));
    timecodes->addLayout(cueColumn, 1);
    timecodes->addLayout(tcEndColumn, 1);
    column->addLayout(timecodes);

    column->addWidget(new QLabel(QStringLiteral("Notes (optionnel)"), content));
    _notesController = new QPlainTextEdit(content);
    _notesController->setObjectName(QStringLiteral("notesField"));
    _notesController->setAccessibleName(QStringLiteral("Notes"));
    // Tab leaves the notes for the next control. By default it would be inserted as a character
    // and hold the keyboard in the field.
    _notesController->setTabChangesFocus(true);
    const int lineHeight = _notesController->fontMetrics().lineSpacing();
    // Three lines of text and 14 pixels for frame and margins: a line spacing of 16 gives 62.
    // Longer notes scroll inside the field.
    _notesController->setMaximumHeight(lineHeight * 3 + 14);
    column->addWidget(_notesController);
    // Set once the content has its layout: a scroll area does not show a widget whose layout is
    // added afterwards.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Otherwise this button would become the default one as soon as it has the focus, in place of
    // Enregistrer.
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(QStringLiteral("Enregistrer"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    // Entrée in a one-line field saves.
    save->setDefault(true);
    actions->addWidget(cancel);
    actions->addWidget(save);
    outer->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Goes to _save and not to accept(), so that the dialog closes only after the checks.
    connect(save, &QPushButton::clicked, this, &TimerEditorDialog::_save);

    if (timer) {
        _titleController->setText(timer->title());
        _speakerController->setText(timer->speaker());
        // The form works in whole seconds and has no hours: 5 400 000 ms shows as 90 and 0, 90 500
        // ms as 1 and 30.
        _minutesController->setText(QString::number(timer->durationMs() / 60000));
        _secondsController->setText(QString::number((timer->durationMs() % 60000) / 1000));
        _notesController->setPlainText(timer->notes());
        if (timer->fixedStart()) _fixedStartController->setText(formatTimeOfDay(*timer->fixedStart()));
        if (timer->endAt()) _endAtController->setText(formatTimeOfDay(*timer->endAt()));
        if (timer->timecodeCue()) _timecodeCueController->setText(formatTimecodeLabel(*timer->timecodeCue()));
        if (timer->timecodeEnd()) _timecodeEndController->setText(formatTimecodeLabel(*timer->timecodeEnd()));
    } else {
        // Zero is refused by _save, so a new timer needs a duration, a preset, an end time or an
        // end timecode before it can be saved.
        _minutesController->setText(QStringLiteral("0"));
        _secondsController->setText(QStringLiteral("0"));
    }
    resize(560, 600);
    // Typing goes to the title at once, for a new timer as for an edited one.
    _titleController->setFocus(Qt::OtherFocusReason);
}

// Replaces both fields, whatever they held: 120000 gives 2 and 0, 30000 gives 0 and 30.
void TimerEditorDialog::_applyPreset(int64_t ms) {
    _minutesController->setText(QString::number(ms / 60000));
    _secondsController->setText(QString::number((ms % 60000) / 1000));
}

void TimerEditorDialog::_save() {
    if (_titleController->text().isEmpty()) {
        showNotice(this, QStringLiteral("Le titre est requis"), NoticeKind::error);
        return;
    }
    const int64_t minutes = parseOrZero(_minutesController->text());
    const int64_t seconds = parseOrZero(_secondsController->text());
    // Far beyond any show; keeps the arithmetic from overflowing.
    constexpr int64_t kLimit = int64_t(1) << 40;
    // At the limit the result is about 6.7e16, well inside 64 bits. Beyond it the duration becomes
    // 0 and is treated below like a missing one. Seconds may exceed 59: 0 and 90 give 90000 ms.
    int64_t durationMs = (minutes > kLimit || seconds > kLimit) ? 0 : (minutes * 60 + seconds) * 1000;
    std::optional<TimeOfDay> fixedStart, endAt;
    // Each field is paired with the address of the value it fills. An empty field leaves its value
    // unset, so clearing the text of an edited timer removes that time from it.
    for (auto [field, value] : {std::pair{_fixedStartController, &fixedStart}, std::pair{_endAtController, &endAt}}) {
        const QString text = field->text().trimmed();
        if (text.isEmpty()) continue;
        *value = parseTimeOfDay(text);
        if (!*value) {
            showNotice(this, QStringLiteral("Heure invalide : HH:MM (par exemple 14:00)"), NoticeKind::error);
            return;
        }
    }
    std::optional<TimecodeLabel> timecodeCue, timecodeEnd;
    for (auto [field, value] :
         {std::pair{_timecodeCueController, &timecodeCue}, std::pair{_timecodeEndController, &timecodeEnd}}) {
        const QString text = field->text().trimmed();
        if (text.isEmpty()) continue;
        *value = parseTimecodeLabel(text);
        // A text that does not parse stops the save, rather than being dropped without a word.
        if (!*value) {
            showNotice(this, QStringLiteral("Timecode invalide : HH:MM:SS:FF (par exemple 01:02:30:00)"), NoticeKind::error);
            return;
        }
    }
    // A countdown to a time of day or to a timecode needs no duration of its own: one minute stands in the
    // file for it.
    if ((endAt || timecodeEnd) && durationMs <= 0) durationMs = 60000;
    if (durationMs <= 0) {
        showNotice(this, QStringLiteral("La durée doit être supérieure à 0"), NoticeKind::error);
        return;
    }
    Cuevane::Options options;
    options.id = id_;
    options.speaker = _speakerController->text();
    options.notes = _notesController->toPlainText();
    options.fixedStart = fixedStart;
    options.endAt = endAt;
    options.timecodeCue = timecodeCue;
    options.timecodeEnd = timecodeEnd;
    // Must be set before accept(), which emits finished() and so runs the callback that reads it.
    result_ = Cuevane(_titleController->text(), durationMs, options);
    accept();
}

TimerEditorDialog* TimerEditorDialog::open(QWidget* parent, const std::optional<Cuevane>& timer, Done done) {
    auto* dialog = new TimerEditorDialog(parent, timer);
    // finished() comes for accept and reject alike, so the callback runs in both cases. The result
    // code is ignored: whether result_ holds a timer says it all.
    connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int) {
        if (done) done(dialog->result_);
    });
    // The qualified name is needed because the static open() above hides the one of QDialog.
    dialog->QDialog::open();
    return dialog;
}

}  // namespace cuevane
