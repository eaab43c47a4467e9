#include "app/TypedLengthValidator.h"

#include <QLineEdit>

TTypedLengthValidator::TTypedLengthValidator(QLineEdit* edit, int maxTyped)
    : QValidator(edit), Edit(edit), MaxTyped(maxTyped), ShownLength(edit->text().size())
{
    // The field's text has already changed when validate() runs, so the
    // length before the edit is kept here; setText() passes this way too.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { ShownLength = text.size(); });
}

QValidator::State TTypedLengthValidator::validate(QString& input, int&) const
{
    // A text the program sets is validated with the field not modified (setText
    // resets the flag), and it must pass: QLineEdit stops undoing refused edits
    // while its text counts as invalid.
    if (!Edit->isModified())
        return Acceptable;
    if (input.size() > MaxTyped && input.size() > ShownLength)
        return Invalid;
    return Acceptable;
}
