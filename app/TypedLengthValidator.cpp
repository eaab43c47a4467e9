#include "app/TypedLengthValidator.h"

#include <QLineEdit>

TTypedLengthValidator::TTypedLengthValidator(QLineEdit* edit, int maxTyped)
    : QValidator(edit), Edit(edit), MaxTyped(maxTyped)
{
}

QValidator::State TTypedLengthValidator::validate(QString& input, int&) const
{
    if (input.size() > MaxTyped && input.size() > Edit->text().size())
        return Invalid;
    return Acceptable;
}
