#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <initializer_list>
#include <optional>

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
// first button. open, when given, points at the box while it is shown, so
// that a box whose question has gone can be closed; it then answers as
// Escape does.
TMsgButton ShowMessage(QWidget* parent, TMsgKind kind, const QString& text,
                       std::initializer_list<TMsgButton> buttons, const QString& detail = {},
                       std::optional<TMsgButton> preferred = std::nullopt, QPointer<QWidget>* open = nullptr);
