#include "ui/ErrorReport.h"

#include "ui/MessageBoxes.h"

QString ErrorReportText(const QString& message)
{
    if (message.endsWith(QLatin1Char('.')))
        return message;
    return message + QLatin1Char('.');
}

QString ErrorMessageOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

void ReportError(QWidget* parent, const QString& message)
{
    ShowMessage(parent, TMsgKind::Error, ErrorReportText(message), {TMsgButton::Ok});
}
