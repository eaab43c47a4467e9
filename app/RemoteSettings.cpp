// The telephone's settings when its server is on another machine: the
// server's own dialog would open on that machine's screen, so the window
// shows the same dialog here, fed through the protocol: the settings with
// their checks, the state, the transcript, the RAM saved to a file of this
// machine, the reset.

#include "app/K7MemLoad.h"
#include "phone/TelephoneDialog.h"
#include "phone/TelephoneSource.h"

#include <exception>

namespace {

class TRemoteTelephone : public TTelephoneSource {
public:
    explicit TRemoteTelephone(TQBP_AutoServ& link)
        : Link(link)
    {
    }

    std::optional<QString> State(QString* error) override
    {
        return Asked(error, [this] { return Link.LineState(); });
    }
    bool Configure(const QString& pairs, QString* error) override
    {
        return Asked(error, [&] {
                   Link.Configure(pairs);
                   return true;
               })
            .has_value();
    }
    std::optional<QByteArray> Ram(QString* error) override
    {
        return Asked(error, [this] { return Link.ReadRam(); });
    }
    bool Reset(QString* error) override
    {
        return Asked(error, [this] {
                   Link.ResetTelephone();
                   return true;
               })
            .has_value();
    }
    QStringList TranscriptLines(std::uint64_t& seen, std::uint64_t* all, QString* error) override
    {
        return Asked(error, [&] { return Link.TranscriptLines(seen, all); }).value_or(QStringList());
    }
    QString Title() const override { return QStringLiteral("Telefon %1").arg(Link.Address().Text()); }
    bool Polled() const override { return true; }

private:
    // A call's failure (the connection gone, a value refused) is said in
    // the dialog, never thrown through it.
    template <class F>
    auto Asked(QString* error, F&& call) -> std::optional<decltype(call())>
    {
        try {
            return call();
        } catch (const std::exception& failure) {
            *error = QString::fromUtf8(failure.what());
            return std::nullopt;
        }
    }

    TQBP_AutoServ& Link;
};

} // namespace

void TK7MemLoaderFm::ShowRemoteSettings()
{
    TTelephoneDialog dialog(new TRemoteTelephone(*QBP), this);
    dialog.setObjectName(QStringLiteral("RemoteSettingsDlg"));
    dialog.ShowTranscript();
    dialog.exec();
}
