#pragma once

#include <QString>
#include <initializer_list>

class QWidget;

// The three kinds of box the program shows; the kind gives caption and icon.
enum class TMsgKind { Information, Error, Warning };

// The fixed set of German buttons. Closing a box with its close box or Escape
// answers Cancel, whatever buttons it shows.
enum class TMsgButton { Ok, Abort, Retry, Ignore, Cancel, Yes, No };

QString MsgCaption(TMsgKind kind);
QString MsgButtonText(TMsgButton button);

// Shows a modal box and returns the button pressed.
TMsgButton ShowMessage(QWidget* parent, TMsgKind kind, const QString& text,
                       std::initializer_list<TMsgButton> buttons);
