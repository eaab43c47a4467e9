#include "ui/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <vector>

QString MsgCaption(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Information: return QStringLiteral("Information");
    case TMsgKind::Error: return QStringLiteral("Fehler");
    case TMsgKind::Warning: return QStringLiteral("Warnung");
    }
    return {};
}

QString MsgButtonText(TMsgButton button)
{
    switch (button) {
    case TMsgButton::Ok: return QStringLiteral("OK");
    case TMsgButton::Abort: return QStringLiteral("&Abbrechen");
    case TMsgButton::Retry: return QStringLiteral("&Wiederholen");
    case TMsgButton::Ignore: return QStringLiteral("&Ignorieren");
    case TMsgButton::Cancel: return QStringLiteral("Abbrechen");
    case TMsgButton::Yes: return QStringLiteral("&Ja");
    case TMsgButton::No: return QStringLiteral("&Nein");
    }
    return {};
}

static QMessageBox::Icon IconOf(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Information: return QMessageBox::Information;
    case TMsgKind::Error: return QMessageBox::Critical;
    case TMsgKind::Warning: return QMessageBox::Warning;
    }
    return QMessageBox::NoIcon;
}

TMsgButton ShowMessage(QWidget* parent, TMsgKind kind, const QString& text,
                       std::initializer_list<TMsgButton> buttons)
{
    QMessageBox box(IconOf(kind), MsgCaption(kind), text, QMessageBox::NoButton, parent);
    std::vector<std::pair<QAbstractButton*, TMsgButton>> shown;
    QAbstractButton* cancel = nullptr;
    for (TMsgButton b : buttons) {
        QPushButton* pb = box.addButton(MsgButtonText(b),
                                        b == TMsgButton::Cancel ? QMessageBox::RejectRole
                                                                : QMessageBox::AcceptRole);
        shown.emplace_back(pb, b);
        if (b == TMsgButton::Cancel)
            cancel = pb;
    }
    // Without a Cancel button of its own the box still needs one for its close
    // box and Escape, which answer Cancel; it stays hidden.
    if (!cancel) {
        cancel = box.addButton(MsgButtonText(TMsgButton::Cancel), QMessageBox::RejectRole);
        cancel->hide();
    }
    box.setEscapeButton(cancel);
    if (!shown.empty())
        box.setDefaultButton(static_cast<QPushButton*>(shown.front().first));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [widget, button] : shown)
        if (widget == clicked)
            return button;
    return TMsgButton::Cancel;
}
