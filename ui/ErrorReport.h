#pragma once

#include "rules/ErrorText.h"

#include <QString>
#include <exception>

class QWidget;

// Text of an exception raised anywhere in the program (UTF-8 in what()).
QString ErrorMessageOf(const std::exception& error);

// Shows the error box of the general error report.
void ReportError(QWidget* parent, const QString& message);
