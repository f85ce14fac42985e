#pragma once
// The program's entry in the launcher or dock of a Linux desktop (KDE Plasma, GNOME docks, and
// others that follow the Unity launcher protocol): the run's progress and the wish for attention,
// as the Update signal of com.canonical.Unity.LauncherEntry on the session bus. Every D-Bus call
// of the program is in this one class.
//
// Without a session bus nothing happens: the entry is then simply not shown.
//
// Threads: UI thread only; Show does not wait for anyone (a signal has no answer).

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

#include "ui/run_indicator.h"

class CLauncherEntry {
public:
    // strDesktopId: the file name of the program's desktop entry ("name.desktop").
    explicit CLauncherEntry(const QString& strDesktopId);
    ~CLauncherEntry();
    CLauncherEntry(const CLauncherEntry&) = delete;
    CLauncherEntry& operator=(const CLauncherEntry&) = delete;

    void Show(const CIndicatorView& view);

private:
    QDBusConnection m_bus;  // looked for once: no session bus, no entry
    QString m_strAppUri;
    QVariantMap m_mapSent;  // the properties last sent; none yet while empty
};
