/*
 * Tests DecodeForm, which turns a multipart/form-data body back into fields and accepts only a
 * strict form of that format. Bodies with a mistake in them are written by hand, mostly from
 * PlainPart or Utf8Part followed by Close, and must be refused with a fitting reason. Bodies from
 * BuildMultipartBody must be read back, apart from the changes the encoder makes to line ends and
 * characters. The last test hands decoded fields to CheckFields.
 */
#include "FormDecoder.h"
#include "PlainValues.h"

#include "service/FormFields.h"

#include <gtest/gtest.h>

#include <random>

using namespace devservice;
using namespace Qt::StringLiterals;

namespace {

const std::string Type = "multipart/form-data; boundary=b0";

// The content goes in untouched, so the caller does the escaping and also writes the CR LF that
// belongs to the next boundary. PlainPart("cookies", "abc\r\n") + Close ends in abc, CR LF,
// --b0--, CR LF.
std::string PlainPart(const std::string& name, const std::string& encoded) {
    return "--b0\r\nContent-Disposition: form-data; name=\"" + name +
           "\"\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           encoded;
}

// The quotes around utf-8 matter: the decoder refuses the same header line without them. The bytes
// follow as they are, which lets a test put in malformed UTF-8.
std::string Utf8Part(const std::string& name, const std::string& bytes) {
    return "--b0\r\nContent-Disposition: form-data; name=\"" + name +
           "\"\r\nContent-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: "
           "8bit\r\n\r\n" +
           bytes;
}

const std::string Close = "--b0--\r\n";

// ASSERT macros can't be used in a function that returns a value. A failed read therefore gives a
// text that differs from the expected values, and fields[0] is touched only when exactly one field
// is there.
std::string DecodedPlainValue(const QString& value) {
    const MultipartBody body = BuildMultipartBody({PlainField(u"v"_s, value)});
    const DecodedForm form = DecodeForm(body.ContentType().toStdString(), body.bytes.toStdString());
    EXPECT_TRUE(form.ok()) << form.error;
    return form.ok() && form.fields.size() == 1 ? form.fields[0].value : "(not read)";
}

TEST(FormDecoder, RejectsEveryBreakOfTheContract) {
    const std::string body = PlainPart("cookies", "abc\r\n") + Close;
    // Some rows tell neighbouring checks apart. A line of 80 characters breaks the limit of 76;
    // one of 72 keeps it but still differs from the encoder's form, which breaks lines at 70. The
    // UTF-8 rows hold a lead byte C3 with no continuation byte after it, the surrogate U+D800 as
    // ED A0 80, and a slash stretched to two bytes as C0 AF. The huge rows carry 4 << 20 = 4194304
    // bytes of filler with no boundary after it.
    const struct {
        const char* label;
        std::string contentType;
        std::string body;
        const char* reason; // part of the error
    } cases[] = {
        {"wrong content type", "multipart/mixed; boundary=b0", body, "content type"},
        {"form data without a boundary", "multipart/form-data", body, "content type"},
        {"empty boundary", "multipart/form-data; boundary=", body, "bad boundary"},
        {"boundary in quotes", "multipart/form-data; boundary=\"b0\"", body, "bad boundary"},
        {"body of another boundary", "multipart/form-data; boundary=b1", body,
         "does not start with the boundary"},
        {"header lines in another order", Type,
         "--b0\r\nContent-Type: text/plain\r\nContent-Disposition: form-data; "
         "name=\"cookies\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nabc\r\n" +
             Close,
         "part headers"},
        {"a fourth header line", Type,
         "--b0\r\nContent-Disposition: form-data; name=\"cookies\"\r\nContent-Type: "
         "text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\nX-More: 1\r\n\r\nabc\r\n" +
             Close,
         "more than three header lines"},
        {"file part", Type,
         "--b0\r\nContent-Disposition: form-data; name=\"cookies\"; filename=\"a\"\r\n"
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nabc\r\n" +
             Close,
         "bad field name"},
        {"field name with a space", Type, PlainPart("user id", "1\r\n") + Close, "bad field name"},
        {"field name beyond ASCII", Type, PlainPart("\xC3\xA9", "1\r\n") + Close, "bad field name"},
        {"unknown transfer encoding", Type,
         "--b0\r\nContent-Disposition: form-data; name=\"cookies\"\r\nContent-Type: "
         "text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nYWJj\r\n" +
             Close,
         "unknown content type or transfer encoding"},
        {"charset without quotes", Type,
         "--b0\r\nContent-Disposition: form-data; name=\"msg\"\r\nContent-Type: text/plain; "
         "charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nabc\r\n" +
             Close,
         "unknown content type or transfer encoding"},
        {"lower-case hex", Type, PlainPart("password", "p=3dss\r\n") + Close,
         "bad quoted-printable escape"},
        {"escape that is no hex", Type, PlainPart("password", "p=G1\r\n") + Close,
         "bad quoted-printable escape"},
        {"escape cut short", Type, PlainPart("password", "p=3\r\n") + Close,
         "bad quoted-printable escape"},
        {"soft break at the end", Type, PlainPart("password", "abc=\r\n") + Close,
         "ends in a soft break"},
        {"literal byte above 126", Type, PlainPart("login", "caf\xE9\r\n") + Close, "must escape"},
        {"space at the end of a line", Type, PlainPart("login", "a \r\nb\r\n") + Close,
         "must escape"},
        {"bare line feed", Type, PlainPart("login", "a\nb\r\n") + Close, "must escape"},
        {"escaped line feed", Type, PlainPart("msg", "a=0Ab\r\n") + Close, "escapes a line feed"},
        {"escaped CR LF at a line's end", Type, PlainPart("msg", "a=0D=0A\r\n") + Close,
         "escapes a line feed"},
        {"empty 8bit value written as an empty line", Type, Utf8Part("msg", "\r\n") + Close,
         "empty value written as an empty line"},
        {"line over 76 characters", Type,
         PlainPart("usersmsgtime", std::string(80, 'x') + "\r\n") + Close, "longer than 76"},
        {"escape of a printable byte", Type, PlainPart("login", "=41nna\r\n") + Close,
         "differ from the contract's"},
        {"escaped space inside a line", Type, PlainPart("login", "a=20b\r\n") + Close,
         "differ from the contract's"},
        {"literal dot starting a line", Type, PlainPart("login", ".x\r\n") + Close,
         "differ from the contract's"},
        {"soft break before 70 characters", Type, PlainPart("login", "ab=\r\ncd\r\n") + Close,
         "differ from the contract's"},
        {"no soft break at 70 characters", Type,
         PlainPart("usersmsgtime", std::string(72, 'x') + "\r\n") + Close,
         "differ from the contract's"},
        {"invalid UTF-8 in an 8bit part", Type, Utf8Part("msg", "\xC3\x28\r\n") + Close,
         "not UTF-8"},
        {"UTF-16 surrogate in an 8bit part", Type, Utf8Part("msg", "\xED\xA0\x80\r\n") + Close,
         "not UTF-8"},
        {"overlong UTF-8", Type, Utf8Part("msg", "\xC0\xAF\r\n") + Close, "not UTF-8"},
        {"missing closing boundary", Type, PlainPart("cookies", "abc\r\n"),
         "not ended by the boundary"},
        {"closing boundary without CR LF", Type, PlainPart("cookies", "abc\r\n") + "--b0--",
         "closing"},
        {"bytes after the closing boundary", Type, body + "trailing", "closing"},
        {"headers never ended", Type,
         "--b0\r\nContent-Disposition: form-data; name=\"cookies\"\r\n", "not ended by an empty"},
        {"huge body without a boundary", Type, "--b0\r\n" + std::string(4 << 20, 'x'),
         "not ended by an empty"},
        {"huge part never closed", Type, PlainPart("cookies", std::string(4 << 20, 'y')),
         "not ended by the boundary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const DecodedForm form = DecodeForm(c.contentType, c.body);
        EXPECT_FALSE(form.ok());
        // Looks for the row's own reason, since a refusal alone could come from another check and
        // hide that the one meant never ran.
        EXPECT_NE(form.error.find(c.reason), std::string::npos) << form.error;
        EXPECT_EQ(form.error.find('\n'), std::string::npos);
    }
}

TEST(FormDecoder, ReadsWhatTheConsoleEncodes) {
    // These are 105 characters, too many for one plain line, so the decoder has to join them again
    // at a soft break.
    const QString longTimes =
        u"[{\"userid\":\"17\",\"lastmsgtime\":\"2020-06-30 07:53:05\"},{\"userid\":\"42\","
        u"\"lastmsgtime\":\"2020-06-30 07:53:06\"}]"_s;
    // A plain field keeps é but turns Ж into a question mark, and a lone line feed comes back as
    // CR LF; an 8bit field keeps Ж and its last CR LF. The 70 x's just fill a line, where a soft
    // break with nothing after it would be refused. The last literal is split before "bom" because
    // b is a hex digit and would be read as part of the escape \xBF.
    const struct {
        QString value;
        FieldEncoding encoding;
        std::string expected;
    } cases[] = {
        {QString(), FieldEncoding::Plain, ""},
        {QString(), FieldEncoding::Utf8, ""},
        {u"p=ss é Ж."_s, FieldEncoding::Plain, "p=ss é ?."},
        {u".dot"_s, FieldEncoding::Plain, ".dot"},
        {u"tail \nnext\t"_s, FieldEncoding::Plain, "tail \r\nnext\t"},
        {u"two\r\nlines\n\n"_s, FieldEncoding::Plain, "two\r\nlines\r\n\r\n"},
        {QString(70, u'x'), FieldEncoding::Plain, std::string(70, 'x')},
        {longTimes, FieldEncoding::Plain, longTimes.toStdString()},
        {u"Иван\r\nстрока\r\n"_s, FieldEncoding::Utf8, "Иван\r\nстрока\r\n"},
        {u"Привет<br>мир"_s, FieldEncoding::Utf8, "Привет<br>мир"},
        {u"\uFEFFbom"_s, FieldEncoding::Utf8,
         "\xEF\xBB\xBF"
         "bom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // The second field shows that the first one ended where it should: a boundary missed or
        // found too early would change the count or the value 1.
        const MultipartBody body =
            BuildMultipartBody({{u"a"_s, c.value, c.encoding}, {u"b"_s, u"1"_s, c.encoding}});
        const DecodedForm form =
            DecodeForm(body.ContentType().toStdString(), body.bytes.toStdString());
        ASSERT_TRUE(form.ok()) << form.error;
        ASSERT_EQ(form.fields.size(), 2u);
        EXPECT_EQ(form.fields[0].value, c.expected);
        EXPECT_EQ(form.fields[1].value, "1");
        EXPECT_EQ(form.fields[0].encoding, c.encoding == FieldEncoding::Plain
                                               ? PartEncoding::QuotedPrintable
                                               : PartEncoding::Utf8);
    }
}

// What the console writes for a plain value around its line ends, and what comes back.
TEST(FormDecoder, ReadsLineEndsOfPlainValuesAsTheConsoleWritesThem) {
    // The last CR LF is the boundary's alone only when the line before it has text. So a, CR LF is
    // read as "a", but a, CR LF, CR LF ends in an empty line and is read with both breaks. A
    // carriage return without a line feed after it is written as =0D, which keeps it apart from a
    // line end.
    const struct {
        QString value;
        QByteArray wire; // the part's content, the boundary's CR LF included
        std::string read;
    } cases[] = {
        {u""_s, "", ""},
        {u"\n"_s, "\r\n", "\r\n"},
        {u"\r\n"_s, "\r\n", "\r\n"},
        {u"a"_s, "a\r\n", "a"},
        {u"a\n\n"_s, "a\r\n\r\n", "a\r\n\r\n"},
        {u"\n\n"_s, "\r\n\r\n", "\r\n\r\n"},
        {u"a\nb"_s, "a\r\nb\r\n", "a\r\nb"},
        {u"a\r"_s, "a=0D\r\n", "a\r"},
        {u"a\r\r\n\n"_s, "a=0D\r\n\r\n", "a\r\r\n\r\n"},
        // Written exactly like "a": the encoder drops a line break after a non-empty last line,
        // so no decoder can give it back.
        {u"a\n"_s, "a\r\n", "a"},
        {u"a\nb\r\n"_s, "a\r\nb\r\n", "a\r\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // The bytes are checked besides the round trip, because an encoder and a decoder wrong in
        // matching ways would still agree with each other.
        EXPECT_EQ(EncodedFieldValue(PlainField(u"v"_s, c.value)), c.wire);
        EXPECT_EQ(DecodedPlainValue(c.value), c.read);
    }
}

// Any text the console may put in a plain field, soft breaks, escapes and dots included, is
// read back as the console meant it, and what is read back is a value the console writes the
// same way and that comes back unchanged.
TEST(FormDecoder, AgreesWithTheConsoleEncoderOnRandomPlainValues) {
    // The seed is fixed and the standard lays down the numbers this generator gives, so a failing
    // round comes up again on the next run.
    std::mt19937 random(20240301);
    const std::u16string alphabet = u"abcXYZ019 .\t=\n\r-_~\"\\é\u00FF\u0416\u0001";
    for (int round = 0; round < 500; ++round) {
        QString value;
        const int length = int(random() % 200);
        for (int i = 0; i < length; ++i)
            value += QChar(alphabet[random() % alphabet.size()]);
        SCOPED_TRACE(value.toStdString());
        const MultipartBody body = BuildMultipartBody({PlainField(u"v"_s, value)});
        const DecodedForm form =
            DecodeForm(body.ContentType().toStdString(), body.bytes.toStdString());
        ASSERT_TRUE(form.ok()) << form.error;
        ASSERT_EQ(form.fields.size(), 1u);
        const std::string& read = form.fields[0].value;
        // Compared with ReadPlainValue and not with value itself, because some values do not
        // survive: "a\n" is read as "a".
        EXPECT_EQ(read, ReadPlainValue(value));
        const QString again = QString::fromStdString(read);
        // For "a\nb", read is "a\r\nb"; both are written as a, CR LF, b, CR LF, and a second
        // reading gives "a\r\nb" again.
        EXPECT_EQ(EncodedFieldValue(PlainField(u"v"_s, again)),
                  EncodedFieldValue(PlainField(u"v"_s, value)));
        EXPECT_EQ(DecodedPlainValue(again), read);
    }
}

TEST(FormDecoder, ChecksNamesOrderAndEncodingsOfTheFields) {
    const std::string body = PlainPart("cookies", "x\r\n") + Utf8Part("status", "y\r\n") + Close;
    const DecodedForm form = DecodeForm(Type, body);
    ASSERT_TRUE(form.ok()) << form.error;
    constexpr auto P = PartEncoding::QuotedPrintable;
    constexpr auto U = PartEncoding::Utf8;
    // An empty string stands for a match. Fields are compared by position, counted from 1 in the
    // error, and the first difference is the one told: in the second row both places are wrong,
    // but only field 1 is reported, and for its name although its encoding differs too.
    const struct {
        std::vector<ExpectedField> expected;
        std::string error;
    } cases[] = {
        {{{"cookies", P}, {"status", U}}, ""},
        {{{"status", U}, {"cookies", P}}, "field 1 is \"cookies\", expected \"status\""},
        {{{"cookies", P}, {"status", P}}, "field \"status\" has the wrong encoding"},
        {{{"cookies", P}}, "unexpected field \"status\""},
        {{{"cookies", P}, {"status", U}, {"userid", P}}, "field \"userid\" missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckFields(form, c.expected), c.error);
}

} // namespace
