/*
 * Builds message boxes with the program's own button captions and turns the widget the user
 * clicked back into a TMsgButton. ShowMessage and OpenMessage both hand a fresh QMessageBox to
 * SetUpBox, which adds the buttons, chooses those for Escape and Return, and lists each shown
 * widget with its answer. Pressed later looks the clicked widget up in that list, so it needs the
 * box still alive. ShowMessage blocks until the box closes, while OpenMessage returns at once and
 * answers through a callback.
 */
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
    // The switch has no default label, so a compiler can warn of a kind left out; a value outside
    // the enum ends here with an empty caption.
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

namespace {

// A box with the program's buttons; the buttons shown, with what each answers.
using TShownButtons = std::vector<std::pair<QAbstractButton*, TMsgButton>>;

TShownButtons SetUpBox(QMessageBox& box, const QString& detail, std::initializer_list<TMsgButton> buttons,
                       std::optional<TMsgButton> preferred)
{
    box.setTextFormat(Qt::PlainText);
    if (!detail.isEmpty()) {
        // Qt creates the detail's label when the text is first set, so looking it up earlier would
        // find nothing.
        box.setInformativeText(detail);
        // The box's text format does not reach the label of the detail.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    TShownButtons shown;
    QAbstractButton* escape = nullptr;
    for (TMsgButton b : buttons) {
        QPushButton* pb = box.addButton(MsgButtonText(b),
                                        b == TMsgButton::Cancel ? QMessageBox::RejectRole
                                                                : QMessageBox::AcceptRole);
        shown.emplace_back(pb, b);
        // Cancel takes Escape wherever it stands; Abort or No takes it only while it is free. With
        // Yes, No, Cancel it goes first to No, then to Cancel.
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
        // A preferred button that is not shown matches nothing, and the first button then stays
        // the default, even beside a No.
        for (const auto& [widget, button] : shown)
            if (button == (preferred ? *preferred : TMsgButton::No))
                initial = widget;
        box.setDefaultButton(static_cast<QPushButton*>(initial));
    }
    return shown;
}

TMsgButton Pressed(const QMessageBox& box, const TShownButtons& shown)
{
    // The hidden button is not in the list, so a box with Ok alone answers Cancel to Escape.
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [widget, button] : shown)
        if (widget == clicked)
            return button;
    return TMsgButton::Cancel;
}

} // namespace

TMsgButton ShowMessage(QWidget* parent, TMsgKind kind, const QString& text,
                       std::initializer_list<TMsgButton> buttons, const QString& detail,
                       std::optional<TMsgButton> preferred)
{
    QMessageBox box(IconOf(kind), MsgCaption(kind), text, QMessageBox::NoButton, parent);
    const TShownButtons shown = SetUpBox(box, detail, buttons, preferred);
    box.exec();
    return Pressed(box, shown);
}

QMessageBox* OpenMessage(QWidget* parent, TMsgKind kind, const QString& text,
                         std::initializer_list<TMsgButton> buttons, const QString& detail,
                         std::optional<TMsgButton> preferred, std::function<void(TMsgButton)> answered)
{
    auto* box = new QMessageBox(IconOf(kind), MsgCaption(kind), text, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const TShownButtons shown = SetUpBox(*box, detail, buttons, preferred);
    // The list is captured by value because finished comes after this function has returned. The
    // box still exists at that moment, so its clicked button can be read. The callback must hold a
    // function, since calling an empty one throws.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, shown, answered = std::move(answered)] { answered(Pressed(*box, shown)); });
    box->open();
    return box;
}
