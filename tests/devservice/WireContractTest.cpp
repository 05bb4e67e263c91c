/*
 * Holds the service's reading of requests to what the console writes. The first test walks the
 * console's own table of endpoints and compares it field by field with the one the service
 * expects; the others give single functions good and bad text and check the values, the refusals
 * and their reasons. The formats are exact, so a change of field order or spelling has to be made
 * on both sides together.
 */
#include "ServiceEndpoints.h"

#include "service/Endpoints.h"

#include <gtest/gtest.h>

using namespace devservice;

namespace {

// The service holds the console to the same fields, order and encodings the console sends.
TEST(WireContract, EveryEndpointExpectsTheFieldsTheConsoleSends) {
    // Relies on the enum running from 0 without gaps and on StartOpToUserDialog being its last
    // value; an endpoint added after that one would not be visited.
    for (int i = 0; i <= int(Endpoint::StartOpToUserDialog); ++i) {
        const EndpointForm& sent = FormOf(Endpoint(i));
        SCOPED_TRACE(sent.path);
        ASSERT_TRUE(IsServiceEndpoint(sent.path));
        // The number of fields is passed because one path can have more than one form: the sign-in
        // path with a single field expects the cookie alone, as checked below.
        const std::vector<ExpectedField> expected = ExpectedFieldsOf(sent.path, sent.fields.size());
        // Fatal, because the loop uses one index for both lists.
        ASSERT_EQ(expected.size(), sent.fields.size());
        for (size_t f = 0; f < expected.size(); ++f) {
            EXPECT_EQ(expected[f].name, sent.fields[f].name);
            // Each side has its own encoding type, so they are compared by whether they say UTF-8.
            EXPECT_EQ(expected[f].encoding == PartEncoding::Utf8,
                      sent.fields[f].encoding == FieldEncoding::Utf8);
        }
    }
    const std::vector<ExpectedField> cookieAlone =
        ExpectedFieldsOf("/sitesusers/loginoperator.php", 1);
    ASSERT_EQ(cookieAlone.size(), 1u);
    EXPECT_EQ(cookieAlone[0].name, "cookies");
    EXPECT_FALSE(IsServiceEndpoint("/sitesusers/other.php"));
}

TEST(WireContract, ReadsUsersMsgTimeExactlyAsTheConsoleWritesIt) {
    std::string error;
    // An empty list is a success that holds no entries, which is different from a refusal, where
    // the optional itself is empty.
    const auto none = ParseUsersMsgTime("[]", error);
    ASSERT_TRUE(none) << error;
    EXPECT_TRUE(none->empty());

    // Ids are sent as quoted text and read as integers. An empty lastmsgtime is accepted and gives
    // an absent time.
    const auto two = ParseUsersMsgTime(R"([{"userid":"17","lastmsgtime":"2020-06-30 07:53:05"},)"
                                       R"({"userid":"42","lastmsgtime":""}])",
                                       error);
    ASSERT_TRUE(two) << error;
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].userId, 17);
    EXPECT_EQ((*two)[0].lastMsgTime, ParseServiceTime("2020-06-30 07:53:05"));
    EXPECT_EQ((*two)[1].userId, 42);
    EXPECT_FALSE((*two)[1].lastMsgTime);

    // The reader takes one spelling and not JSON in general: a space between the brackets, an
    // unquoted id or swapped fields are valid JSON and still refused. Entries are counted from 1,
    // so a comma with nothing after it is reported as entry 2.
    const struct {
        const char* text;
        const char* reason;
    } bad[] = {
        {"", "does not start"},
        {"[", "entry 1 is not"},
        {"[] ", "text after"},
        {"[ ]", "entry 1 is not"},
        {R"([{"userid":17,"lastmsgtime":""}])", "entry 1 is not"},
        {R"([{"lastmsgtime":"","userid":"17"}])", "entry 1 is not"},
        {R"([{"userid":"1x","lastmsgtime":""}])", "userid is not a decimal integer"},
        {R"([{"userid":"99999999999","lastmsgtime":""}])", "userid is not a decimal integer"},
        {R"([{"userid":"1","lastmsgtime":"yesterday"}])", "lastmsgtime is not a service time"},
        {R"([{"userid":"1","lastmsgtime":""},])", "entry 2 is not"},
        {R"([{"userid":"1","lastmsgtime":""}{"userid":"2","lastmsgtime":""}])",
         "followed by neither"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        // Emptied each time, so a reason left by the case before cannot satisfy this one.
        error.clear();
        EXPECT_FALSE(ParseUsersMsgTime(c.text, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(WireContract, IdsAreDecimalIntegersOf32Bits) {
    EXPECT_EQ(ParseDecimalId("0"), 0);
    EXPECT_EQ(ParseDecimalId("17"), 17);
    EXPECT_EQ(ParseDecimalId("-3"), -3);
    EXPECT_EQ(ParseDecimalId("2147483647"), 2147483647);
    // 2147483648 is one more than the largest 32-bit integer and must be refused, not wrapped to a
    // negative id. Of the signs, a leading minus alone is accepted.
    for (const char* bad : {"", "-", "+1", " 1", "1 ", "1.0", "0x1", "2147483648", "1\r\n"})
        EXPECT_FALSE(ParseDecimalId(bad)) << bad;
}

TEST(WireContract, RejectionReasonsStayOneLineOfUtf8) {
    // Each control character becomes one question mark, so \r\n gives two.
    EXPECT_EQ(OneLine("a\r\nb\x7f"), "a??b?");
    // 201 single bytes and 100 letters of two bytes make 401 bytes. A cut at 300 would fall after
    // 99 bytes of letters, in the middle of the fiftieth; 299 keeps 49 whole letters, and the
    // three dots follow.
    std::string longReason(201, 'x');
    for (int i = 0; i < 100; ++i)
        longReason += "ж";
    const std::string cut = OneLine(longReason);
    EXPECT_EQ(cut.size(), 299u + 3u) << "not inside the two bytes of a letter";
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_TRUE(IsValidUtf8(cut));
}

} // namespace
