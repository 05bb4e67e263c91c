#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

// "application://ru.example.App.desktop": how the launcher names the entry it puts the count on.
QString LauncherAppUri(const QString& desktopEntry);
// The count, shown only when above zero.
QVariantMap LauncherProperties(int count);

// The count on the program's launcher entry (taskbar, dock): the
// com.canonical.Unity.LauncherEntry signal, which KDE's task manager and GNOME's docks read,
// keyed by the desktop entry name.
class LauncherEntry : public QObject {
    Q_OBJECT

public:
    explicit LauncherEntry(QDBusConnection bus, QObject* parent = nullptr);

    // Tells the launcher the count when it differs from the one told last.
    void Publish(int count);

private:
    QDBusConnection bus;
    int published = -1;
};
