// The window with a telephone across a network of 100 ms round trips
// (throwaway sshd, the delay relay as ssh's ProxyCommand): the upload's
// blocks wait at the far server, so no call holds the window for a round
// trip; it keeps painting throughout, and keeps its connection.

#include "ServerLink.h"
#include "TestSupport.h"
#include "ThrowawaySshd.h"
#include "WindowParts.h"
#include "link/QBP_Server_TLB.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

constexpr int WaitMs = 60000;
constexpr int RoundTripMs = 100;
// A pause between two ticks of a 5 ms timer as long as half a round trip is
// one in which the window may have waited for the network. A window that
// waited for each block's call would have one for each of the 123 blocks; a
// loaded machine stalls a few times whatever the window does, so a handful
// are let pass.
constexpr qint64 LongGapMs = RoundTripMs / 2;
constexpr int LongGapsLetPass = 12;

QString BinFile(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace

class TestFarWindow : public QObject {
    Q_OBJECT
private:
    TThrowawaySshd Sshd;
    QTemporaryDir Dir;

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        const QString why = Sshd.Start(QStringLiteral("unused"), BinFile(QStringLiteral("qbp-server")));
        if (!why.isEmpty()) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL(qPrintable(QStringLiteral("CI runs the ssh tests, but sshd cannot run: ") + why));
            QSKIP(qPrintable(QStringLiteral("sshd cannot run here, the ssh tests are skipped: ") + why));
        }
    }

    // An upload of 30719 bytes at 115200 baud across 100 ms round trips:
    // a timer of the window's thread is not held up by half a round trip
    // block after block, from the file's opening (the login included) to the
    // success text; and the telephone holds the image.
    void windowKeepsPaintingAcrossARoundTrip()
    {
        ClearStoredSettings();
        const QString name = UniqueServerName(QStringLiteral("farwindow"));
        QProcess server;
        Sshd.StartFarServer(server, BinFile(QStringLiteral("qbp-server")), name, 115200);
        TQBP_AutoServ inspector;
        QString error;
        inspector.SetAddress(*ParseServerAddress(Sshd.FarSocket(name), &error));
        QTRY_VERIFY_WITH_TIMEOUT(Connects(inspector), WaitMs);

        qputenv("QBP_SSH_COMMAND", Sshd.SshCommandAcross(BinFile(QStringLiteral("delay_relay")), RoundTripMs).toLocal8Bit());
        qputenv("QBP_REMOTE_SERVER", QFile::encodeName(BinFile(QStringLiteral("qbp-server"))));
        const QByteArray image = ProgramImage(30719);
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("far.sk7"), image);
        TModalAnswerer answerer;
        qint64 largestGap = 0;
        int longGaps = 0;
        int ticks = 0;
        {
            TK7MemLoaderFm window;
            window.ChooseServer(Sshd.Address(name), false);
            Find<QAction>(window, "StartNachLadenMnu")->setChecked(false);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QElapsedTimer sinceTick;
            QTimer ticker;
            ticker.setTimerType(Qt::PreciseTimer);
            connect(&ticker, &QTimer::timeout, &window, [&] {
                const qint64 gap = sinceTick.restart();
                largestGap = std::max(largestGap, gap);
                longGaps += gap >= LongGapMs ? 1 : 0;
                ++ticks;
                window.update();
            });
            sinceTick.start();
            ticker.start(5);
            window.OpenProgramFile(file);
            QTRY_VERIFY_WITH_TIMEOUT(window.StatusText().startsWith(QStringLiteral("SK7-Programm ins K7-Telefon geladen.")),
                                     WaitMs);
            const qint64 lastGap = sinceTick.elapsed();
            largestGap = std::max(largestGap, lastGap);
            longGaps += lastGap >= LongGapMs ? 1 : 0;
            ticker.stop();
            // The window keeps its connection between requests: no second login.
            const std::uint64_t connection = Find<TQBP_AutoServ>(window, "QBP")->ConnectionNumber();
            QVERIFY(connection != 0);
            Find<QToolButton>(window, "ResetBtn")->click();
            QTRY_COMPARE_WITH_TIMEOUT(window.StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
            QCOMPARE(Find<TQBP_AutoServ>(window, "QBP")->ConnectionNumber(), connection);
        }
        qunsetenv("QBP_SSH_COMMAND");
        qunsetenv("QBP_REMOTE_SERVER");
        QVERIFY2(longGaps < LongGapsLetPass,
                 qPrintable(QStringLiteral("%1 pauses of %2 ms or more, the longest %3 ms (%4 ticks)")
                                .arg(longGaps)
                                .arg(LongGapMs)
                                .arg(largestGap)
                                .arg(ticks)));
        QCOMPARE(TelephoneRam(inspector).mid(0x0800, image.size()), image);
        QCOMPARE(answerer.Unexpected, 0);
        inspector.Disconnect();
        server.kill();
        server.waitForFinished(WaitMs);
    }
};

QTEST_MAIN(TestFarWindow)
#include "tst_FarWindow.moc"
