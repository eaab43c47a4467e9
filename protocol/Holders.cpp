#include "protocol/Holders.h"

#include <QLocale>
#include <algorithm>

namespace {

constexpr int MaxNameLength = 64;
const QString HolderKey = QStringLiteral("holder");
const QString ReportedKey = QStringLiteral("reported");

QString Reported(const std::map<QString, QString>& values, int channel, const char* what)
{
    const auto found = values.find(QStringLiteral("%1%2.%3").arg(ReportedKey).arg(channel).arg(QLatin1String(what)));
    return found == values.end() ? QString() : found->second;
}

} // namespace

QString HolderLines(const TQbpHolder& holder)
{
    QString lines = QStringLiteral("%1%2=%3 %4\n")
                        .arg(HolderKey)
                        .arg(holder.Channel)
                        .arg(holder.Name, holder.Since.toString(Qt::ISODate));
    const std::pair<const char*, QString> reported[] = {
        {"user", holder.User}, {"host", holder.Host}, {"program", holder.Program}};
    for (const auto& [what, value] : reported)
        if (!value.isEmpty())
            lines += QStringLiteral("%1%2.%3=%4\n").arg(ReportedKey).arg(holder.Channel).arg(QLatin1String(what), value);
    return lines;
}

std::vector<TQbpHolder> ReadHolders(const std::map<QString, QString>& values)
{
    std::vector<TQbpHolder> holders;
    for (const auto& [key, value] : values) {
        if (!key.startsWith(HolderKey))
            continue;
        bool number = false;
        const int channel = key.mid(HolderKey.size()).toInt(&number);
        if (!number || channel < 0 || channel > 255)
            continue;
        TQbpHolder holder;
        holder.Channel = channel;
        holder.Name = value.section(QLatin1Char(' '), 0, 0);
        holder.Since = QDateTime::fromString(value.section(QLatin1Char(' '), 1), Qt::ISODate);
        holder.User = Reported(values, channel, "user");
        holder.Host = Reported(values, channel, "host");
        holder.Program = Reported(values, channel, "program");
        holders.push_back(holder);
    }
    std::sort(holders.begin(), holders.end(),
              [](const TQbpHolder& a, const TQbpHolder& b) { return a.Channel < b.Channel; });
    return holders;
}

namespace {

// The name and what the client says of itself, with the time, when given,
// before the program.
QString Described(const TQbpHolder& holder, const QString& since)
{
    QString text = holder.Name;
    if (!holder.User.isEmpty() && holder.User != holder.Name)
        text += QStringLiteral(" (laut Client %1)").arg(holder.User);
    if (!holder.Host.isEmpty())
        text += QStringLiteral(" auf %1").arg(holder.Host);
    if (!since.isEmpty())
        text += QStringLiteral(" seit %1").arg(since);
    if (!holder.Program.isEmpty())
        text += QStringLiteral(", %1").arg(holder.Program);
    return text;
}

} // namespace

QString HolderText(const TQbpHolder& holder)
{
    return Described(holder, QLocale::c().toString(holder.Since.time(), QStringLiteral("HH:mm")));
}

QString WhoText(const TQbpHolder& holder)
{
    return Described(holder, QString());
}

QString ChannelTakenText(const TQbpHolder& holder)
{
    return QStringLiteral("Der QBP-Kanal %1 ist belegt (%2).").arg(holder.Channel).arg(HolderText(holder));
}

QString ReportedValue(const QString& text)
{
    QString kept;
    for (const QChar c : text)
        if (!c.isNonCharacter() && c.category() != QChar::Other_Control && c != QChar::LineSeparator
            && c != QChar::ParagraphSeparator)
            kept += c;
    kept = kept.trimmed();
    if (kept.size() > ReportedLength) {
        kept.truncate(ReportedLength);
        // A character outside the basic plane is not cut in half.
        if (kept.back().isHighSurrogate())
            kept.chop(1);
        kept = kept.trimmed();
    }
    return kept;
}

QString PersonNameFault(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("Der Name ist leer");
    if (name.size() > MaxNameLength)
        return QStringLiteral("Der Name ist länger als %1 Zeichen").arg(MaxNameLength);
    for (const QChar c : name)
        if (!c.isLetterOrNumber() && !QStringLiteral("-._@+~").contains(c))
            return QStringLiteral("Der Name enthält \"%1\"; erlaubt sind Buchstaben, Ziffern und -._@+~").arg(c);
    return {};
}
