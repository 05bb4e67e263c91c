#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

class QLabel;

// The service's pictures (operators' photos) by name. A picture is asked for once: every image
// that wants it while it is on its way is filled when it arrives, and from then on it comes
// from the cache, decoded.
class PictureService : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Puts the named picture into the image: at once from the cache, or once downloaded. A
    // failed download leaves the image as it was and caches nothing, so the next call asks
    // again.
    void DownloadJPG(const QString& url, QLabel* im);

    // For views that paint pictures themselves: the cached picture, or a null one while it is
    // asked for (downloadEnded tells when to paint again). Like DownloadJPG, a name that failed
    // is asked for again at the next call.
    QPixmap Picture(const QString& url);

    bool Cached(const QString& url) const { return UrlCashList.contains(url); }
    bool InFlight(const QString& url) const { return waiting.contains(url); }

Q_SIGNALS:
    // A download ended, with the picture or without.
    void downloadEnded(const QString& url, bool ok);

private:
    QCoro::Task<> Download(QString url);

    // Keyed by the whole name: a name cut short would never be found again.
    QHash<QString, QPixmap> UrlCashList;
    QHash<QString, QList<QPointer<QLabel>>> waiting;
};
