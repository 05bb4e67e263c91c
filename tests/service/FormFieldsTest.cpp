/*
 * Compares encoded form fields with the exact bytes expected on the wire. A name and value become
 * a field through PlainField or Utf8Field, EncodedFieldValue turns the value into its body, and
 * BuildMultipartBody joins such bodies with headers and boundaries. The text of UsersMsgTimeText
 * is checked alone and then as a plain field, where its length forces a line break.
 */
#include "service/Endpoints.h"
#include "service/FormFields.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The label also becomes the test's name, so two labels must still differ after every character
// but letters and digits is replaced by an underscore.
struct PlainCase {
    const char* label;
    QString value;
    QByteArray wire;
};

class PlainFieldEncoding : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainFieldEncoding, EncodesAsQuotedPrintableLatin1) {
    EXPECT_EQ(EncodedFieldValue(PlainField(u"f"_s, GetParam().value)), GetParam().wire);
}

// The longest run of plain characters sent before a soft break; the "=" of the break comes on top,
// as the 71st character.
const QByteArray seventy(70, 'a');

// A value that is not empty ends in CR LF even if its text does not, while an empty one yields no
// bytes at all. The length is counted after escaping and a triple is never split: 68 letters and
// "=3D" make 71 characters, and the break follows them. What comes after a break counts as the
// start of a line, so a dot there is escaped. A character beyond the BMP takes two UTF-16 units
// but becomes one question mark.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainFieldEncoding,
    testing::Values(
        PlainCase{"empty value has an empty body", u""_s, ""},
        PlainCase{"printable text unchanged", u"user@example.com"_s, "user@example.com\r\n"},
        PlainCase{"equals sign", u"a=b=="_s, "a=3Db=3D=3D\r\n"},
        PlainCase{"latin letter e acute", u"caf\u00e9"_s, "caf=E9\r\n"},
        PlainCase{"cyrillic becomes question marks", u"\u041f\u0440\u0438x"_s, "???x\r\n"},
        PlainCase{"one question mark per character beyond the BMP", u"a\U0001F600b"_s, "a?b\r\n"},
        PlainCase{"inner space and tab kept", u"a b\tc"_s, "a b\tc\r\n"},
        PlainCase{"trailing space escaped", u"ab "_s, "ab=20\r\n"},
        PlainCase{"trailing tab escaped", u"ab\t"_s, "ab=09\r\n"},
        PlainCase{"leading dot escaped", u".hidden.dot"_s, "=2Ehidden.dot\r\n"},
        PlainCase{"lines end in CR LF, CR before LF dropped", u"one\r\ntwo\nthree"_s,
                  "one\r\ntwo\r\nthree\r\n"},
        PlainCase{"space before a line feed is a line end", u"a \nb"_s, "a=20\r\nb\r\n"},
        PlainCase{"lone CR escaped", u"a\rb"_s, "a=0Db\r\n"},
        PlainCase{"control and DEL escaped", u"\u0001\u007f"_s, "=01=7F\r\n"},
        PlainCase{"empty inner line kept", u"a\n\nb"_s, "a\r\n\r\nb\r\n"},
        PlainCase{"69 characters: no soft break", QString(69, u'a'), QByteArray(69, 'a') + "\r\n"},
        PlainCase{"70 characters: soft break after the 70th", QString(71, u'a'),
                  seventy + "=\r\na\r\n"},
        PlainCase{"triple crossing 70 breaks after it", QString(68, u'a') + u"=b"_s,
                  QByteArray(68, 'a') + "=3D=\r\nb\r\n"},
        PlainCase{"dot after a soft break is a leading dot", QString(70, u'a') + u".b"_s,
                  seventy + "=\r\n=2Eb\r\n"}),
    [](const auto& info) {
        // GoogleTest does not accept spaces or punctuation in names: "lone CR escaped" becomes
        // "lone_CR_escaped". The cast is needed because std::isalnum is undefined for negative
        // values of char.
        std::string name;
        for (char c : std::string(info.param.label))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Utf8FieldEncoding, SendsUtf8BytesUnchanged) {
    // Each of the four Cyrillic letters takes two bytes, and they are sent raw instead of as
    // question marks.
    EXPECT_EQ(EncodedFieldValue(Utf8Field(u"name"_s, u"\u0418\u0432\u0430\u043d"_s)),
              QByteArray("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\r\n"));
    // Neither the equals sign nor the dot is escaped here; only the closing CR LF is added.
    EXPECT_EQ(EncodedFieldValue(Utf8Field(u"c"_s, u"l1\r\nl2\r\n=."_s)),
              QByteArray("l1\r\nl2\r\n=.\r\n"));
    EXPECT_EQ(EncodedFieldValue(Utf8Field(u"phone"_s, QString())), QByteArray());
}

TEST(MultipartBody, PartsInOrderWithTheirHeadersAndClosingBoundary) {
    // Passing a boundary makes the result predictable; without one a new boundary is made for each
    // body.
    const MultipartBody body =
        BuildMultipartBody({PlainField(u"cookies"_s, u"c0"_s),
                            Utf8Field(u"status"_s, u"\u0412 \u0441\u0435\u0442\u0438"_s),
                            PlainField(u"empty"_s, QString())},
                           "BOUND");
    EXPECT_EQ(body.ContentType(), QByteArray("multipart/form-data; boundary=BOUND"));
    // The CR LF that ends a value is also the one before the next boundary line, so no blank line
    // comes between them. The empty value brings none, and the closing boundary follows directly
    // after the blank line that ends its headers.
    EXPECT_EQ(body.bytes, QByteArray("--BOUND\r\n"
                                     "Content-Disposition: form-data; name=\"cookies\"\r\n"
                                     "Content-Type: text/plain\r\n"
                                     "Content-Transfer-Encoding: quoted-printable\r\n"
                                     "\r\n"
                                     "c0\r\n"
                                     "--BOUND\r\n"
                                     "Content-Disposition: form-data; name=\"status\"\r\n"
                                     "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                                     "Content-Transfer-Encoding: 8bit\r\n"
                                     "\r\n"
                                     "\xD0\x92 \xD1\x81\xD0\xB5\xD1\x82\xD0\xB8\r\n"
                                     "--BOUND\r\n"
                                     "Content-Disposition: form-data; name=\"empty\"\r\n"
                                     "Content-Type: text/plain\r\n"
                                     "Content-Transfer-Encoding: quoted-printable\r\n"
                                     "\r\n"
                                     "--BOUND--\r\n"));
}

TEST(MultipartBody, BoundaryIsFreshForEveryRequest) {
    const QByteArray first = NewBoundary();
    const QByteArray second = NewBoundary();
    EXPECT_NE(first, second);
    EXPECT_GE(first.size(), 30);
    // Two bodies with equal contents still get different boundaries.
    EXPECT_NE(BuildMultipartBody({}).boundary, BuildMultipartBody({}).boundary);
}

TEST(UsersMsgTime, ListsEachDialogOnceInOrder) {
    EXPECT_EQ(UsersMsgTimeText({}), u"[]"_s);
    // The id is written as a JSON string and not as a number.
    EXPECT_EQ(UsersMsgTimeText({{17, u"2020-06-30 07:53:05"_s}}),
              u"[{\"userid\":\"17\",\"lastmsgtime\":\"2020-06-30 07:53:05\"}]"_s);
    EXPECT_EQ(
        UsersMsgTimeText({{17, u"T1"_s}, {42, u"T2"_s}}),
        u"[{\"userid\":\"17\",\"lastmsgtime\":\"T1\"},{\"userid\":\"42\",\"lastmsgtime\":\"T2\"}]"_s);
    // A negative id keeps its sign, and a null time becomes an empty string rather than a JSON
    // null.
    EXPECT_EQ(UsersMsgTimeText({{-5, QString()}}), u"[{\"userid\":\"-5\",\"lastmsgtime\":\"\"}]"_s);
}

TEST(UsersMsgTime, LongTextGetsSoftBreaksOnTheWire) {
    const QString text =
        UsersMsgTimeText({{17, u"2020-06-30 07:53:05"_s}, {42, u"2020-06-30 07:53:06"_s}});
    const QByteArray wire = EncodedFieldValue(PlainField(u"usersmsgtime"_s, text));
    // Guards the next check, which needs text long enough to be broken. This text has 105
    // characters and none of them needs escaping, so the first break stands at offset 70 in the
    // wire form as well.
    ASSERT_GE(text.size(), 70);
    EXPECT_EQ(wire.indexOf("=\r\n"), 70);
    EXPECT_TRUE(wire.startsWith("[{\"userid\":\"17\""));
}

} // namespace
