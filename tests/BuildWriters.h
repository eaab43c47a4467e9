#pragma once

// The ways a new build of a program file lands on disk, as the tests of the
// file watch, of k7load --watch and of the window's watch write them: a
// compiler or linker that writes its output in place in pieces, an editor
// that saves by renaming a new file over the old one, a build that deletes
// its output and makes it again, and a touch that changes nothing but the
// file's time. The event loop runs between a writer's steps, as it would
// while another program writes.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTest>
#include <filesystem>

enum class TBuildWriter { InPieces, RenamedOver, MadeAgain, Touched };

constexpr int BuildPieces = 10;
constexpr int BuildPieceGapMs = 100;

// False when the file system refused a step.
[[nodiscard]] inline bool WriteBuild(TBuildWriter writer, const QString& path, const QByteArray& bytes)
{
    switch (writer) {
    case TBuildWriter::InPieces: {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const qsizetype piece = (bytes.size() + BuildPieces - 1) / BuildPieces;
        for (int i = 0; i < BuildPieces; ++i) {
            if (i > 0)
                QTest::qWait(BuildPieceGapMs);
            const QByteArray part = bytes.mid(i * piece, piece);
            if (file.write(part) != part.size() || !file.flush())
                return false;
        }
        return true;
    }
    case TBuildWriter::RenamedOver: {
        const QString temporary = path + QStringLiteral(".tmp~");
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(path).toStdString(), error);
        return !error;
    }
    case TBuildWriter::MadeAgain: {
        if (!QFile::remove(path))
            return false;
        QTest::qWait(BuildPieceGapMs / 2);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    case TBuildWriter::Touched: {
        QFile file(path);
        return file.open(QIODevice::ReadWrite)
            && file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    }
    }
    return false;
}
