// Writes the fuzz targets' first inputs: the reply documents of the tests, service times, and
// forms of the console's kind, both as the round-trip target reads them and as the console's
// encoder writes them.
#include "service/FormFields.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdio>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace {

bool Write(const QString& folder, int index, const QByteArray& bytes) {
    QFile file(folder + u"/seed-"_s + QString::number(index));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One field in the round-trip target's input: flags, name, value as UTF-8.
QByteArray RoundTripInput(const FormField& field) {
    const QByteArray name = field.name.toLatin1().left(16);
    const QByteArray value = field.value.toUtf8().left(1023);
    QByteArray bytes;
    bytes += char((field.encoding == FieldEncoding::Utf8 ? 1 : 0) | 1 << 1);
    bytes += char(name.size() - 1);
    bytes += name;
    bytes += char(value.size() & 0xFF);
    bytes += char(value.size() >> 8);
    bytes += value;
    return bytes;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FIXTURES_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    const QDir fixtures(QString::fromLocal8Bit(argv[1]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    // Targets without seeds of their own start from an empty folder.
    for (const char* target :
         {"readers", "local_time", "form_round_trip", "form_decoder", "message_round_trip",
          "page_reports", "reply_charsets", "stored_cookie"})
        if (!QDir().mkpath(out + u'/' + QLatin1StringView(target)))
            return 1;

    int index = 0;
    int charsetIndex = 0;
    for (const QString& name : fixtures.entryList({u"*.json"_s}, QDir::Files)) {
        QFile file(fixtures.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray json = file.readAll();
        if (!Write(out + u"/readers"_s, index++, json))
            return 1;
        // The charset target's input: the charset's place in its list, the content type's form,
        // the kind of body, the body. Here the reply as UTF-8 bytes, and the reply's text written
        // in UTF-16 and in windows-1251.
        for (const char* head : {"\x00\x01\x00", "\x03\x11\x01", "\x0B\x01\x01"}) {
            if (!Write(out + u"/reply_charsets"_s, charsetIndex++, QByteArray(head, 3) + json))
                return 1;
        }
    }
    if (index == 0) {
        std::fprintf(stderr, "no reply documents in %s\n", argv[1]);
        return 1;
    }

    // One byte choosing the zone, then the time.
    index = 0;
    for (const auto& [zone, time] :
         std::initializer_list<std::pair<int, const char*>>{{0, "2024-03-01 10:00:00"},
                                                            {1, "2020-06-30 07:53:05"},
                                                            {2, "2024-02-29 00:30:00"},
                                                            {3, "2020-03-29 01:00:00"},
                                                            {3, "2020-10-25 00:59:59"},
                                                            {4, "1999-12-31 23:59:59"},
                                                            {5, "0001-01-01 12:00:00"},
                                                            {6, "9999-12-31 22:00:00"},
                                                            {0, "2024-13-01 00:00:00"}}) {
        QByteArray bytes;
        bytes += char(zone);
        bytes += time;
        if (!Write(out + u"/local_time"_s, index++, bytes))
            return 1;
    }

    const QString times =
        u"[{\"userid\":\"17\",\"lastmsgtime\":\"2020-06-30 07:53:05\"},{\"userid\":\"42\","
        u"\"lastmsgtime\":\"\"}]"_s;
    const QList<QList<FormField>> forms{
        {PlainField(u"cookies"_s, u"0"_s), PlainField(u"login"_s, u"anna@ulmora.example"_s),
         PlainField(u"password"_s, u"p=ss é."_s)},
        {PlainField(u"cookies"_s, QString(64, u'a')), PlainField(u"usersmsgtime"_s, times)},
        {PlainField(u"cookies"_s, u"c"_s), PlainField(u"userid"_s, u"17"_s),
         Utf8Field(u"msg"_s, u"Здравствуйте!\r\nЧем помочь?"_s)},
        {PlainField(u"comment"_s, u"a\n\nb \n.\n"_s), PlainField(u"empty"_s, QString()),
         Utf8Field(u"empty8"_s, QString()), PlainField(u"lf"_s, u"\n"_s)},
        {Utf8Field(u"status"_s, u"В сети"_s), PlainField(u"optyping"_s, u"1"_s)},
        // Found by fuzzing: a byte order mark starting an 8bit value is kept on both sides.
        {Utf8Field(u"msg"_s, u"\uFEFFtext"_s), PlainField(u"bom"_s, u"\u00EF\u00BB\u00BF"_s)},
    };
    index = 0;
    for (const QList<FormField>& fields : forms) {
        QByteArray input;
        for (const FormField& field : fields)
            input += RoundTripInput(field);
        if (!Write(out + u"/form_round_trip"_s, index, input) ||
            !Write(out + u"/form_decoder"_s, index, BuildMultipartBody(fields, "b0").bytes))
            return 1;
        ++index;
    }
    return 0;
}
