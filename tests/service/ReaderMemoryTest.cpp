#include "service/Readers.h"

#include "ProcessStatus.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Buffers of this size or more, as the parsers make them (new[] without exceptions), are counted.
constexpr std::size_t LargeArrayBytes = 256 * 1024;
std::atomic<int> largeArrays{0};

} // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size >= LargeArrayBytes)
        largeArrays.fetch_add(1, std::memory_order_relaxed);
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

// An update reply's "users" of about the given size, with short values: as many members per
// byte as a real reply holds, so the parsers' indexes grow with it.
QString UsersReply(qsizetype bytes, int salt) {
    QByteArray json = "{\"users\":[";
    json.reserve(bytes + 1024);
    for (int id = 0; json.size() < bytes; ++id) {
        if (id > 0)
            json += ',';
        json += "{\"id\":\"" + QByteArray::number(id) +
                "\",\"name\":\"n\",\"phone\":\"\",\"email\":\"\",\"comment\":\"\",\"ip\":\"1.2.3." +
                QByteArray::number(id % 250) +
                "\",\"refferer\":\"\",\"urlsite\":\"a.ru\",\"watch\":\"/\",\"onsitetime\":\"" +
                QByteArray::number(salt) +
                "\",\"pageviews\":1,\"visits\":1,\"dialogscnt\":0,\"opname\":\"\",\"opjpg\":\"\","
                "\"lastmsgtime\":\"\",\"lastvisittime\":\"\"}";
    }
    json += "]}";
    return QString::fromUtf8(json);
}

TEST(ReaderMemory, ALargeReplyLeavesNothingHeldOnceTheRepliesAreSmallAgain) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory on purpose";
#endif
    // The usual size first, so that the parsers hold what small replies need.
    UpdateReplyReader reader;
    TUsersSB users;
    reader.ReadUsers(UsersReply(40 * 1024, 1), users);
    reader.ReadUsers(UsersReply(40 * 1024, 2), users);
    users = {};
#ifdef __GLIBC__
    malloc_trim(0); // what this test itself freed so far does not count
#endif
    const qint64 before = ProcessStatusKib("VmRSS");
    ASSERT_GT(before, 0);

    {
        const QString large = UsersReply(60 * 1024 * 1024, 3);
        ASSERT_LT(large.size(), MaxJsonReplyBytes);
        reader.ReadUsers(large, users);
        EXPECT_GT(users.size(), 200000);
        users = {};
    }
    reader.ReadUsers(UsersReply(40 * 1024, 4), users);
    ASSERT_FALSE(users.isEmpty());
    users = {};
    const qint64 after = ProcessStatusKib("VmRSS");
    EXPECT_LT(after - before, 6 * 1024) << "before " << before << " KiB, after " << after << " KiB";

    // Small replies go on being read with what they need.
    reader.ReadUsers(UsersReply(40 * 1024, 5), users);
    EXPECT_EQ(users.front().onsitetime, QStringLiteral("5"));
}

TEST(ReaderMemory, RepliesThatGrowAFewBytesAtATimeDoNotRemakeTheBuffersEachTime) {
    // As the update reply of a busy account does all day: every reply a little larger than any
    // before it.
    UpdateReplyReader reader;
    TUsersSB users;
    reader.ReadUsers(UsersReply(400 * 1024, 0), users);
    const int before = largeArrays.load();
    constexpr int Replies = 60;
    for (int reply = 1; reply <= Replies; ++reply) {
        reader.ReadUsers(UsersReply(400 * 1024 + reply * 1024, reply), users);
        ASSERT_EQ(users.front().onsitetime, QString::number(reply));
    }
    // The parsers grow a quarter at a time, and the last reply is 15 % larger than the first.
    EXPECT_LE(largeArrays.load() - before, 8)
        << "large buffers made while reading " << Replies << " growing replies";
}

} // namespace
