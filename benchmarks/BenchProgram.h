#pragma once

// The program the upload benchmarks carry: the largest the telephone takes.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace bench {

constexpr int ImageSize = 30719;

// Writes "SK7PRG" and a pattern, ImageSize bytes, to path; ends the
// benchmark when it cannot.
inline void WriteProgramFile(const QString& path)
{
    QByteArray image(ImageSize, '\0');
    for (int i = 0; i < ImageSize; ++i)
        image[i] = i < 6 ? "SK7PRG"[i] : char(i * 7);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != ImageSize)
        qFatal("cannot write the program file");
}

} // namespace bench
