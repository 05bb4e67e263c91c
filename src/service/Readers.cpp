#include "service/Readers.h"

#include "service/MessageBlocks.h"
#include "platform/TimeZone.h"
#include "service/LocalTime.h"

#include <simdjson.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace od = simdjson::ondemand;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw ReplyError(what);
}

// "member "key" problem", or "reply problem" for the document itself.
std::string Describe(const char* key, const char* problem) {
    std::string what = key ? std::string("member \"") + key + '"' : std::string("reply");
    if (*problem)
        what += std::string(" ") + problem;
    return what;
}

// The message is built only on failure: the readers take tens of thousands of values per reply.
template <typename T>
T Take(simdjson::simdjson_result<T> result, const char* key, const char* problem = "") {
    T value;
    if (const auto error = std::move(result).get(value))
        Fail(Describe(key, problem) + ": " + simdjson::error_message(error));
    return value;
}

// The last reply read, as padded UTF-8 with its On-Demand index. On-Demand reads lazily, so the
// whole text is validated first: a fault after the members read would otherwise go unseen. The
// four readers of one update tick get the same reply, so it is converted, validated and indexed
// once, and each further reader only rewinds it. One set serves every request thread (a reader
// holds it while it reads), so that what a large reply made the parsers hold can be given back.
struct ParsedReply {
    bool valid = false;
    QString text;
    // The UTF-8 text with its padding, in a buffer kept from reply to reply.
    std::vector<char> json;
    od::parser parser;
    od::document document;
    simdjson::dom::parser validator;
    simdjson::dom::document validated;
    // Replies after a release that still give freed memory back to the system: the records of
    // the large reply are let go by their holders one tick later.
    int trimsDue = 0;
};

// Never destroyed: a request thread may still be reading while the program ends.
std::mutex& ReaderLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

ParsedReply& LastReply() {
    static auto* last = new ParsedReply;
    return *last;
}

// Parsers keep their largest capacity for good. Below this nothing is released: the replies of
// a busy account stay under it, and a parser made anew for each would cost time every tick.
constexpr size_t KeptParserBytes = 16 * 1024 * 1024;

void ForgetVisitors();

// After a reply well above the size of this one, the parsers, the index and the remembered
// visitors sized for it go, and the freed memory goes back to the system (the C library keeps
// freed pages of its heaps otherwise).
void ReleaseIfOversized(ParsedReply& last, size_t replyBytes) {
    const size_t held = std::max(last.validator.capacity(), last.parser.capacity());
    if (held > std::max(KeptParserBytes, 4 * replyBytes)) {
        last.document = od::document();
        last.parser = od::parser();
        last.validator = simdjson::dom::parser();
        last.validated = simdjson::dom::document();
        last.json = std::vector<char>();
        ForgetVisitors();
        last.trimsDue = 2;
    }
    if (last.trimsDue > 0) {
        --last.trimsDue;
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }
}

// Room for a reply of this size and a quarter more. The update reply grows by a few bytes now and
// then as visitors stay on: were the buffers made to the byte, each new largest reply would make
// them all anew (megabytes for a few thousand visitors), and the request threads' heaps would
// keep the freed ones as holes too small for the next.
size_t RoomFor(size_t replyBytes) {
    return std::min(replyBytes + replyBytes / 4, size_t(MaxJsonReplyBytes));
}

void ReserveFor(ParsedReply& last, size_t replyBytes) {
    if (last.json.size() < replyBytes + simdjson::SIMDJSON_PADDING)
        last.json = std::vector<char>(RoomFor(replyBytes) + simdjson::SIMDJSON_PADDING);
    const auto grown = [replyBytes](size_t capacity) { return capacity >= replyBytes; };
    if (grown(last.parser.capacity()) && grown(last.validator.capacity()) &&
        grown(last.validated.capacity()))
        return;
    const size_t room = RoomFor(replyBytes);
    simdjson::error_code error = last.parser.allocate(room, last.parser.max_depth());
    if (!error)
        error = last.validator.allocate(room, last.validator.max_depth());
    if (!error)
        error = last.validated.allocate(room);
    if (error)
        Fail(std::string("reply too large: ") + simdjson::error_message(error));
}

od::document& ValidDocument(const QString& reply) {
    ParsedReply& last = LastReply();
    if (last.valid && (reply.isSharedWith(last.text) || reply == last.text)) {
        last.document.rewind();
        return last.document;
    }
    last.valid = false;
    last.text.clear();
    if (reply.size() > MaxJsonReplyBytes) // UTF-8 takes at least a byte per UTF-16 unit
        Fail("reply too large");
    const QByteArray utf8 = reply.toUtf8();
    if (utf8.size() > MaxJsonReplyBytes)
        Fail("reply too large");
    const size_t length = size_t(utf8.size());
    ReleaseIfOversized(last, length);
    ReserveFor(last, length);
    std::copy(utf8.cbegin(), utf8.cend(), last.json.begin());
    std::fill_n(last.json.begin() + qsizetype(length), simdjson::SIMDJSON_PADDING, '\0');
    const simdjson::padded_string_view json(last.json.data(), length, last.json.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(last.json.data());
    if (const auto error =
            last.validator.parse_into_document(last.validated, bytes, length, false).error())
        Fail(std::string("reply is not JSON: ") + simdjson::error_message(error));
    last.document = Take(last.parser.iterate(json), nullptr, "is not JSON");
    last.text = reply;
    last.valid = true;
    return last.document;
}

// The top-level object of a reply. Only one is read at a time: the next one rewinds or replaces
// the document that this one reads.
class JsonReply {
public:
    explicit JsonReply(const QString& reply)
        : root(Take(ValidDocument(reply).get_object(), nullptr, "is not a JSON object")) {}

    // A reader that stopped part-way may leave the document in a state that rewinding does not
    // clear, so the next reader starts afresh.
    ~JsonReply() {
        if (std::uncaught_exceptions() > unwinding)
            LastReply().valid = false;
    }

    od::value Member(const char* key) { return Take(root.find_field_unordered(key), key); }

private:
    const std::lock_guard<std::mutex> reading{ReaderLock()};
    const int unwinding = std::uncaught_exceptions();
    od::object root;
};

// The visitors of the last "users" read: each element's JSON text and the record made of it.
// Most visitors come unchanged from one reply to the next, so an element whose text is known
// takes its record from here without a string being made.
struct VisitorMemo {
    std::string texts; // the elements' texts, one after the other
    std::vector<std::pair<size_t, size_t>> spans;
    TUsersSB records;
    std::unordered_map<std::string_view, qsizetype> byText; // made when first needed

    std::string_view Text(qsizetype at) const {
        return std::string_view(texts).substr(spans.at(size_t(at)).first,
                                              spans.at(size_t(at)).second);
    }

    void Add(std::string_view text) {
        spans.emplace_back(texts.size(), text.size());
        texts.append(text);
    }

    // The record of the element with this text, or null. Visitors keep their order from reply
    // to reply, so the element is looked for where the last one was found, give or take one
    // visitor who came or went; only after two misses in a row (several came or went together)
    // are all known texts looked through.
    const TUserSB* Find(std::string_view text, qsizetype at) {
        for (const qsizetype step : {0, 1, -1, 2}) {
            const qsizetype place = at + shift + step;
            if (place >= 0 && place < records.size() && Text(place) == text) {
                shift += step;
                missed = false;
                return &records.at(place);
            }
        }
        // A reply in which most visitors changed is not searched through again and again.
        if (!missed || fruitlessSearches >= MaxFruitlessSearches) {
            missed = true; // most often a visitor whose data changed
            return nullptr;
        }
        if (byText.empty()) {
            for (qsizetype known = 0; known < records.size(); ++known)
                byText.emplace(Text(known), known);
        }
        const auto found = byText.find(text);
        if (found == byText.end()) {
            ++fruitlessSearches;
            return nullptr;
        }
        shift = found->second - at;
        missed = false;
        return &records.at(found->second);
    }

    // Starts the reading of a reply.
    void Rewind() {
        shift = 0;
        missed = false;
        fruitlessSearches = 0;
    }

private:
    static constexpr int MaxFruitlessSearches = 8;
    // Where the elements of the reply being read stand among the known ones.
    qsizetype shift = 0;
    bool missed = false;
    int fruitlessSearches = 0;
};

VisitorMemo& Visitors() {
    static auto* memo = new VisitorMemo; // never destroyed, as LastReply
    return *memo;
}

void ForgetVisitors() {
    Visitors() = VisitorMemo();
}

od::value Member(od::object& object, const char* key) {
    return Take(object.find_field_unordered(key), key);
}

QString ReadText(od::value value, const char* key) {
    switch (Take(value.type(), key)) {
    case od::json_type::string: {
        const std::string_view text = Take(value.get_string(), key);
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
        Fail(Describe(key, "is not text"));
    }
}

QString Text(od::object& object, const char* key) {
    return ReadText(Member(object, key), key);
}

int32_t Id(od::object& object, const char* key) {
    return ParseDecimalId(Text(object, key));
}

od::array Array(od::value value, const char* key) {
    return Take(value.get_array(), key, "is not an array");
}

// Appends one record per element and lets fill read it; the record stays when fill throws.
template <typename Record, typename Fill>
void ReadRecords(od::array array, const char* key, QList<Record>& out, Fill fill) {
    for (auto element : array) {
        od::object object = Take(element.get_object(), key, "element is not an object");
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

// The blocks of one "msgs" array, their times in the zone last loaded.
QString MessageMarkup(od::object& dialog, MessageSides sides) {
    QString markup;
    for (auto element : Array(Member(dialog, "msgs"), "msgs")) {
        od::object message = Take(element.get_object(), "msgs", "element is not an object");
        const QString time = ToLocalTimeInLoadedZone(Text(message, "dtime"));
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

void ReadVisitor(od::object& o, TUserSB& u) {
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
    users.clear();
    JsonReply json(reply);
    VisitorMemo& known = Visitors();
    known.Rewind();
    VisitorMemo latest;
    latest.texts.reserve(known.texts.size());
    latest.spans.reserve(known.spans.size());
    users.reserve(known.records.size());
    for (auto element : Array(json.Member("users"), "users")) {
        od::object object = Take(element.get_object(), "users", "element is not an object");
        std::string_view text = Take(object.raw_json(), "users");
        while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != text.npos)
            text.remove_suffix(1);
        latest.Add(text);
        if (const TUserSB* same = known.Find(text, users.size())) {
            users.append(*same);
            continue;
        }
        // Back to the start of the element, which the comparison went through.
        Take(object.reset(), "users");
        users.append(TUserSB{});
        ReadVisitor(object, users.last());
    }
    latest.records = users;
    known = std::move(latest);
}

void ParseDialogs(const QString& reply, TUserDialog& dialogs) {
    platform::ReloadLocalZone(); // once: asking the system costs a file check
    ReadTopList(reply, "dialogs", dialogs, [](od::object& o, TUserDialogEntry& d) {
        ReadDialogHead(o, d);
        d.msgs = MessageMarkup(o, MessageSides::AllFromVisitor);
    });
}

void ParseRequestDialogs(const QString& reply, TUserDialog& dialogs) {
    platform::ReloadLocalZone();
    ReadTopList(reply, "requestdialogs", dialogs, [](od::object& o, TUserDialogEntry& d) {
        ReadDialogHead(o, d);
        d.visittime = Text(o, "lastvisittime");
        d.msgs = MessageMarkup(o, MessageSides::ByToop);
    });
}

void ParseUserTyping(const QString& reply, TUserTyping& typing) {
    JsonReply json(reply);
    for (auto element : Array(json.Member("usertyping"), "usertyping")) {
        od::object o = Take(element.get_object(), "usertyping", "element is not an object");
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
