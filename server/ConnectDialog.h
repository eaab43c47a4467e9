#pragma once

// The server's own connection dialog: the telephone's dialog (phone/) on the
// server's telephone, read and changed directly.

#include "phone/TelephoneDialog.h"
#include "phone/TelephoneSource.h"

#include <functional>

class TK7Telephone;
class TTranscript;

// The server's telephone as the dialog sees it.
class TServerTelephone : public TTelephoneSource {
    Q_OBJECT
public:
    explicit TServerTelephone(TK7Telephone& telephone);

    std::optional<QString> State(QString* error) override;
    bool Configure(const QString& pairs, QString* error) override;
    std::optional<QByteArray> Ram(QString* error) override;
    bool Reset(QString* error) override;
    QStringList TranscriptLines(std::uint64_t& seen, std::uint64_t* all, QString* error) override;
    QString Title() const override;
    bool Polled() const override { return false; }
    bool CanQuit() const override { return true; }

    void SetTranscript(TTranscript& transcript);
    // The server's whole state (clients, holders); the telephone's own
    // without a server.
    std::function<QString()> ServerState;

private:
    TK7Telephone& Telephone;
    TTranscript* Transcript = nullptr;
};

class TConnectDialog : public TTelephoneDialog {
    Q_OBJECT
public:
    explicit TConnectDialog(TK7Telephone& telephone, QWidget* parent = nullptr);

    // Shows the transcript of the line above the buttons.
    void AttachTranscript(TTranscript& transcript);
    TServerTelephone& Telephone() const { return *Own; }

private:
    TConnectDialog(TServerTelephone* own, QWidget* parent);
    TServerTelephone* Own;
};
