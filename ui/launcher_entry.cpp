#include "ui/launcher_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {

// The interface the launchers listen to; they take the entry from the signal's first argument,
// whatever object sends it.
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/tarnwick";

}  // namespace

CLauncherEntry::CLauncherEntry(const QString& strDesktopId)
    : m_bus(QDBusConnection::sessionBus()), m_strAppUri(QStringLiteral("application://") + strDesktopId)
{
}

CLauncherEntry::~CLauncherEntry()
{
    // A launcher keeps what it was told last, even after the program has gone.
    Show({});
}

void CLauncherEntry::Show(const CIndicatorView& view)
{
    if (!m_bus.isConnected())
        return;
    // Every property each time, so that a launcher that missed a signal still shows the whole
    // state. A launcher has no error look: a failed run shows no progress, and asks for attention
    // while its box waits unseen.
    const bool bProgress = view.eState == IndicatorState::Progress;
    QVariantMap mapProperties;
    mapProperties.insert(QStringLiteral("progress"), bProgress ? view.dProgress : 0.0);
    mapProperties.insert(QStringLiteral("progress-visible"), bProgress);
    mapProperties.insert(QStringLiteral("urgent"), view.bUrgent);

    // Several views look alike on a launcher (a failed run's box and none): say each once.
    if (mapProperties == m_mapSent)
        return;
    QDBusMessage message =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface), QStringLiteral("Update"));
    message << m_strAppUri << mapProperties;
    if (m_bus.send(message))
        m_mapSent = mapProperties;
}
