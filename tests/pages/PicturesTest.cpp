#include "ProcessUntil.h"
#include "RecordingServer.h"

#include "pages/PictureService.h"
#include "service/Endpoints.h"
#include "service/RequestPool.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A picture whose top-left quarter is red and the rest blue, in the given format.
std::string QuarteredPicture(int side, const char* format = "JPG") {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, side / 2, side / 2, Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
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
    void SetUp() override { server.SetReply(Reply(200, "image/jpeg", QuarteredPicture(64))); }
    void TearDown() override { SetServiceTimeoutsForTests(std::nullopt); }

    int PictureRequests() const { return static_cast<int>(server.Requests().size()); }

    // Asks for the picture and waits until no download of it is out any more.
    void Download(const QString& name, QLabel* image) {
        pictures.DownloadJPG(name, image);
        ASSERT_TRUE(ProcessUntil([&] { return !pictures.InFlight(name); }));
    }

    RecordingServer server;
    PictureService pictures;
    QLabel first;
    QLabel second;
};

TEST_F(Pictures, ANameIsDownloadedOnceAndDecodedOnce) {
    // Both images ask while the picture is on its way: one request fills both.
    pictures.DownloadJPG(u"op 1.jpg"_s, &first);
    pictures.DownloadJPG(u"op 1.jpg"_s, &second);
    EXPECT_TRUE(first.pixmap().isNull()) << "the window does not wait for the picture";
    ASSERT_TRUE(ProcessUntil([this] { return !pictures.InFlight(u"op 1.jpg"_s); }));
    ASSERT_EQ(PictureRequests(), 1);
    EXPECT_EQ(server.Requests().front().method, "GET");
    EXPECT_EQ(server.Requests().front().target, "/img/op%201.jpg");
    ASSERT_FALSE(first.pixmap().isNull());
    EXPECT_EQ(first.pixmap().size(), QSize(64, 64));
    EXPECT_EQ(second.pixmap().cacheKey(), first.pixmap().cacheKey());

    // From the cache: no request, and the same decoded picture, not a second decode.
    QLabel third;
    pictures.DownloadJPG(u"op 1.jpg"_s, &third);
    EXPECT_EQ(PictureRequests(), 1);
    EXPECT_EQ(third.pixmap().cacheKey(), first.pixmap().cacheKey());

    // Another name is another picture.
    Download(u"op 2.jpg"_s, &second);
    EXPECT_EQ(PictureRequests(), 2);
}

TEST_F(Pictures, ANameLongerThanThirtyCharactersIsFoundAgain) {
    const QString name = u"operator-picture-0123456789-abcd.jpg"_s + u"xxxx"_s;
    ASSERT_EQ(name.size(), 40);
    for (int call = 0; call < 3; ++call)
        Download(name, &first);
    EXPECT_EQ(PictureRequests(), 1);
    EXPECT_TRUE(pictures.Cached(name));
    // A name sharing its first 30 characters is still another picture.
    Download(name.left(30) + u"other.jpg"_s, &second);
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
        {"cut-off picture", Reply(200, "image/jpeg", QuarteredPicture(64).substr(0, 10))},
        {"a PNG, not a JPEG", Reply(200, "image/jpeg", QuarteredPicture(16, "PNG"))},
    };
    QPixmap earlier(8, 8);
    earlier.fill(Qt::green);
    pictures.SetRetryAfterFailure(0ms);
    int requests = 0;
    QSignalSpy ended(&pictures, &PictureService::downloadEnded);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        first.setPixmap(earlier);
        server.SetReply(c.reply);
        Download(u"face.jpg"_s, &first);
        EXPECT_EQ(PictureRequests(), ++requests);
        EXPECT_EQ(first.pixmap().cacheKey(), earlier.cacheKey());
        EXPECT_FALSE(pictures.Cached(u"face.jpg"_s));
        ASSERT_FALSE(ended.isEmpty());
        EXPECT_FALSE(ended.takeLast().at(1).toBool());
    }

    // The next call asks again and, served now, caches the picture.
    server.SetReply(Reply(200, "image/jpeg", QuarteredPicture(32)));
    Download(u"face.jpg"_s, &first);
    EXPECT_EQ(PictureRequests(), ++requests);
    EXPECT_EQ(first.pixmap().size(), QSize(32, 32));
    EXPECT_TRUE(pictures.Cached(u"face.jpg"_s));
}

TEST_F(Pictures, AFailedPictureIsAskedForAgainOnlyAfterAWhile) {
    server.SetReply(Reply(200, "image/jpeg", "<html>no picture</html>"));
    Download(u"face.jpg"_s, &first);
    ASSERT_EQ(PictureRequests(), 1);
    // Every rebuild of a page asks again; none of them reaches the service within the minute.
    for (int rebuild = 0; rebuild < 5; ++rebuild) {
        EXPECT_TRUE(pictures.Picture(u"face.jpg"_s).isNull());
        pictures.DownloadJPG(u"face.jpg"_s, &second);
        EXPECT_FALSE(pictures.InFlight(u"face.jpg"_s));
    }
    EXPECT_EQ(PictureRequests(), 1);
    // Another name is not held back by it.
    Download(u"other.jpg"_s, &second);
    EXPECT_EQ(PictureRequests(), 2);

    // Once the wait has passed, the next call asks again.
    pictures.SetRetryAfterFailure(20ms);
    Download(u"late.jpg"_s, &first);
    ASSERT_EQ(PictureRequests(), 3);
    server.SetReply(Reply(200, "image/jpeg", QuarteredPicture(16)));
    ASSERT_TRUE(ProcessUntil([this] {
        pictures.Picture(u"late.jpg"_s);
        return pictures.Cached(u"late.jpg"_s);
    }));
    EXPECT_EQ(PictureRequests(), 4);
}

TEST_F(Pictures, StalledPicturesHoldUpNeitherTicksNorActions) {
    // Long enough that no picture gives up while the test runs.
    SetServiceTimeoutsForTests(ServiceTimeouts{10000ms, 600s, 600000ms});
    RecordingServer::Reply stalled = Reply(200, "image/jpeg", QuarteredPicture(8));
    stalled.stall = 600s;
    server.SetReply(stalled);
    server.SetReplyFor("/sitesusers/updateop.php", Reply(200, "application/json", "{}"));
    server.SetReplyFor("/sitesusers/optousermsg.php", Reply(200, "application/json", "{}"));
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        names.append(u"op%1.jpg"_s.arg(i));
        pictures.DownloadJPG(names.back(), nullptr);
    }
    ASSERT_TRUE(ProcessUntil([this] { return PictureRequests() >= 2; }));

    // Ticks and a send, each a step on the request pool as the window runs them.
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_EQ(
            QCoro::waitFor(OnRequestPool(
                NewOperationClient(),
                [](ServiceClient& client) { return PostUpdate(client, u"ck"_s, u"[]"_s).Text(); })),
            u"{}"_s);
    }
    QCoro::waitFor(OnRequestPool(NewOperationClient(), [](ServiceClient& client) {
        PostMessageToVisitor(client, u"ck"_s, 5, u"Здравствуйте"_s);
    }));

    for (const QString& name : names)
        EXPECT_TRUE(pictures.InFlight(name)) << "still stalled: " << name.toStdString();
    int pictureRequests = 0;
    for (const RecordingServer::Request& request : server.Requests())
        pictureRequests += request.path.rfind("/img/", 0) == 0 ? 1 : 0;
    EXPECT_EQ(pictureRequests, 2) << "the pictures' lane takes two at a time";

    // Every download comes back before the test ends, so none is left suspended.
    server.EndStalls();
    for (const QString& name : names)
        ASSERT_TRUE(ProcessUntil([&] { return !pictures.InFlight(name); })) << name.toStdString();
}

TEST_F(Pictures, AnImageGoneBeforeItsPictureCameIsLeftAlone) {
    auto* gone = new QLabel;
    pictures.DownloadJPG(u"late.jpg"_s, gone);
    delete gone;
    ASSERT_TRUE(ProcessUntil([this] { return !pictures.InFlight(u"late.jpg"_s); }));
    EXPECT_TRUE(pictures.Cached(u"late.jpg"_s));
}

} // namespace
