/*
 * Turns channel holders into LineState lines and back, words them as German texts, and checks the
 * names and reported values that go into them. HolderLines and ReadHolders use the same key
 * prefixes and layout, so they must change together. ChannelTakenText wraps HolderText, which,
 * like WhoText, adds the reported part through WithReported. ReportedValue repairs its input,
 * whereas PersonNameFault changes nothing and gives the first fault it finds.
 */
#include "protocol/Holders.h"

#include <QList>
#include <QLocale>
#include <QStringList>
#include <algorithm>

namespace {

constexpr int MaxNameLength = 64;
const QString HolderKey = QStringLiteral("holder");
const QString ReportedKey = QStringLiteral("reported");

// A missing line gives an empty string, just as HolderLines leaves out the line of an empty value.
QString Reported(const std::map<QString, QString>& values, int channel, const char* what)
{
    const auto found = values.find(QStringLiteral("%1%2.%3").arg(ReportedKey).arg(channel).arg(QLatin1String(what)));
    return found == values.end() ? QString() : found->second;
}

} // namespace

// Nothing is escaped: no value may hold a line break, nor the name a blank, where ReadHolders
// splits.
QString HolderLines(const TQbpHolder& holder)
{
    // Name and time go in with one arg call, so a "%4" inside the name is not replaced.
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
        // "holder12" gives 12; a key without a whole number behind the prefix is skipped without
        // an error.
        const int channel = key.mid(HolderKey.size()).toInt(&number);
        if (!number || channel < 0 || channel > 255)
            continue;
        TQbpHolder holder;
        holder.Channel = channel;
        holder.Name = value.section(QLatin1Char(' '), 0, 0);
        // Without a blank in the value this part is empty and the time invalid.
        holder.Since = QDateTime::fromString(value.section(QLatin1Char(' '), 1), Qt::ISODate);
        holder.User = Reported(values, channel, "user");
        holder.Host = Reported(values, channel, "host");
        holder.Program = Reported(values, channel, "program");
        holders.push_back(holder);
    }
    // The map is in text order, with "holder10" before "holder2".
    std::sort(holders.begin(), holders.end(),
              [](const TQbpHolder& a, const TQbpHolder& b) { return a.Channel < b.Channel; });
    return holders;
}

namespace {

// What the client says of itself, each field named and all of it marked as
// the client's word: "laut Client: Rechner laptop, Programm k7load"; its
// user only where it is not the name. Empty when it said nothing.
QString ReportedText(const TQbpHolder& holder)
{
    QStringList fields;
    if (!holder.User.isEmpty() && holder.User != holder.Name)
        fields << QStringLiteral("Benutzer %1").arg(holder.User);
    if (!holder.Host.isEmpty())
        fields << QStringLiteral("Rechner %1").arg(holder.Host);
    if (!holder.Program.isEmpty())
        fields << QStringLiteral("Programm %1").arg(holder.Program);
    return fields.isEmpty() ? QString() : QStringLiteral("laut Client: ") + fields.join(QStringLiteral(", "));
}

QString WithReported(const QString& text, const TQbpHolder& holder)
{
    const QString reported = ReportedText(holder);
    return reported.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, reported);
}

} // namespace

QString HolderText(const TQbpHolder& holder)
{
    return WithReported(QStringLiteral("%1 seit %2").arg(holder.Name, QLocale::c().toString(holder.Since.time(), QStringLiteral("HH:mm"))),
                        holder);
}

QString WhoText(const TQbpHolder& holder)
{
    return WithReported(holder.Name, holder);
}

QString ChannelTakenText(const TQbpHolder& holder)
{
    return QStringLiteral("Der QBP-Kanal %1 ist belegt: %2.").arg(holder.Channel).arg(HolderText(holder));
}

QString ReportedValue(const QString& text)
{
    // By code point: a format character outside the basic plane (a tag)
    // comes as two surrogates.
    QList<char32_t> kept;
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (!QChar::isNonCharacter(c) && category != QChar::Other_Control && category != QChar::Other_Format
            && category != QChar::Separator_Line && category != QChar::Separator_Paragraph)
            kept << c;
    }
    // Trimmed after the filter, since a dropped character may have stood outside a blank at either
    // end.
    QString value = QString::fromUcs4(kept.constData(), kept.size()).trimmed();
    // Counted in UTF-16 units: 63 letters and an emoji make 65, the cut to 64 splits the emoji,
    // and 63 letters remain.
    if (value.size() > ReportedLength) {
        value.truncate(ReportedLength);
        // A character outside the basic plane is not cut in half.
        if (value.back().isHighSurrogate())
            value.chop(1);
        // The cut can leave a blank at the end.
        value = value.trimmed();
    }
    return value;
}

QString PersonNameFault(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("Der Name ist leer");
    if (name.size() > MaxNameLength)
        return QStringLiteral("Der Name ist länger als %1 Zeichen").arg(MaxNameLength);
    // Letters of any script pass, but not a character outside the basic plane: its two surrogates
    // are tested singly, and neither is a letter.
    for (const QChar c : name)
        if (!c.isLetterOrNumber() && !QStringLiteral("-._@+~").contains(c))
            return QStringLiteral("Der Name enthält \"%1\"; erlaubt sind Buchstaben, Ziffern und -._@+~").arg(c);
    return {};
}
