#pragma once

#include <QValidator>

class QLineEdit;

// Limits what the user types into an edit field to a number of characters;
// texts the program sets are not cut, and a longer text the program wrote can
// still be shortened by the user, though not lengthened.
class TTypedLengthValidator : public QValidator {
public:
    TTypedLengthValidator(QLineEdit* edit, int maxTyped);
    State validate(QString& input, int& pos) const override;

private:
    QLineEdit* Edit;
    int MaxTyped;
    qsizetype ShownLength; // length of the text the field showed before the edit
};
