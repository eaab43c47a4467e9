// What a client says of itself (Introduce) and what a bridge names (Vouch),
// fed any text: what the server keeps has no line break or other control
// character and stays short, so that it can never add a line of its own to
// LineState; and the holder lines read back as they were written.

#include "FuzzSupport.h"

#include "protocol/Holders.h"
#include "protocol/QbpProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(Bytes(data, size));
    const std::map<QString, QString> report = QbpStateValues(text);
    const auto reported = [&report](const char* key) {
        const auto found = report.find(QLatin1String(key));
        return found == report.end() ? QString() : ReportedValue(found->second);
    };
    TQbpHolder holder;
    holder.Channel = int(size % 256);
    // A name as the bridge checks it, else the account's.
    holder.Name = PersonNameFault(text).isEmpty() ? text : QStringLiteral("root");
    holder.Since = QDateTime(QDate(2026, 12, 17), QTime(10, 42, 5));
    holder.User = reported("user");
    holder.Host = reported("host");
    holder.Program = reported("program");
    for (const QString& value : {holder.User, holder.Host, holder.Program}) {
        Require(value.size() <= ReportedLength, "a reported value stays short");
        for (const QChar c : value)
            Require(c.category() != QChar::Other_Control && c != QChar::LineSeparator && c != QChar::ParagraphSeparator,
                    "a reported value holds no line break or control character");
        Require(value == value.trimmed(), "a reported value has no blanks at its ends");
    }

    const QString lines = HolderLines(holder);
    const std::vector<TQbpHolder> read = ReadHolders(QbpStateValues(lines));
    Require(read.size() == 1, "one holder, whatever was reported");
    const TQbpHolder& back = read.front();
    Require(back.Channel == holder.Channel && back.Name == holder.Name && back.Since == holder.Since,
            "the holder reads back");
    // Blanks at a value's ends are not kept by the lines: reported values have none.
    Require(back.User == holder.User && back.Host == holder.Host && back.Program == holder.Program,
            "what was reported reads back");
    Require(ChannelTakenText(back) == ChannelTakenText(holder), "the refusal says the same");
    return 0;
}
