#include "rules/ErrorText.h"

QString ErrorReportText(const QString& message)
{
    if (message.endsWith(QLatin1Char('.')))
        return message;
    return message + QLatin1Char('.');
}
