#include "service/Readers.h"

#include "chat/MessageBlocks.h"
#include "service/LocalTime.h"

#include <simdjson.h>

#include <string>

namespace od = simdjson::ondemand;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw ReplyError(what);
}

template <typename T> T Take(simdjson::simdjson_result<T> result, const char* what) {
    T value;
    if (const auto error = std::move(result).get(value))
        Fail(std::string(what) + ": " + simdjson::error_message(error));
    return value;
}

// The reply as an On-Demand document over a buffer it owns. On-Demand reads lazily, so the
// whole text is validated first: a fault after the members read still makes it no reply.
class JsonReply {
public:
    explicit JsonReply(const QString& reply) {
        const QByteArray utf8 = reply.toUtf8();
        if (utf8.size() > MaxJsonReplyBytes)
            Fail("reply too large");
        json = simdjson::padded_string(utf8.constData(), size_t(utf8.size()));
        thread_local simdjson::dom::parser validator;
        if (const auto error = validator.parse(json).error())
            Fail(std::string("reply is not JSON: ") + simdjson::error_message(error));
        thread_local od::parser parser;
        document = Take(parser.iterate(json), "reply is not JSON");
        root = Take(document.get_object(), "reply is not a JSON object");
    }

    od::value Member(const char* key) {
        return Take(root.find_field_unordered(key), (std::string("member \"") + key + '"').c_str());
    }

private:
    simdjson::padded_string json;
    od::document document;
    od::object root;
};

std::string MemberName(const char* key) {
    return std::string("member \"") + key + '"';
}

od::value Member(od::object& object, const char* key) {
    return Take(object.find_field_unordered(key), MemberName(key).c_str());
}

QString ReadText(od::value value, const char* key) {
    const od::json_type type = Take(value.type(), MemberName(key).c_str());
    switch (type) {
    case od::json_type::string: {
        const std::string_view text = Take(value.get_string(), MemberName(key).c_str());
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    case od::json_type::null:
        return {};
    case od::json_type::number:
    case od::json_type::boolean: {
        std::string_view token = value.raw_json_token();
        while (!token.empty() &&
               std::string_view(" \t\r\n").find(token.back()) != std::string_view::npos)
            token.remove_suffix(1);
        return QString::fromUtf8(token.data(), qsizetype(token.size()));
    }
    default:
        Fail(MemberName(key) + " is not text");
    }
}

QString Text(od::object& object, const char* key) {
    return ReadText(Member(object, key), key);
}

int32_t Id(od::object& object, const char* key) {
    return ParseDecimalId(Text(object, key));
}

od::array Array(od::value value, const char* key) {
    return Take(value.get_array(), (MemberName(key) + " is not an array").c_str());
}

// Appends one record per element and lets fill read it; the record stays when fill throws.
template <typename Record, typename Fill>
void ReadRecords(od::array array, const char* key, QList<Record>& out, Fill fill) {
    for (auto element : array) {
        od::object object =
            Take(element.get_object(), (MemberName(key) + " element is not an object").c_str());
        out.append(Record{});
        fill(object, out.last());
    }
}

template <typename Record, typename Fill>
void ReadTopList(const QString& reply, const char* key, QList<Record>& out, Fill fill) {
    out.clear();
    JsonReply json(reply);
    ReadRecords(Array(json.Member(key), key), key, out, fill);
}

template <typename Record, typename Fill>
void ReadNestedList(od::object& object, const char* key, QList<Record>& out, Fill fill) {
    out.clear();
    ReadRecords(Array(Member(object, key), key), key, out, fill);
}

enum class MessageSides { AllFromVisitor, ByToop };

// The blocks of one "msgs" array.
QString MessageMarkup(od::object& dialog, MessageSides sides) {
    QString markup;
    for (auto element : Array(Member(dialog, "msgs"), "msgs")) {
        od::object message = Take(element.get_object(), "msgs element is not an object");
        const QString time = ToLocalTime(Text(message, "dtime"));
        chat::BlockKind kind = chat::BlockKind::Visitor;
        if (sides == MessageSides::ByToop && Text(message, "toop") != u"1")
            kind = chat::BlockKind::Operator;
        markup += chat::MessageBlock(kind, time, Text(message, "msg"));
    }
    return markup;
}

// The members shared by "dialogs" and "requestdialogs", up to "lastmsgtime".
void ReadDialogHead(od::object& o, TUserDialogEntry& d) {
    d.id = Id(o, "id");
    d.newmsgcnt = Text(o, "newmsgcnt");
    d.name = Text(o, "name");
    d.phone = Text(o, "phone");
    d.email = Text(o, "email");
    d.comment = Text(o, "comment");
    d.ip = Text(o, "ip");
    d.urlfrom = Text(o, "refferer");
    d.urlto = Text(o, "urlsite");
    d.view = Text(o, "watch");
    d.onsitetime = Text(o, "onsitetime");
    d.pageviews = Text(o, "pageviews");
    d.visits = Text(o, "visits");
    d.msgtime = Text(o, "lastmsgtime");
}

} // namespace

int32_t ParseDecimalId(const QString& text) {
    const qsizetype digitsFrom = text.startsWith(u'-') ? 1 : 0;
    bool digitsOnly = text.size() > digitsFrom && text.size() <= 12;
    for (qsizetype i = digitsFrom; digitsOnly && i < text.size(); ++i)
        digitsOnly = text.at(i) >= u'0' && text.at(i) <= u'9';
    bool ok = false;
    const int32_t id = digitsOnly ? text.toInt(&ok) : 0;
    if (!ok)
        Fail("\"" + text.left(20).toStdString() + "\" is not a decimal id");
    return id;
}

QString GetJsonString(const QString& reply, const char* key) {
    JsonReply json(reply);
    return ReadText(json.Member(key), key);
}

void ParseSites(const QString& reply, TSitesArray& sites) {
    ReadTopList(reply, "sites", sites, [](od::object& o, TSite& site) {
        site.id = Text(o, "id");
        ParseDecimalId(site.id); // kept as text, but it must still be an id
        site.site = Text(o, "site");
        ReadNestedList(o, "department", site.department, [](od::object& d, TDepartment& dept) {
            dept.department = Text(d, "department");
        });
    });
}

void ParseOps(const QString& reply, TOperators& ops) {
    ReadTopList(reply, "ops", ops, [](od::object& o, TOperator& op) {
        op.id = Id(o, "id");
        op.name = Text(o, "name");
        op.jpgname = Text(o, "jpgname");
        op.status = Text(o, "status");
        ReadNestedList(o, "sitesdepts", op.sitesdepts, [](od::object& s, TSiteDepts& site) {
            site.domain = Text(s, "domain");
            ReadNestedList(s, "depts", site.depts,
                           [](od::object& d, TDept& dept) { dept.dept = Text(d, "dept"); });
        });
    });
}

void ParseUsers(const QString& reply, TUsersSB& users) {
    ReadTopList(reply, "users", users, [](od::object& o, TUserSB& u) {
        u.id = Id(o, "id");
        u.name = Text(o, "name");
        u.phone = Text(o, "phone");
        u.email = Text(o, "email");
        u.comment = Text(o, "comment");
        u.ip = Text(o, "ip");
        u.urlfrom = Text(o, "refferer");
        u.urlto = Text(o, "urlsite");
        u.view = Text(o, "watch");
        u.onsitetime = Text(o, "onsitetime");
        u.pageviews = Text(o, "pageviews");
        u.visits = Text(o, "visits");
        u.dialogscnt = Text(o, "dialogscnt");
        u.opname = Text(o, "opname");
        u.opjpg = Text(o, "opjpg");
        u.msgtime = Text(o, "lastmsgtime");
        u.visittime = Text(o, "lastvisittime");
    });
}

void ParseDialogs(const QString& reply, TUserDialog& dialogs) {
    ReadTopList(reply, "dialogs", dialogs, [](od::object& o, TUserDialogEntry& d) {
        ReadDialogHead(o, d);
        d.msgs = MessageMarkup(o, MessageSides::AllFromVisitor);
    });
}

void ParseRequestDialogs(const QString& reply, TUserDialog& dialogs) {
    ReadTopList(reply, "requestdialogs", dialogs, [](od::object& o, TUserDialogEntry& d) {
        ReadDialogHead(o, d);
        d.visittime = Text(o, "lastvisittime");
        d.msgs = MessageMarkup(o, MessageSides::ByToop);
    });
}

void ParseUserTyping(const QString& reply, TUserTyping& typing) {
    JsonReply json(reply);
    for (auto element : Array(json.Member("usertyping"), "usertyping")) {
        od::object o = Take(element.get_object(), "usertyping element is not an object");
        typing.watch = Text(o, "watch");
        typing.onsitetime = Text(o, "onsitetime");
        typing.pageviews = Text(o, "pageviews");
        typing.visits = Text(o, "visits");
        typing.usrtyping = Text(o, "usrtyping");
    }
}

void ParseHistory(const QString& reply, TStartOTUD1& history) {
    ReadTopList(reply, "dialogs", history, [](od::object& o, TStartOTUD& message) {
        message.msg = Text(o, "msg");
        message.dtime = Text(o, "dtime");
        message.toop = Text(o, "toop");
    });
}
