#pragma once

#include "app/K7MemLoad.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

// Shows the window on its page "Frequenzberechnung", active, with the focus on
// the page's tab (no input field, so no conversion runs on the first focus
// change). False when the window did not become active.
[[nodiscard]] inline bool ShowFrequencyPage(TK7MemLoaderFm& window)
{
    window.show();
    window.Pages->setCurrentWidget(window.FrqCalcSheet);
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    window.Pages->tabBar()->setFocus();
    return QTest::qWaitFor([&window] { return window.Pages->tabBar()->hasFocus(); });
}
