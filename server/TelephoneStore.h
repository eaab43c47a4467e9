#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class TK7Telephone;

// The file that keeps the telephone of a server name between runs, in the
// user's application-data folder (on Linux ~/.local/share/qbp-server/, or
// below $XDG_DATA_HOME): the name (UTF-8) with every byte but letters, digits,
// '-', '.', '_' and '~' written as %XX, and ".k7telefon"; a name too long for
// that by its SHA-1.
QString TelephoneStatePath(const QString& serverName);

// Keeps the telephone's state (TK7Telephone::SaveState) in its file. A
// change is written CoalesceMs after it, together with the changes that
// follow meanwhile, so an upload costs a few writes a second, not one a
// block; a thread of its own writes, so the line never waits for the disk.
// What is pending is written at Flush, and at the end.
class TTelephoneStore : public QObject {
    Q_OBJECT
public:
    static constexpr int CoalesceMs = 250;

    // Follows the telephone's changes from now on; the telephone must
    // outlive the store.
    TTelephoneStore(TK7Telephone& telephone, const QString& path, QObject* parent = nullptr);
    ~TTelephoneStore() override;

    // Takes the kept state into the telephone. A file that is damaged or of
    // another format (or anything but a regular file) is renamed aside,
    // never deleted, and the telephone starts fresh and is written so;
    // Message() says so. When it cannot be renamed, nothing is written to it
    // for the rest of the run.
    void Load();
    // The telephone starts fresh, whatever the file holds: it is written so.
    void StartFresh();

    // Writes what is pending now and waits until it is on disk.
    void Flush();

    const QString& Path() const { return FilePath; }
    // What the user should know about the file, in German: a refused file,
    // a write that failed; empty when all is well.
    QString Message() const;

signals:
    void MessageChanged(const QString& message);

private:
    struct TWriter;

    void Schedule();
    void WriteNow();
    void Written(const QString& reason);
    void Tell(QString& note, const QString& text);

    TK7Telephone& Telephone;
    QString FilePath;
    QString LoadNote;
    QString WriteNote;
    bool Writable = true;
    QTimer Coalesce;
    std::shared_ptr<TWriter> Writer;
};
