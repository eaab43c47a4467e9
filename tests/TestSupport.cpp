/*
 * Prepares the surroundings of a test and answers the modal boxes that would otherwise block it.
 * The file helpers write known bytes or a file without permissions, and the user helpers give up
 * root, which would read such a file regardless. The answerer polls on a timer: it marks the
 * active modal window, takes the next answer, records what a message box says, and leaves the
 * action itself to a later turn of the event loop.
 */
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QPointer>
#include <QProcess>
#include <QTest>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
uid_t NobodyUser()
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

gid_t NobodyGroup()
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_gid : 65534;
}
#endif

} // namespace

QString UnreadableTestFile(const QString& folder, const QString& name)
{
    const QString path = WriteTestFile(folder, name, QByteArray("SK7PRG"));
    // The folder is opened to everyone, since a temporary folder is often its owner's alone: the
    // refusal must come from the file and not from the path to it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(path, QFileDevice::Permissions());
    return path;
}

TReadsAsNobody::TReadsAsNobody()
{
#ifdef Q_OS_UNIX
    // Only the effective user changes; the real one stays root, which lets the destructor switch
    // back. Without root at the start nothing is switched.
    Switched = ::geteuid() == 0 && ::seteuid(NobodyUser()) == 0;
#endif
}

TReadsAsNobody::~TReadsAsNobody()
{
#ifdef Q_OS_UNIX
    // Going on would run the remaining tests with the wrong rights, so the whole program ends.
    if (Switched && ::seteuid(0) != 0)
        qFatal("cannot become root again");
#endif
}

void RunAsNobody(QProcess& process)
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0)
        return;
    // Looked up before the fork, because getpwnam is not among the calls allowed between fork and
    // exec in a program with threads.
    const uid_t user = NobodyUser();
    const gid_t group = NobodyGroup();
    process.setChildProcessModifier([user, group] {
        // The user goes last: after setuid the process would no longer have the right to change
        // its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
            ::_exit(127);
    });
#else
    Q_UNUSED(process);
#endif
}

void ClearStoredSettings()
{
    QSettings(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader")).clear();
}

TModalAnswerer::TModalAnswerer(QObject* parent)
    : QObject(parent)
{
    connect(&Timer, &QTimer::timeout, this, &TModalAnswerer::Poll);
    // The timer also fires inside the nested event loop of a box's exec(), while the test's own
    // code is held up.
    Timer.start(5);
}

TModalAnswerer::TSeen TModalAnswerer::SeenIn(const QMessageBox& box)
{
    TSeen seen;
    seen.Caption = box.windowTitle();
    seen.Text = box.text();
    seen.TextFormat = box.textFormat();
    seen.Detail = box.informativeText();
    if (auto* detail = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        seen.DetailFormat = detail->textFormat();
    seen.Icon = box.icon();
    for (QAbstractButton* b : box.buttons())
        if (!b->isHidden())
            seen.Buttons << b->text();
    // The order of buttons depends on the platform's style; sorted, the list can be compared with
    // a fixed one.
    seen.Buttons.sort();
    return seen;
}

void TModalAnswerer::Poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A new box often reuses the address of the one before: mark, never remember.
    if (!modal || !modal->isVisible() || modal->property("k7answered").toBool())
        return;
    modal->setProperty("k7answered", true);
    // A dialog object shown again (the open dialog is kept) is a new question.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        connect(dialog, &QDialog::finished, dialog,
                [dialog] { dialog->setProperty("k7answered", false); }, Qt::SingleShotConnection);
    const bool expected = !Answers.empty();
    // With no answer left the box is closed and counted as unexpected, so the test fails on a
    // count and does not hang.
    const TAnswer next = expected ? Answers.front() : TAnswer{CloseBox, {}};
    const QString answer = next.Text;
    if (expected)
        Answers.pop_front();
    else
        ++Unexpected;
    // What the box says is seen before the action, which may take the box away.
    const QPointer<QWidget> shown = modal;
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        Seen << SeenIn(*box);
    if (next.Before)
        next.Before();
    // Before may have ended the box; the answer is then used up without an action.
    if (!shown)
        return;

    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (answer == CloseBox) {
            Later(box, [box] { box->close(); });
            return;
        }
        if (answer == EscapeKey || answer == ReturnKey) {
            const Qt::Key key = answer == EscapeKey ? Qt::Key_Escape : Qt::Key_Return;
            Later(box, [box, key] { QTest::keyClick(box, key); });
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == answer && !b->isHidden()) {
                Later(b, [b] { b->click(); });
                return;
            }
        ++Unexpected; // no such button: close it so the test does not hang
        Later(box, [box] { box->close(); });
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (answer == CloseBox) {
            Later(dialog, [dialog] { dialog->reject(); });
            return;
        }
        // selectFile() is not enough while the folder model is still loading.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (edit) {
            // Typed and confirmed in one go: the dialog may still put the
            // previously chosen name into the field while its folder loads.
            Later(edit, [edit, answer] {
                edit->setText(answer);
                QTest::keyClick(edit, Qt::Key_Return);
            });
        } else {
            dialog->selectFile(answer);
            Later(dialog, [dialog] { QMetaObject::invokeMethod(dialog, "accept"); });
        }
        return;
    }
    Later(modal, [modal] { modal->close(); });
}

// The answer is given from the event loop, after the poll; until it has
// been, the answers are not all given.
void TModalAnswerer::Later(QObject* target, std::function<void()> action)
{
    ++Giving;
    QTimer::singleShot(0, this, [this, target = QPointer<QObject>(target), action = std::move(action)] {
        // Counted down before the action, since a click can open the next box and return only
        // after that one is closed.
        --Giving;
        // The action holds a bare pointer to the target, so it runs only while the target still
        // exists.
        if (target)
            action();
    });
}



QString WriteTestFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

QByteArray HeldIfShorterThanItsSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray held = file.readAll();
    // A file that states 4096 bytes but yields 20 gives those 20. An empty return means that the
    // sizes agree, that nothing could be read or that the file did not open.
    return held.size() < file.size() ? held : QByteArray();
}

QByteArray ProgramImage(int size)
{
    QByteArray bytes(size, '\0');
    const QByteArray identifier("SK7PRG");
    // The six bytes of the identifier come first, cut off if size is smaller. After them each byte
    // follows from its position: index 6 gives 45, and index 37 gives 262, kept as 6. The pattern
    // repeats after 256 bytes.
    for (int i = 0; i < size; ++i)
        bytes[i] = i < identifier.size() ? identifier[i] : char((i * 7 + 3) & 0xFF);
    return bytes;
}
