#include "mainwindow/Unit4.h"

#include "service/ProgramState.h"
#include "service/ServiceClient.h"

#include <QImage>
#include <QLabel>

void TForm4::DownloadJPG(const QString& url, QLabel* im) {
    // The last entry with that name counts.
    for (qsizetype index = UrlCashList.size() - 1; index >= 0; --index) {
        const TUrlCashEntry& entry = UrlCashList.at(index);
        if (entry.jpgName != url)
            continue;
        auto decoded = decodedPictures.find(url);
        if (decoded == decodedPictures.end())
            decoded = decodedPictures.insert(url, QPixmap::fromImage(QImage::fromData(entry.jpg)));
        im->setPixmap(*decoded);
        return;
    }

    QByteArray body;
    try {
        ServiceClient client;
        body = GetServicePicture(client, url);
    } catch (const ServiceFailure&) {
        return;
    }

    // The kind of picture is told by its bytes. A body that is no picture is treated like a
    // failed download: the image keeps what it showed and the next call asks again.
    const QImage picture = QImage::fromData(body);
    if (picture.isNull())
        return;
    const QPixmap pixmap = QPixmap::fromImage(picture);
    im->setPixmap(pixmap);
    UrlCashList.append(TUrlCashEntry{body, url});
    decodedPictures.insert(url, pixmap);
}
