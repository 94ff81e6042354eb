#pragma once
// The search window as its tests reach it: opened from the main window's menu, its parts by
// name, a search run to its end.
#include "session.h"
#include "subsetsearchwindow.h"

#include <QAction>
#include <QPushButton>

#include <stdexcept>
#include <string>

namespace windowtest {

inline QAction* searchItem(const Session& s)
{
    return s.form->findChild<QAction*>(QStringLiteral("PrzeszukiwaniePodzbiorow1"));
}

inline SubsetSearchWindow* openSearch(const Session& s)
{
    searchItem(s)->trigger();
    return s.form->findChild<SubsetSearchWindow*>();
}

template <class T>
T* part(const QObject* w, const char* name)
{
    T* p = w->findChild<T*>(QLatin1String(name));
    if (!p)
        throw std::runtime_error(std::string("no part ") + name);
    return p;
}

inline bool searchToEnd(SubsetSearchWindow* w)
{
    part<QPushButton>(w, "start")->click();
    return QTest::qWaitFor([w] { return !w->isRunning(); }, brevold::test::hangGuardMs(std::chrono::minutes(10)));
}

} // namespace windowtest
