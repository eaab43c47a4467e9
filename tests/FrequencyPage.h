#pragma once

#include "WindowParts.h"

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
    auto* pages = Find<QTabWidget>(window, "Pages");
    pages->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    pages->tabBar()->setFocus();
    return QTest::qWaitFor([pages] { return pages->tabBar()->hasFocus(); });
}
