// The telephone's settings when its server is on another machine: the
// server's own dialog would open on that machine's screen, so the window
// shows them here, read with LineState and changed with Configure.

#include "app/K7MemLoad.h"
#include "ui/MessageBoxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

namespace {

// The settings that Configure takes, in the order shown, with their labels.
const struct {
    const char* Key;
    const char* Label;
} Settings[] = {
    {"type", "Gerätetyp (3 Zeichen):"},
    {"baud", "Baud (0: ohne Leitungszeit):"},
    {"delay", "Antwortverzögerung (ms):"},
    {"timeout", "Wartezeit auf Antwort (ms):"},
    {"refuse", "Ladeblock Nr. ablehnen (0: keinen):"},
    {"drop", "Antwort auf Ladeblock Nr. auslassen (0: keine):"},
    {"shortid", "Verkürzte Kennung (0 oder 1):"},
    {"power", "Eingeschaltet (0 oder 1):"},
};

} // namespace

void TK7MemLoaderFm::ShowRemoteSettings()
{
    const std::map<QString, QString> values = QbpStateValues(QBP->LineState());
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("RemoteSettingsDlg"));
    dialog.setWindowTitle(QStringLiteral("Telefon %1").arg(QBP->Address().Text()));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    std::map<QString, QLineEdit*> edits;
    for (const auto& setting : Settings) {
        const QString key = QLatin1String(setting.Key);
        auto* edit = new QLineEdit(values.count(key) ? values.at(key) : QString(), &dialog);
        edit->setObjectName(QStringLiteral("RemoteSetting_") + key);
        form->addRow(QString::fromUtf8(setting.Label), edit);
        edits[key] = edit;
    }
    QStringList state;
    const auto value = [&values](const char* key) {
        const auto found = values.find(QLatin1String(key));
        return found == values.end() ? QString() : found->second;
    };
    state << QStringLiteral("Programm gestartet: %1").arg(value("running") == QLatin1String("1") ? QStringLiteral("ja")
                                                                                                 : QStringLiteral("nein"))
          << QStringLiteral("Clients: %1").arg(value("clients"));
    for (const auto& [key, holder] : values)
        if (key.startsWith(QLatin1String("holder")))
            state << QStringLiteral("Kanal %1: %2").arg(key.mid(6), holder);
    auto* stateLabel = new QLabel(state.join(QLatin1Char('\n')), &dialog);
    stateLabel->setObjectName(QStringLiteral("RemoteStateLabel"));
    stateLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(stateLabel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(MsgButtonText(TMsgButton::Ok));
    buttons->button(QDialogButtonBox::Cancel)->setText(MsgButtonText(TMsgButton::Cancel));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Only the fields the user changed are applied; a value the telephone
    // refuses keeps the dialog open, with the reason said.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        QStringList changed;
        for (const auto& [key, edit] : edits)
            if (edit->isModified())
                changed << key + QLatin1Char('=') + edit->text().trimmed();
        try {
            if (!changed.isEmpty())
                QBP->Configure(changed.join(QLatin1Char(' ')));
            dialog.accept();
        } catch (const std::exception& error) {
            ShowMessage(&dialog, TMsgKind::Error, QString::fromUtf8(error.what()), {TMsgButton::Ok});
        }
    });
    dialog.exec();
}
