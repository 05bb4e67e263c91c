/*
 * Fetches pictures by name and keeps them decoded. A name is in waiting while its request runs,
 * then moves to the cache or to failed, and DownloadJPG consults the three in the order cache,
 * waiting, failed.
 */
#include "pages/PictureService.h"

#include "service/RequestPool.h"
#include "service/ServiceClient.h"

#include <QImage>
#include <QLabel>

void PictureService::DownloadJPG(const QString& url, QLabel* im) {
    const auto cached = UrlCashList.constFind(url);
    if (cached != UrlCashList.cend()) {
        if (im)
            im->setPixmap(*cached);
        return;
    }
    auto pending = waiting.find(url);
    if (pending != waiting.end()) {
        if (im)
            pending->append(im);
        return;
    }
    const auto failure = failed.constFind(url);
    if (failure != failed.cend()) {
        // With the default wait of 60 seconds, a call after 59 returns here and one after 61
        // starts a new request.
        if (!failure->hasExpired())
            return;
        failed.erase(failure);
    }
    // Entered before Download starts, so that a second call finds the name. An empty list still
    // marks it as in flight.
    waiting.insert(url, im ? QList<QPointer<QLabel>>{im} : QList<QPointer<QLabel>>{});
    Download(url);
}

QPixmap PictureService::Picture(const QString& url) {
    const auto cached = UrlCashList.constFind(url);
    if (cached != UrlCashList.cend())
        return *cached;
    DownloadJPG(url, nullptr);
    return {};
}

// Takes url by value, as the caller's string may be gone when the coroutine resumes.
QCoro::Task<> PictureService::Download(QString url) {
    const QPointer<PictureService> self(this);
    QImage picture;
    try {
        // Decoded on the request thread too: only a JPEG counts as the picture.
        auto download = OnRequestPool(
            NewOperationClient(),
            [url](ServiceClient& client) {
                return QImage::fromData(GetServicePicture(client, url), "JPEG");
            },
            PicturePool());
        picture = co_await download;
    } catch (const ServiceFailure&) {
        // Silent: the images keep what they showed.
    }
    // The service may have been destroyed during the wait, so no member is touched before this
    // test.
    if (!self)
        co_return;
    const QList<QPointer<QLabel>> images = waiting.take(url);
    const bool ok = !picture.isNull();
    if (ok) {
        const QPixmap pixmap = QPixmap::fromImage(picture);
        UrlCashList.insert(url, pixmap);
        for (const QPointer<QLabel>& image : images) {
            if (image)
                image->setPixmap(pixmap);
        }
    } else {
        failed.insert(url, QDeadlineTimer(retryAfterFailure));
    }
    Q_EMIT downloadEnded(url, ok);
}
