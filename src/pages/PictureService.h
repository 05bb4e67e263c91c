#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <chrono>

class QLabel;

// The service's pictures (operators' photos) by name. A picture is asked for once: every image
// that wants it while it is on its way is filled when it arrives, and from then on it comes
// from the cache, decoded. Pictures travel in a lane of their own (PicturePool), so one that
// stalls never holds up a tick or an action.
class PictureService : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Puts the named picture into the image: at once from the cache, or once downloaded. A
    // failed download (or one that is no JPEG) leaves the image as it was and caches nothing;
    // the name is asked for again only once retryAfterFailure has passed, not at every rebuild
    // of a page.
    void DownloadJPG(const QString& url, QLabel* im);

    // For views that paint pictures themselves: the cached picture, or a null one while it is
    // asked for or failed (downloadEnded tells when to paint again).
    QPixmap Picture(const QString& url);

    static constexpr std::chrono::milliseconds DefaultRetryAfterFailure{60000};
    void SetRetryAfterFailure(std::chrono::milliseconds wait) { retryAfterFailure = wait; }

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
    // Names whose download failed, until they may be asked for again.
    QHash<QString, QDeadlineTimer> failed;
    std::chrono::milliseconds retryAfterFailure = DefaultRetryAfterFailure;
};
