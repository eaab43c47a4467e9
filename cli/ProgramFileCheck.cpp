#include "cli/ProgramFileCheck.h"

#include "rules/ProgramImage.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 DeviceAddressSpace = 0x1000000;

} // namespace

std::optional<TByteArray> ReadProgramFile(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("\"%1\" ist keine Datei").arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const qint64 size = file.size();
    if (size > DeviceAddressSpace - ProgramBaseAddress) {
        *error = QStringLiteral("Die Datei \"%1\" ist mit %2 Bytes größer als der Adressraum des Gerätes")
                     .arg(path).arg(size);
        return std::nullopt;
    }
    TByteArray image(static_cast<std::size_t>(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(reinterpret_cast<char*>(image.data()) + done, size - done);
        if (got <= 0) {
            *error = QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, file.errorString());
            return std::nullopt;
        }
        done += got;
    }
    return image;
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
