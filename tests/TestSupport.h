#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>

#include <functional>

class QProcess;

// Answers the program's modal boxes and dialogs as a user would, from the
// event loop, and records what each box said.
//
// Queue answers with Expect(); each modal widget that comes up takes the next
// one. A message box answer is the text of a button ("&Wiederholen", "OK", ...)
// or CloseBox to close it with its close box, EscapeKey to press Escape or
// ReturnKey to press Return in it. A file dialog answer is a path
// to type into its name field, or CloseBox to cancel it. A modal widget that
// comes up with no answer queued is closed and counted in Unexpected.
class TModalAnswerer : public QObject {
    Q_OBJECT
public:
    static inline const QString CloseBox = QStringLiteral("<close>");
    static inline const QString EscapeKey = QStringLiteral("<escape>");
    static inline const QString ReturnKey = QStringLiteral("<return>");

    struct TSeen {
        QString Caption;
        QString Text;
        Qt::TextFormat TextFormat = Qt::AutoText;
        QString Detail; // the text below the box's text
        Qt::TextFormat DetailFormat = Qt::AutoText;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        QStringList Buttons; // visible buttons, sorted by text
    };

    explicit TModalAnswerer(QObject* parent = nullptr);

    void Expect(const QString& answer) { Answers.push_back({answer, {}}); }
    // As Expect, but runs the action first, while the box is still up.
    void ExpectAfter(std::function<void()> action, const QString& answer) { Answers.push_back({answer, std::move(action)}); }
    // Every answer queued has been given: its box is answered, not only found.
    [[nodiscard]] bool AllAnswered() const { return Answers.empty() && Giving == 0; }

    QList<TSeen> Seen;
    int Unexpected = 0;

private:
    void Poll();
    static TSeen SeenIn(const QMessageBox& box);
    void Later(QObject* target, std::function<void()> action);
    QTimer Timer;
    int Giving = 0;
    struct TAnswer {
        QString Text;
        std::function<void()> Before;
    };
    std::deque<TAnswer> Answers;
};

// A file under the test's temporary folder with the given bytes.
QString WriteTestFile(const QString& folder, const QString& name, const QByteArray& bytes);

// What a file yields when read whole, if that is less than its size claims (a
// kernel file); a null array otherwise.
[[nodiscard]] QByteArray HeldIfShorterThanItsSize(const QString& path);

// A program image: "SK7PRG" followed by a counting pattern, size bytes long.
[[nodiscard]] QByteArray ProgramImage(int size);

// A file that may not be read: no one has the right to. Root reads any file,
// so a test that runs as root reads it as the user nobody (TReadsAsNobody,
// RunAsNobody); its folder is opened to everybody for that.
QString UnreadableTestFile(const QString& folder, const QString& name);

// While it lives, this process opens files as the user nobody if it runs as
// root; otherwise it changes nothing.
class TReadsAsNobody {
public:
    TReadsAsNobody();
    ~TReadsAsNobody();
    TReadsAsNobody(const TReadsAsNobody&) = delete;
    TReadsAsNobody& operator=(const TReadsAsNobody&) = delete;

private:
    bool Switched = false;
};

// The process, once started, runs as the user nobody if the test runs as root.
void RunAsNobody(QProcess& process);

// Forgets what earlier windows of this test program stored, so the next window
// comes up as on a first start. CTest gives each test program a settings
// folder of its own (XDG_CONFIG_HOME).
void ClearStoredSettings();
