#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>

class QMessageBox;

// The three kinds of box the program shows; the kind gives caption and icon.
enum class TMsgKind { Information, Error, Warning };

// The fixed set of German buttons. Closing a box with its close box or Escape
// answers Abort in a box that shows Abort (the safe answer there), No in a
// box that asks Yes or No, Cancel in every other box.
enum class TMsgButton { Ok, Abort, Retry, Ignore, Cancel, Yes, No };

QString MsgCaption(TMsgKind kind);
QString MsgButtonText(TMsgButton button);

// Shows a modal box and returns the button pressed. Texts are shown as they
// are, never read as markup, for they may carry file names and server
// messages; a detail, when given, stands below the text. Return presses the
// preferred button, when given; else No in a question of Yes or No, else the
// first button. For boxes that wait for the user alone: nothing else of the
// program may wait in them.
TMsgButton ShowMessage(QWidget* parent, TMsgKind kind, const QString& text,
                       std::initializer_list<TMsgButton> buttons, const QString& detail = {},
                       std::optional<TMsgButton> preferred = std::nullopt);

// The same box, shown without waiting (modal to its window): answered gets the
// button pressed when the box closes, also when it is closed from outside,
// which answers as Escape does. The box deletes itself once closed.
QMessageBox* OpenMessage(QWidget* parent, TMsgKind kind, const QString& text,
                         std::initializer_list<TMsgButton> buttons, const QString& detail,
                         std::optional<TMsgButton> preferred, std::function<void(TMsgButton)> answered);
