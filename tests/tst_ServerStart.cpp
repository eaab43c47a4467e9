// Starting the real qbp-server: one that cannot serve (a plain file where
// its socket belongs) is reported with its own reason as soon as it has
// ended, by k7load and in the window's box, long before the start time is
// over; and while a server comes up, the window's event loop keeps running.

#include "LoaderLink.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QLockFile>
#include <QProcess>
#include <QTest>

namespace {

constexpr int WaitMs = 60000;
// The start time given to the link: a failure must come well within it.
constexpr int StartTimeoutMs = 60000;

const QString Ok = QStringLiteral("OK");

// The socket's place taken by a plain file; the server's reason for ending.
QString BlockSocket(const QString& serverName)
{
    const QString path = QbpSocketName(serverName);
    QFile plain(path);
    if (!plain.open(QIODevice::WriteOnly) || plain.write("kein Socket\n") < 0)
        qFatal("cannot write %s", qPrintable(path));
    return QStringLiteral("Der gestartete QBP-Server \"%1\" hat sich gleich wieder beendet: \"%2\" ist keine "
                          "Socket-Datei und bleibt unangetastet.")
        .arg(serverName, path);
}

} // namespace

class TestServerStart : public QObject {
    Q_OBJECT
private slots:
    void blockedSocketReportedByK7Load()
    {
        const QString name = UniqueServerName(QStringLiteral("tst-start"));
        const QString reason = BlockSocket(name);
        QProcess k7load;
        k7load.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("k7load")),
                     {QStringLiteral("--off"), QStringLiteral("--server"), name, QStringLiteral("--timeout"),
                      QString::number(StartTimeoutMs)});
        // Half the start time: a k7load that waited it out fails here.
        QVERIFY(k7load.waitForFinished(StartTimeoutMs / 2));
        QCOMPARE(k7load.exitCode(), 6);
        const QString said = QString::fromLocal8Bit(k7load.readAllStandardError());
        QVERIFY2(said.contains(reason), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("Connect")), qPrintable(said));
        QCOMPARE(QFile(QbpSocketName(name)).size(), qint64(12));
        QFile::remove(QbpSocketName(name));
    }

    void blockedSocketReportedByTheWindow()
    {
        const QString name = UniqueServerName(QStringLiteral("tst-start"));
        const QString reason = BlockSocket(name);
        TModalAnswerer answerer;
        auto window = LoaderWindow(name);
        window->QBP->StartTimeoutMs = StartTimeoutMs;
        answerer.Expect(Ok);
        const QDeadlineTimer halfTheStartTime(StartTimeoutMs / 2);
        window->ResetBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(answerer.AllAnswered(), WaitMs);
        QVERIFY2(!halfTheStartTime.hasExpired(), "the window waited out the start time");
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(answerer.Seen[0].Text, reason);
        QVERIFY(!window->QBP->Connected());
        QFile::remove(QbpSocketName(name));
    }

    // The server is held up at its start by the lock beside its socket,
    // which only a timer of this test lets go: the start succeeds only if
    // the window's event loop runs while the link waits. A second operation
    // meanwhile fails at once, harmlessly.
    void windowKeepsRunningWhileTheServerStarts()
    {
        const QString name = UniqueServerName(QStringLiteral("tst-start"));
        QLockFile startLock(QbpServerFile(QbpSocketName(name), QStringLiteral("lock")));
        QVERIFY(startLock.tryLock(0));
        TModalAnswerer answerer;
        auto window = LoaderWindow(name);
        window->QBP->StartTimeoutMs = StartTimeoutMs;
        bool released = false;
        bool connectedAtRelease = true;
        QString meanwhile;
        QString notice;
        QTimer::singleShot(300, window.get(), [&] {
            connectedAtRelease = window->QBP->Connected();
            notice = window->StatusText();
            try {
                window->QBP->OpenChannel(3);
            } catch (const std::exception& failure) {
                meanwhile = QString::fromUtf8(failure.what());
            }
            startLock.unlock();
            released = true;
        });
        window->ResetBtn->click();
        QVERIFY(released);
        QVERIFY(!connectedAtRelease);
        QCOMPARE(meanwhile, QStringLiteral("Der QBP-Server \"%1\" wird gerade gestartet").arg(name));
        QCOMPARE(notice, QStringLiteral("Der QBP-Server \"%1\" wird gestartet...").arg(name));
        QTRY_COMPARE_WITH_TIMEOUT(window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        QVERIFY(answerer.Seen.isEmpty());
        QCOMPARE(answerer.Unexpected, 0);
    }
};

QTEST_MAIN(TestServerStart)
#include "tst_ServerStart.moc"
