#pragma once

#include <QString>
#include <exception>

class QWidget;

// The text the general error report shows: the error's text, with a period
// added unless it already ends in one.
QString ErrorReportText(const QString& message);

// Text of an exception raised anywhere in the program (UTF-8 in what()).
QString ErrorMessageOf(const std::exception& error);

// Shows the error box of the general error report.
void ReportError(QWidget* parent, const QString& message);
