// The bare window that bench_startup measures the loader against: a window of
// the loader's kind (a tool bar with five buttons, two tab pages, a status
// bar) with nothing of the loader in it, in a program that links QtWidgets only.

#include "FirstPaint.h"

#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

class TBareWindow : public QWidget {
public:
    TBareWindow()
    {
        setWindowTitle(QStringLiteral("Bare"));
        resize(621, 284);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* tools = new QToolBar(this);
        for (const char* text : {"Open", "Run", "Reset", "Off", "Setup"}) {
            auto* button = new QToolButton(tools);
            button->setText(QString::fromLatin1(text));
            tools->addWidget(button);
        }
        layout->addWidget(tools);
        auto* pages = new QTabWidget(this);
        pages->addTab(new QLabel(QStringLiteral("Ansicht"), pages), QStringLiteral("Ansicht"));
        pages->addTab(new QLabel(QStringLiteral("Frequenzberechnung"), pages), QStringLiteral("Frequenzberechnung"));
        layout->addWidget(pages, 1);
        auto* status = new QStatusBar(this);
        status->addWidget(new QLabel(QStringLiteral("Bereit"), status), 1);
        layout->addWidget(status);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    return bench::Probe(argc, argv, [](QApplication&) { return std::make_unique<TBareWindow>(); });
}
