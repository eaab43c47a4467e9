#pragma once

// For tests in which the loader window talks to a real qbp-server.

#include "ServerLink.h"
#include "TestSupport.h"
#include "WindowParts.h"

#include <QLocale>
#include <QRegularExpression>
#include <memory>

// The loader's window, shown, its link pointed at the server of that name.
inline std::unique_ptr<TK7MemLoaderFm> LoaderWindow(const QString& serverName)
{
    auto window = std::make_unique<TK7MemLoaderFm>();
    Find<TQBP_AutoServ>(*window, "QBP")->ServerName = serverName;
    Find<TQBP_AutoServ>(*window, "QBP")->ServerProgram = QbpServerProgram();
    window->show();
    return window;
}

// The figures an upload puts behind the text of its end: " 30719 Bytes in
// 32,1 s (957 Bytes/s)", " 590 Bytes in 11 ms" when whole, " 4016 von 30719
// Bytes in ..." when not, each number joined to its unit by a space that
// does not break; captures bytes, the time with its unit and the rate (empty
// when none is given).
inline QRegularExpression UploadFiguresPattern()
{
    const QString point = QRegularExpression::escape(QLocale().decimalPoint());
    return QRegularExpression(
        QStringLiteral(" (\\d+)(?:\u00A0von\u00A0\\d+)?\u00A0Bytes in (\\d+%1\\d\u00A0s|\\d{1,3}\u00A0ms)"
                       "(?: \\((\\d+)\u00A0Bytes/s\\))?$")
            .arg(point));
}

// The time of upload figures matched by UploadFiguresPattern, in seconds.
[[nodiscard]] inline double FiguresSeconds(const QRegularExpressionMatch& figures)
{
    const QString time = figures.captured(2);
    if (time.endsWith(QStringLiteral("\u00A0ms")))
        return time.chopped(3).toDouble() / 1000;
    return QLocale().toDouble(time.chopped(2));
}

// The status line with the figures of an upload taken off its end.
[[nodiscard]] inline QString StatusBeforeFigures(const TK7MemLoaderFm& window)
{
    QString status = window.StatusText();
    const QRegularExpressionMatch figures = UploadFiguresPattern().match(status);
    if (figures.hasMatch())
        status.truncate(figures.capturedStart());
    return status;
}

// The bytes the figures at the end of the status line name; -1 without figures.
[[nodiscard]] inline int LoadedBytes(const TK7MemLoaderFm& window)
{
    const QRegularExpressionMatch figures = UploadFiguresPattern().match(window.StatusText());
    return figures.hasMatch() ? figures.captured(1).toInt() : -1;
}

// What a test of the window against a server of its own needs: the window, a
// second client of the same server and the answerer of the window's boxes.
// Start() in init(), Stop() in cleanup(); each window starts as on a first
// start, whatever the test before left in the settings (a transmitter on).
struct TLoaderWithServer {
    QString Name;
    std::unique_ptr<TModalAnswerer> Answerer;
    std::unique_ptr<TK7MemLoaderFm> Window;
    std::unique_ptr<TQBP_AutoServ> Other;

    void Start(const QString& prefix)
    {
        ClearStoredSettings();
        Name = UniqueServerName(prefix);
        Answerer = std::make_unique<TModalAnswerer>();
        Window = LoaderWindow(Name);
        Other = OtherClient(Name);
    }
    // The window goes first: it may still talk to the server as it closes.
    void Stop()
    {
        Window.reset();
        Other.reset();
        Answerer.reset();
    }
};
