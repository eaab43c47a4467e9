/*
 * Reads exception texts as UTF-8 and shows error reports in a box that blocks until closed.
 */
#include "ui/ErrorReport.h"

#include "ui/MessageBoxes.h"

QString ErrorMessageOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

void ReportError(QWidget* parent, const QString& message)
{
    ShowMessage(parent, TMsgKind::Error, ErrorReportText(message), {TMsgButton::Ok});
}
