#include "cli/ProgramFileCheck.h"

#include "rules/FileRead.h"
#include "rules/ProgramImage.h"

namespace {

constexpr qint64 DeviceAddressSpace = 0x1000000;

} // namespace

std::optional<TByteArray> ReadProgramFile(const QString& path, QString* error)
{
    const qint64 room = DeviceAddressSpace - ProgramBaseAddress;
    const std::optional<QByteArray> read = ReadFileUpTo(path, room, error);
    if (!read)
        return std::nullopt;
    if (read->size() > room) {
        *error = QStringLiteral("Die Datei \"%1\" ist größer als der Adressraum des Gerätes").arg(path);
        return std::nullopt;
    }
    return TByteArray(read->begin(), read->end());
}

QStringList ProgramImageFaults(const TByteArray& image)
{
    QStringList faults;
    if (image.size() > std::size_t(MaxProgramSize))
        faults << QStringLiteral("Die Binärdatei ist zu groß (>30KByte) für das K7-Telefon.");
    const auto identifierEnd = image.begin() + std::min<std::ptrdiff_t>(ProgramIdentifierLength, std::ptrdiff_t(image.size()));
    if (!HasProgramIdentifier(TByteArray(image.begin(), identifierEnd)))
        faults << QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm.\n"
                                 "(Die Kennung \"SK7PRG\" ist nicht vorhanden.)");
    return faults;
}
