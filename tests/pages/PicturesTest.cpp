#include "RecordingServer.h"

#include "mainwindow/Unit4.h"
#include "service/ProgramState.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A JPEG whose top-left quarter is red and the rest blue.
std::string QuarteredJpeg(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, side / 2, side / 2, Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    return buffer.data().toStdString();
}

RecordingServer::Reply Reply(int status, const char* contentType, std::string body) {
    RecordingServer::Reply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = std::move(body);
    return reply;
}

class Pictures : public testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        form = std::make_unique<TForm4>();
        server.SetReply(Reply(200, "image/jpeg", QuarteredJpeg(64)));
    }

    int PictureRequests() const { return static_cast<int>(server.Requests().size()); }

    RecordingServer server;
    std::unique_ptr<TForm4> form;
    QLabel first;
    QLabel second;
};

TEST_F(Pictures, ANameIsDownloadedOnceAndDecodedOnce) {
    form->DownloadJPG(u"op 1.jpg"_s, &first);
    ASSERT_EQ(PictureRequests(), 1);
    EXPECT_EQ(server.Requests().front().method, "GET");
    EXPECT_EQ(server.Requests().front().target, "/img/op%201.jpg");
    ASSERT_FALSE(first.pixmap().isNull());
    EXPECT_EQ(first.pixmap().size(), QSize(64, 64));
    ASSERT_EQ(UrlCashList.size(), 1);
    EXPECT_EQ(UrlCashList.front().jpgName, u"op 1.jpg"_s);
    EXPECT_EQ(UrlCashList.front().jpg.toStdString(), QuarteredJpeg(64));

    form->DownloadJPG(u"op 1.jpg"_s, &second);
    EXPECT_EQ(PictureRequests(), 1);
    EXPECT_EQ(UrlCashList.size(), 1);
    // The same decoded picture, not a second decode of the bytes.
    EXPECT_EQ(second.pixmap().cacheKey(), first.pixmap().cacheKey());

    // Another name is another picture.
    form->DownloadJPG(u"op 2.jpg"_s, &second);
    EXPECT_EQ(PictureRequests(), 2);
    EXPECT_EQ(UrlCashList.size(), 2);
}

TEST_F(Pictures, ANameLongerThanThirtyCharactersIsFoundAgain) {
    const QString name = u"operator-picture-0123456789-abcd.jpg"_s + u"xxxx"_s;
    ASSERT_EQ(name.size(), 40);
    for (int call = 0; call < 3; ++call)
        form->DownloadJPG(name, &first);
    EXPECT_EQ(PictureRequests(), 1);
    ASSERT_EQ(UrlCashList.size(), 1);
    EXPECT_EQ(UrlCashList.front().jpgName, name);
    // A name sharing its first 30 characters is still another picture.
    form->DownloadJPG(name.left(30) + u"other.jpg"_s, &second);
    EXPECT_EQ(PictureRequests(), 2);
}

TEST_F(Pictures, AFailedOrUnreadableDownloadKeepsTheImageAndCachesNothing) {
    struct Case {
        const char* label;
        RecordingServer::Reply reply;
    };
    const std::vector<Case> cases = {
        {"error status", Reply(404, "text/html", "missing")},
        {"not a picture", Reply(200, "image/jpeg", "<html>no picture</html>")},
        {"empty body", Reply(200, "image/jpeg", "")},
        {"cut-off picture", Reply(200, "image/jpeg", QuarteredJpeg(64).substr(0, 10))},
    };
    QPixmap earlier(8, 8);
    earlier.fill(Qt::green);
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        first.setPixmap(earlier);
        server.SetReply(c.reply);
        form->DownloadJPG(u"face.jpg"_s, &first);
        EXPECT_EQ(PictureRequests(), ++requests);
        EXPECT_EQ(first.pixmap().cacheKey(), earlier.cacheKey());
        EXPECT_TRUE(UrlCashList.isEmpty());
    }

    // The next call asks again and, served now, caches the picture.
    server.SetReply(Reply(200, "image/jpeg", QuarteredJpeg(32)));
    form->DownloadJPG(u"face.jpg"_s, &first);
    EXPECT_EQ(PictureRequests(), ++requests);
    EXPECT_EQ(first.pixmap().size(), QSize(32, 32));
    EXPECT_EQ(UrlCashList.size(), 1);
}

TEST_F(Pictures, ALargerPictureIsCroppedFromTheTopLeftNotScaled) {
    form->DownloadJPG(u"big.jpg"_s, form->Image8);
    ASSERT_EQ(form->Image8->size(), QSize(32, 32));
    QImage shown(form->Image8->size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    form->Image8->render(&shown);
    // Only the red top-left quarter of the 64 x 64 picture fits the 32 x 32 box.
    for (const QPoint at : {QPoint(1, 1), QPoint(30, 30), QPoint(1, 30), QPoint(30, 1)}) {
        const QColor colour = shown.pixelColor(at);
        EXPECT_GT(colour.red(), 200) << at.x() << "," << at.y();
        EXPECT_LT(colour.blue(), 60) << at.x() << "," << at.y();
    }
}

} // namespace
