// The telephone's Configure parser fed any text: a refusal changes nothing
// and quotes at most a short piece; what it takes lies within the settings'
// bounds and reads back the same from the lines LineState shows.

#include "FuzzSupport.h"

#include "server/K7Telephone.h"
#include "server/LineSettings.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(Bytes(data, size));
    TK7Telephone telephone;
    const TLineSettings before = telephone.Settings;
    QString error;
    if (!telephone.Configure(text, &error)) {
        Require(telephone.Settings == before && telephone.PoweredOn(), "a refused text changes nothing");
        Require(error.startsWith(QStringLiteral("Ungültige Einstellung \"")) && error.endsWith(QLatin1Char('"')),
                "the refusal names the pair");
        Require(error.size() <= 24 + 80, "the refusal quotes a short piece");
        return 0;
    }
    Require(error.isEmpty(), "no error text for a taken text");
    const TLineSettings& taken = telephone.Settings;
    Require(taken.DeviceType.size() == 3, "a device type of 3 characters");
    Require(taken.Baud >= 0 && taken.Baud <= 10'000'000, "baud within its bounds");
    Require(taken.ReplyDelayMs >= 0 && taken.ReplyDelayMs <= 600'000, "delay within its bounds");
    Require(taken.ReplyTimeoutMs >= 1 && taken.ReplyTimeoutMs <= 600'000, "timeout within its bounds");
    Require(taken.RefuseBlock >= 0 && taken.RefuseBlock <= 1'000'000, "refuse within its bounds");
    Require(taken.DropReplyToBlock >= 0 && taken.DropReplyToBlock <= 1'000'000, "drop within its bounds");

    TK7Telephone again;
    QString againError;
    Require(again.Configure(DescribeLineSettings(taken), &againError), "the settings as shown are taken again");
    Require(again.Settings == taken, "and read back the same");
    return 0;
}
