#pragma once

#include "rules/ErrorText.h"

#include <QString>
#include <exception>

class QWidget;

// Text of an exception raised anywhere in the program (UTF-8 in what()).
QString ErrorMessageOf(const std::exception& error);

// Shows the error box of the general error report.
void ReportError(QWidget* parent, const QString& message);

// Runs a handler under the general error report: an error ends the handler
// and its text goes to report, which shows it; the program goes on.
template <class F, class R>
void RunReported(F&& handler, R&& report)
{
    try {
        handler();
    } catch (const std::exception& error) {
        report(ErrorMessageOf(error));
    } catch (...) {
        report(QStringLiteral("Unbekannter Fehler"));
    }
}
