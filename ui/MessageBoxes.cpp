#include "ui/MessageBoxes.h"

#include <QLabel>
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
                       std::initializer_list<TMsgButton> buttons, const QString& detail,
                       std::optional<TMsgButton> preferred, QPointer<QWidget>* open)
{
    QMessageBox box(IconOf(kind), MsgCaption(kind), text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    if (!detail.isEmpty()) {
        box.setInformativeText(detail);
        // The box's text format does not reach the label of the detail.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    std::vector<std::pair<QAbstractButton*, TMsgButton>> shown;
    QAbstractButton* escape = nullptr;
    for (TMsgButton b : buttons) {
        QPushButton* pb = box.addButton(MsgButtonText(b),
                                        b == TMsgButton::Cancel ? QMessageBox::RejectRole
                                                                : QMessageBox::AcceptRole);
        shown.emplace_back(pb, b);
        if (b == TMsgButton::Cancel || ((b == TMsgButton::Abort || b == TMsgButton::No) && !escape))
            escape = pb;
    }
    // Without Cancel or Abort the box still needs a button for its close box
    // and Escape, which answer Cancel; it stays hidden.
    if (!escape) {
        escape = box.addButton(MsgButtonText(TMsgButton::Cancel), QMessageBox::RejectRole);
        escape->hide();
    }
    box.setEscapeButton(escape);
    // The first button is the default; a question of Yes or No defaults to
    // No, its safe answer, like Escape, unless the caller knows a safer one.
    if (!shown.empty()) {
        QAbstractButton* initial = shown.front().first;
        for (const auto& [widget, button] : shown)
            if (button == (preferred ? *preferred : TMsgButton::No))
                initial = widget;
        box.setDefaultButton(static_cast<QPushButton*>(initial));
    }
    if (open)
        *open = &box;
    box.exec();
    if (open)
        *open = nullptr;
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [widget, button] : shown)
        if (widget == clicked)
            return button;
    return TMsgButton::Cancel;
}
