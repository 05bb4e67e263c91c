/*
 * Sends a count to the desktop's launcher as a D-Bus signal, and sends again only when the count
 * has changed.
 */
#include "mainwindow/LauncherEntry.h"

#include <QDBusMessage>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

QString LauncherAppUri(const QString& desktopEntry) {
    return u"application://"_s + desktopEntry + u".desktop"_s;
}

QVariantMap LauncherProperties(int count) {
    return {{u"count"_s, QVariant::fromValue<qint64>(qMax(0, count))},
            {u"count-visible"_s, count > 0}};
}

LauncherEntry::LauncherEntry(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus(std::move(bus)) {}

void LauncherEntry::Publish(int count) {
    const QString desktopEntry = QGuiApplication::desktopFileName();
    // Without an entry name no launcher could tell the count is ours.
    if (count == published || desktopEntry.isEmpty() || !bus.isConnected())
        return;
    QDBusMessage update =
        QDBusMessage::createSignal(u"/com/canonical/unity/launcherentry/console"_s,
                                   u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s);
    update << LauncherAppUri(desktopEntry) << LauncherProperties(count);
    // The count is remembered only once the send succeeds, so after a failed send the next call
    // with the same count tries again. With published starting at -1, a first count of 0 is sent
    // too.
    if (bus.send(update))
        published = count;
}
