/*
 * The server's own dialog reaches its telephone through an adapter that calls the telephone object
 * directly and leaves the callers' error strings untouched, except in Configure, which passes its
 * one on. The dialog creates that adapter, hands it to its base class and keeps a pointer to it,
 * through which a transcript can be attached later.
 */
#include "server/ConnectDialog.h"

#include "server/K7Telephone.h"
#include "server/Transcript.h"

#include <limits>

TServerTelephone::TServerTelephone(TK7Telephone& telephone)
    : Telephone(telephone)
{
}

std::optional<QString> TServerTelephone::State(QString*)
{
    return ServerState ? ServerState() : Telephone.Describe() + TranscriptStateLines(Transcript);
}

bool TServerTelephone::Configure(const QString& pairs, QString* error)
{
    return Telephone.Configure(pairs, error);
}

std::optional<QByteArray> TServerTelephone::Ram(QString*)
{
    return Telephone.Ram();
}

bool TServerTelephone::Reset(QString*)
{
    Telephone.ResetState();
    return true;
}

// With no transcript set, seen stays as it was and the list is empty; all must point to a number
// in either case.
QStringList TServerTelephone::TranscriptLines(std::uint64_t& seen, std::uint64_t* all, QString*)
{
    if (!Transcript) {
        *all = 0;
        return {};
    }
    *all = Transcript->Count();
    return QString::fromUtf8(Transcript->LinesAfter(seen, std::numeric_limits<qsizetype>::max(), &seen))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString TServerTelephone::Title() const
{
    return QStringLiteral("QBP-Server " K7_VERSION ": Verbindung");
}

void TServerTelephone::SetTranscript(TTranscript& transcript)
{
    Transcript = &transcript;
    connect(Transcript, &TTranscript::Recorded, this, &TTelephoneSource::TranscriptGrew);
}

TConnectDialog::TConnectDialog(TK7Telephone& telephone, QWidget* parent)
    : TConnectDialog(new TServerTelephone(telephone), parent)
{
}

TConnectDialog::TConnectDialog(TServerTelephone* own, QWidget* parent)
    : TTelephoneDialog(own, parent), Own(own)
{
}

void TConnectDialog::AttachTranscript(TTranscript& transcript)
{
    // The order matters: until the adapter has the transcript, TranscriptLines gives an empty
    // list.
    Own->SetTranscript(transcript);
    ShowTranscript();
}
