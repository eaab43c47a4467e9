/*
 * Loads a memory image within a size bound and checks whether it can be a program for the
 * telephone, with the German texts for both. A failed read yields no image, whereas a failed check
 * is merely collected, so that the caller can decide whether to go on.
 */
#include "rules/ProgramImage.h"

#include "rules/FileRead.h"

#include <algorithm>
#include <string_view>

bool HasProgramIdentifier(const TByteArray& firstBytes)
{
    // The lengths are compared first, since std::equal takes as many characters from the
    // identifier as firstBytes has.
    constexpr std::string_view identifier = "SK7PRG";
    return firstBytes.size() == identifier.size()
        && std::equal(firstBytes.begin(), firstBytes.end(), identifier.begin(),
                      [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

std::optional<TByteArray> ReadImageFile(const QString& path, std::int32_t baseAddress, QString* error)
{
    // Reading more than the address space above the block would only fill
    // memory; such a file is no memory image of this device.
    const qint64 room = DeviceAddressSpace - baseAddress;
    const std::optional<QByteArray> read = ReadFileUpTo(path, room, error);
    if (!read)
        return std::nullopt;
    // A file that fills the room exactly passes: from 0x0800 that is 0x1000000 - 0x0800 = 16775168
    // bytes.
    if (read->size() > room) {
        *error = QStringLiteral("Die Datei \"%1\" ist größer als der Adressraum des Gerätes").arg(path);
        return std::nullopt;
    }
    return TByteArray(read->begin(), read->end());
}

QList<TProgramFault> ProgramImageFaults(const TByteArray& image)
{
    QList<TProgramFault> faults;
    // From 0x0800, 30719 bytes end at 0x7FFE; 30720 is the first size refused. The identifier is
    // still checked afterwards, so one image can have both faults.
    if (image.size() > std::size_t(MaxProgramSize)) {
        const QString text = QStringLiteral("Die Binärdatei ist zu groß (>30KByte) für das K7-Telefon.");
        faults.append({text, text});
    }
    // Clamped so that an image under six bytes gives a shorter prefix, which fails the comparison,
    // and not an iterator past its end.
    const auto identifierEnd = image.begin() + std::min<std::ptrdiff_t>(ProgramIdentifierLength, std::ptrdiff_t(image.size()));
    if (!HasProgramIdentifier(TByteArray(image.begin(), identifierEnd)))
        // Verbatim, "warscheinlich" included: users know these texts.
        faults.append({QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm. (SK7PRG)"),
                       QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm.\n"
                                      "(Die Kennung \"SK7PRG\" ist nicht vorhanden.)")});
    return faults;
}

QString CannotOpenProgramText()
{
    return QStringLiteral("Konnte SK7-Programm nicht öffnen!");
}

QString UnchangedProgramText()
{
    return QStringLiteral("SK7-Programm unverändert: dieselben Bytes wie zuletzt geladen, nicht erneut geladen.");
}

QString BinaryFilesFilter()
{
    return QStringLiteral("binäre Dateien (*.bin)");
}
