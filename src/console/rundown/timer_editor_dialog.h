#pragma once

#include "core/models/cuevane.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace cuevane {

// Creates or edits one timer. Gives a new record on "Enregistrer" (the thresholds are always the defaults
// of its duration), nothing on "Annuler" or dismissal. It changes nothing in the show itself.
class TimerEditorDialog : public QDialog {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<Cuevane>)>;
    // Opens the dialog window-modal and returns at once; `done` runs when it closes.
    static TimerEditorDialog* open(QWidget* parent, const std::optional<Cuevane>& timer, Done done);

    void _applyPreset(int64_t ms);
    void _save();

    QLineEdit* _titleController;
    QLineEdit* _speakerController;
    QLineEdit* _minutesController;
    QLineEdit* _secondsController;
    QPlainTextEdit* _notesController;
    QLineEdit* _fixedStartController;
    QLineEdit* _endAtController;
    QLineEdit* _timecodeCueController;
    QLineEdit* _timecodeEndController;

private:
    TimerEditorDialog(QWidget* parent, const std::optional<Cuevane>& timer);
    std::optional<QString> id_;
    std::optional<Cuevane> result_;
};

}  // namespace cuevane
