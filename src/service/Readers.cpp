#include "service/Readers.h"

#include "service/MessageBlocks.h"
#include "platform/FreedMemory.h"
#include "platform/TimeZone.h"
#include "service/LocalTime.h"

#include <simdjson.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <QSet>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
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

// What a check of a reply found in its "users", for ReadUsers: each element's text, with the
// place of the same text among the known visitors or the record read from it.
struct FoundVisitors {
    struct Element {
        std::string_view text; // in the reply's JSON
        qsizetype known = -1;
        qsizetype read = -1;
    };
    bool ready = false; // made for the current document, and not taken yet
    std::vector<Element> elements;
    std::vector<TUserSB> read;
    // The reading fault at the element after the last one, if any.
    std::exception_ptr fault;

    void Clear() {
        ready = false;
        elements.clear();
        read.clear();
        fault = nullptr;
    }
};

// The visitors of the last "users" read: each element's JSON text and the record made of it.
// Most visitors come unchanged from one reply to the next, so an element whose text is known
// takes its record from here without a string being made, and is not checked again.
struct VisitorMemo {
    std::string texts; // the elements' texts, one after the other
    std::vector<std::pair<size_t, size_t>> spans;
    TUsersSB records;
    // The known elements' places by their text's hash, made when first needed: open addressing,
    // -1 for a free slot, in room kept from reading to reading rather than a node per element.
    std::vector<qsizetype> byText;
    // The list of the reading before the last, emptied: the next reading fills it again.
    TUsersSB spare;
    // The reading the records come from; 0 while none is known.
    quint64 reading = 0;

    std::string_view Text(qsizetype at) const {
        return std::string_view(texts).substr(spans.at(size_t(at)).first,
                                              spans.at(size_t(at)).second);
    }

    void Add(std::string_view text) {
        spans.emplace_back(texts.size(), text.size());
        texts.append(text);
    }

    // Where the elements of the reply being read stand among the known ones.
    struct Cursor {
        qsizetype shift = 0;
        bool missed = false;
        int fruitlessSearches = 0;
    };

    // The place of the known element with this text, or -1. Visitors keep their order from
    // reply to reply, so the element is looked for where the last one was found, give or take
    // one visitor who came or went; only after two misses in a row (several came or went
    // together) are all known texts looked through.
    qsizetype Find(std::string_view text, qsizetype at, Cursor& cursor) {
        for (const qsizetype step : {0, 1, -1, 2}) {
            const qsizetype place = at + cursor.shift + step;
            if (place >= 0 && place < qsizetype(spans.size()) && Text(place) == text) {
                cursor.shift += step;
                cursor.missed = false;
                return place;
            }
        }
        // A reply in which most visitors changed is not searched through again and again.
        if (!cursor.missed || cursor.fruitlessSearches >= MaxFruitlessSearches) {
            cursor.missed = true; // most often a visitor whose data changed
            return -1;
        }
        if (byText.empty())
            IndexTexts();
        const qsizetype found = Indexed(text);
        if (found < 0) {
            ++cursor.fruitlessSearches;
            return -1;
        }
        cursor.shift = found - at;
        cursor.missed = false;
        return found;
    }

    // The known record where the element at `at` would stand had it come unchanged.
    const TUserSB* Expected(qsizetype at, const Cursor& cursor) const {
        const qsizetype place = at + cursor.shift;
        return place >= 0 && place < records.size() ? &records.at(place) : nullptr;
    }

private:
    static constexpr int MaxFruitlessSearches = 8;

    // Of the length and the two ends only: an element begins with its visitor's id, so that texts
    // of different visitors seldom share them, and in a tick in which most visitors changed the
    // whole texts would be hashed for a few fruitless searches.
    static size_t HashOf(std::string_view text) {
        constexpr size_t End = 48;
        if (text.size() <= 2 * End)
            return std::hash<std::string_view>{}(text);
        const std::hash<std::string_view> hash;
        return hash(text.substr(0, End)) ^ (hash(text.substr(text.size() - End)) * 31) ^
               text.size();
    }

    // At most half the slots taken, each element after any with the same text, so that the
    // first of them is found.
    void IndexTexts() {
        size_t slots = 16;
        while (slots < 2 * spans.size())
            slots *= 2;
        byText.assign(slots, -1);
        for (qsizetype known = 0; known < qsizetype(spans.size()); ++known) {
            size_t slot = HashOf(Text(known)) & (slots - 1);
            while (byText[slot] >= 0)
                slot = (slot + 1) & (slots - 1);
            byText[slot] = known;
        }
    }

    qsizetype Indexed(std::string_view text) const {
        const size_t mask = byText.size() - 1;
        for (size_t slot = HashOf(text) & mask; byText[slot] >= 0; slot = (slot + 1) & mask) {
            if (Text(byText[slot]) == text)
                return byText[slot];
        }
        return -1;
    }
};

// The last reply read, as padded UTF-8 with its On-Demand index. On-Demand reads lazily, so the
// whole text is checked first: a fault after the members read would otherwise go unseen. The
// four readers of one update tick get the same reply, so it is converted, checked and indexed
// once, and each further reader only rewinds it.
struct ParsedReply {
    bool valid = false;
    ReplyText reply;
    // The UTF-8 text with its padding, in a buffer kept from reply to reply.
    std::vector<char> json;
    od::parser parser;
    od::document document;
    // Where the checked text's padding ends.
    const char* paddedEnd = nullptr;
    FoundVisitors visitors;
    // The first "dialogs" and "requestdialogs" of the reply, as written when they are arrays.
    // They come after the thousands of visitors: each is read from its own text, with a parser of
    // its own, rather than looked for past them from the reply's start.
    std::vector<std::pair<const char*, std::optional<std::string_view>>> lists;
    od::parser listParser;
    od::document listDocument;
    // Replies after a release that still give freed memory back to the system: the records of
    // the large reply are let go by their holders one tick later.
    int trimsDue = 0;

    // The first such member's text when it is an array; nullptr while none was seen.
    const std::optional<std::string_view>* Listed(std::string_view key) const {
        for (const auto& [listKey, text] : lists) {
            if (key == listKey)
                return &text;
        }
        return nullptr;
    }
};

// The top-level arrays that ParsedReply::lists keeps.
constexpr const char* SeparatelyReadLists[] = {"dialogs", "requestdialogs"};

// The operators of the last "ops" read, and the list's JSON text.
struct OperatorsMemo {
    bool read = false;
    std::string text;
    TOperators ops;
};

} // namespace

// What a reader keeps from one reply to the next. A reader made for one reply (the free readers)
// starts with nothing known and checks and reads everything.
struct UpdateReplyReader::State {
    ParsedReply last;
    OperatorsMemo operators;
    VisitorMemo visitors;
};

namespace {

// A parser keeps its largest capacity for good. Below this nothing is released: the replies of
// a busy account stay under it, and a parser made anew for each would cost time every tick.
constexpr size_t KeptParserBytes = 16 * 1024 * 1024;

void CheckDocument(UpdateReplyReader::State& state, od::document& document);

// After a reply well above the size of this one, the parser, the index and the remembered
// visitors sized for it go, and the freed memory goes back to the system (the C library keeps
// freed pages of its heaps otherwise).
void ReleaseIfOversized(UpdateReplyReader::State& state, size_t replyBytes) {
    ParsedReply& last = state.last;
    if (last.parser.capacity() > std::max(KeptParserBytes, 4 * replyBytes)) {
        last.document = od::document();
        last.parser = od::parser();
        last.listDocument = od::document();
        last.listParser = od::parser();
        last.json = std::vector<char>();
        last.visitors = FoundVisitors();
        state.visitors = VisitorMemo();
        state.operators = OperatorsMemo();
        last.trimsDue = 2;
    }
    if (last.trimsDue > 0) {
        --last.trimsDue;
        platform::ReturnFreedPages();
    }
}

// Room for a reply of this size and a quarter more. The update reply grows by a few bytes now and
// then as visitors stay on: were the buffers made to the byte, each new largest reply would make
// them all anew (megabytes for a few thousand visitors), and the request threads' heaps would
// keep the freed ones as holes too small for the next.
size_t RoomFor(size_t replyBytes) {
    return std::min(replyBytes + replyBytes / 4, size_t(MaxJsonReplyBytes));
}

// A buffer kept from the last reading, emptied for this one. It is made anew when it holds more
// than twice what this reading needs, so that one large reply leaves nothing held, and with a
// quarter more room when it is too small, so that a reply a few bytes larger keeps it.
template <typename Buffer> void Refill(Buffer& buffer, size_t needed) {
    buffer.clear();
    if (size_t(buffer.capacity()) > 2 * needed)
        Buffer().swap(buffer); // assigning an empty string would keep the room
    if (size_t(buffer.capacity()) < needed)
        buffer.reserve(needed + needed / 4);
}

void ReserveFor(ParsedReply& last, size_t replyBytes, bool copied) {
    if (copied && last.json.size() < replyBytes + simdjson::SIMDJSON_PADDING)
        last.json = std::vector<char>(RoomFor(replyBytes) + simdjson::SIMDJSON_PADDING);
    if (last.parser.capacity() >= replyBytes)
        return;
    if (const auto error = last.parser.allocate(RoomFor(replyBytes), last.parser.max_depth()))
        Fail(std::string("reply too large: ") + simdjson::error_message(error));
}

od::document& ValidDocument(UpdateReplyReader::State& state, const ReplyText& reply) {
    ParsedReply& last = state.last;
    if (last.valid && (reply.IsSharedWith(last.reply) || reply == last.reply)) {
        last.document.rewind();
        return last.document;
    }
    last.valid = false;
    last.reply = ReplyText();
    last.visitors.Clear();
    if (reply.MinUtf8Size() > MaxJsonReplyBytes)
        Fail("reply too large");
    const QByteArray utf8 = reply.Utf8();
    if (utf8.size() > MaxJsonReplyBytes)
        Fail("reply too large");
    const size_t length = size_t(utf8.size());
    ReleaseIfOversized(state, length);
    // A body received with the parser's padding is read where it lies; last.reply keeps it.
    const std::optional<ReplyText::PaddedUtf8> padded = reply.Padded();
    ReserveFor(last, length, !padded);
    simdjson::padded_string_view json;
    if (padded) {
        json = simdjson::padded_string_view(padded->data, padded->size, padded->capacity);
    } else {
        std::copy(utf8.cbegin(), utf8.cend(), last.json.begin());
        std::fill_n(last.json.begin() + qsizetype(length), simdjson::SIMDJSON_PADDING, '\0');
        json = simdjson::padded_string_view(last.json.data(), length, last.json.size());
    }
    last.document = Take(last.parser.iterate(json), nullptr, "is not JSON");
    last.paddedEnd = json.data() + json.capacity();
    last.lists.clear();
    CheckDocument(state, last.document);
    last.document.rewind();
    last.reply = reply;
    last.valid = true;
    return last.document;
}

// The top-level object of a reply. Only one is read at a time of a reader's state: the next one
// rewinds or replaces the document that this one reads.
class JsonReply {
public:
    JsonReply(UpdateReplyReader::State& state, const ReplyText& reply)
        : state(state)
        , root(Take(ValidDocument(state, reply).get_object(), nullptr, "is not a JSON object")) {}

    // A reader that stopped part-way may leave the document in a state that rewinding does not
    // clear, so the next reader starts afresh.
    ~JsonReply() {
        if (std::uncaught_exceptions() > unwinding)
            state.last.valid = false;
    }

    od::value Member(const char* key) { return Take(root.find_field_unordered(key), key); }

private:
    UpdateReplyReader::State& state;
    const int unwinding = std::uncaught_exceptions();
    od::object root;
};

od::value Member(od::object& object, const char* key) {
    return Take(object.find_field_unordered(key), key);
}

// A token or an element as the index gives it, with the blanks up to the next one.
std::string_view WithoutTrailingBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Whether the UTF-8 text is `text` encoded, byte for byte: it then reads as `text`, and a text that
// reads as another one is not taken for it. Encoding as it compares stops at the first difference,
// and costs far less than decoding.
bool ReadsAs(std::string_view utf8, QStringView text) {
    const auto* byte = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = byte + utf8.size();
    if (text.size() > qsizetype(utf8.size()))
        return false; // UTF-8 takes at least a byte for each UTF-16 unit
    qsizetype at = 0;
#ifdef __SSE2__
    // Eight ASCII bytes at a time are the next eight units widened; the rest, from the first
    // byte that is not ASCII, one character at a time.
    while (text.size() - at >= 8 && end - byte >= 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(byte));
        if (_mm_movemask_epi8(bytes) != 0)
            break;
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.utf16() + at));
        if (_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), units)) != 0xFFFF)
            return false;
        at += 8;
        byte += 8;
    }
#endif
    for (; at < text.size(); ++at) {
        char32_t c = text[at].unicode();
        if (c < 0x80) {
            if (byte == end || *byte++ != c)
                return false;
            continue;
        }
        if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || at + 1 == text.size() ||
                !text[at + 1].isLowSurrogate())
                return false; // no UTF-8 reads as a lone surrogate
            c = QChar::surrogateToUcs4(char16_t(c), text[++at].unicode());
        }
        unsigned char encoded[4];
        int length = 0;
        if (c < 0x800) {
            encoded[length++] = static_cast<unsigned char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            encoded[length++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            encoded[length++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            encoded[length++] = static_cast<unsigned char>(0xF0 | (c >> 18));
            encoded[length++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            encoded[length++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        }
        encoded[length++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        if (end - byte < length || !std::equal(encoded, encoded + length, byte))
            return false;
        byte += length;
    }
    return byte == end;
}

// The text, or `same` when it reads as that (a text read before): the two then share one string,
// and nothing is made.
QString TextOf(std::string_view utf8, const QString& same) {
    if (!same.isNull() && ReadsAs(utf8, same))
        return same;
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QString ReadText(od::value value, const char* key, const QString& same = QString()) {
    switch (Take(value.type(), key)) {
    case od::json_type::string:
        return TextOf(Take(value.get_string(), key), same);
    case od::json_type::null:
        return {};
    case od::json_type::number:
    case od::json_type::boolean:
        return TextOf(WithoutTrailingBlanks(value.raw_json_token()), same);
    default:
        Fail(Describe(key, "is not text"));
    }
}

QString Text(od::object& object, const char* key, const QString& same = QString()) {
    return ReadText(Member(object, key), key, same);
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

// A list kept in ParsedReply::lists, parsed where it lies in the checked text.
od::array ListedArray(ParsedReply& last, std::string_view text, const char* key) {
    if (last.listParser.capacity() < text.size()) {
        if (const auto error =
                last.listParser.allocate(RoomFor(text.size()), last.listParser.max_depth()))
            Fail(std::string("reply too large: ") + simdjson::error_message(error));
    }
    last.listDocument = Take(last.listParser.iterate(simdjson::padded_string_view(
                                 text.data(), text.size(), size_t(last.paddedEnd - text.data()))),
                             key, "is not JSON");
    return Take(last.listDocument.get_array(), key, "is not an array");
}

template <typename Record, typename Fill>
void ReadTopList(UpdateReplyReader::State& state, const ReplyText& reply, const char* key,
                 QList<Record>& out, Fill fill) {
    out.clear();
    JsonReply json(state, reply);
    if (const std::optional<std::string_view>* listed = state.last.Listed(key); listed && *listed) {
        ReadRecords(ListedArray(state.last, **listed, key), key, out, fill);
        return;
    }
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

// The text members of a visitor's record, in the order the service writes them, after "id".
struct VisitorTextMember {
    std::string_view key; // written out whole, so that its data is also the C string
    QString TUserSB::*field;
};
constexpr VisitorTextMember VisitorTexts[] = {
    {"name", &TUserSB::name},
    {"phone", &TUserSB::phone},
    {"email", &TUserSB::email},
    {"comment", &TUserSB::comment},
    {"ip", &TUserSB::ip},
    {"refferer", &TUserSB::urlfrom},
    {"urlsite", &TUserSB::urlto},
    {"watch", &TUserSB::view},
    {"onsitetime", &TUserSB::onsitetime},
    {"pageviews", &TUserSB::pageviews},
    {"visits", &TUserSB::visits},
    {"dialogscnt", &TUserSB::dialogscnt},
    {"opname", &TUserSB::opname},
    {"opjpg", &TUserSB::opjpg},
    {"lastmsgtime", &TUserSB::msgtime},
    {"lastvisittime", &TUserSB::visittime},
};

// What a changed visitor's texts are compared with: `before` (the record at the visitor's place in
// the last reading) when it is this visitor's. A changed visitor most often changed in one or two
// members, and the texts that read as in it take its strings.
const TUserSB& Before(const TUserSB* before, int32_t id) {
    static const TUserSB none;
    return before && before->id == id ? *before : none;
}

void ReadVisitor(od::object& o, TUserSB& u, const TUserSB* before = nullptr) {
    u.id = Id(o, "id");
    const TUserSB& was = Before(before, u.id);
    for (const auto& [key, field] : VisitorTexts)
        u.*field = Text(o, key.data(), was.*field);
}

// An element's JSON text, without the blanks that follow it; the element is read through.
std::string_view ElementText(od::object& object) {
    return WithoutTrailingBlanks(Take(object.raw_json(), "users"));
}

// Deeper than this, a reply is refused: the check goes down one call per level.
constexpr int MaxCheckedDepth = 1024;

void CheckValue(od::value value, int depth);
void CheckArray(od::array array, int depth);

// Whether a key holds escapes. Only they can be wrong in a string the index found whole: one
// without is not unescaped to be checked.
bool HasEscapes(od::raw_json_string text) {
    for (const char* c = text.raw(); *c != '"'; ++c) {
        if (*c == '\\')
            return true;
    }
    return false;
}

void CheckObject(od::object object, int depth) {
    for (auto field : object) {
        od::field member = Take(std::move(field), nullptr, "is not JSON");
        if (HasEscapes(member.key()))
            Take(member.unescaped_key(), nullptr, "is not JSON");
        CheckValue(member.value(), depth + 1);
    }
}

void CheckArray(od::array array, int depth) {
    for (auto element : array)
        CheckValue(Take(std::move(element), nullptr, "is not JSON"), depth + 1);
}

// A scalar checked as a full parse would check it, and its text as ReadText takes it: nullopt for
// null. A string's token is the whole string (the index does not end one inside its quotes), so
// one without escapes is its own text and is not unescaped.
std::optional<std::string_view> CheckedScalar(od::value& value, od::json_type type) {
    const std::string_view token = WithoutTrailingBlanks(value.raw_json_token());
    switch (type) {
    case od::json_type::string:
        if (token.find('\\') == std::string_view::npos && token.size() >= 2 && token.back() == '"')
            return token.substr(1, token.size() - 2);
        return Take(value.get_string(), nullptr, "is not JSON");
    case od::json_type::number:
        Take(value.get_number(), nullptr, "is not JSON");
        return token;
    case od::json_type::boolean:
        Take(value.get_bool(), nullptr, "is not JSON");
        return token;
    case od::json_type::null:
        if (!Take(value.is_null(), nullptr, "is not JSON"))
            Fail("reply is not JSON: bad literal");
        return std::nullopt;
    case od::json_type::object:
    case od::json_type::array:
        break;
    }
    Fail("reply is not JSON: not a scalar");
}

// Every value is read once, as a full parse would read it.
void CheckValue(od::value value, int depth) {
    if (depth > MaxCheckedDepth)
        Fail("reply is nested too deep");
    switch (const od::json_type type = Take(value.type(), nullptr, "is not JSON")) {
    case od::json_type::object:
        CheckObject(Take(value.get_object(), nullptr, "is not JSON"), depth);
        break;
    case od::json_type::array:
        CheckArray(Take(value.get_array(), nullptr, "is not JSON"), depth);
        break;
    default:
        CheckedScalar(value, type);
        break;
    }
}

// A changed visitor checked as CheckObject checks it and read as ReadVisitor reads it, in one
// pass over its members. Only a visitor whose members are each there once, as scalars under plain
// keys, is read so; for any other this is false part-way, and the object is left to the two of
// them.
bool CheckAndReadVisitor(od::object& o, TUserSB& u, const TUserSB* before) {
    constexpr size_t Texts = std::size(VisitorTexts);
    // The members' texts as read, nullopt for null.
    std::optional<std::string_view> id;
    std::array<std::optional<std::string_view>, Texts> texts;
    bool idSeen = false;
    std::array<bool, Texts> seen{};
    size_t next = 0; // where the member after the last one found is looked for first
    for (auto field : o) {
        od::field member = Take(std::move(field), nullptr, "is not JSON");
        const od::json_type type = Take(member.value().type(), nullptr, "is not JSON");
        if (type == od::json_type::object || type == od::json_type::array)
            return false;
        // A key that is one of the plain keys looked for holds no escapes.
        const od::raw_json_string key = member.key();
        constexpr std::string_view Id = "id";
        if (!idSeen && key.unsafe_is_equal(Id)) {
            idSeen = true;
            id = CheckedScalar(member.value(), type);
            continue;
        }
        size_t at = next;
        for (size_t tried = 1; tried < Texts && !key.unsafe_is_equal(VisitorTexts[at].key); ++tried)
            at = (at + 1) % Texts;
        if (key.unsafe_is_equal(VisitorTexts[at].key)) {
            if (seen[at])
                return false;
            seen[at] = true;
            texts[at] = CheckedScalar(member.value(), type);
            next = (at + 1) % Texts;
        } else if (key.unsafe_is_equal(Id) || HasEscapes(key)) {
            return false; // the id twice, or a key that may read as one looked for
        } else {
            CheckedScalar(member.value(), type); // a member the record does not keep
        }
    }
    if (!idSeen || std::find(seen.begin(), seen.end(), false) != seen.end())
        return false;
    try {
        u.id = ParseDecimalId(id ? TextOf(*id, QString()) : QString());
    } catch (const ReplyError&) {
        return false;
    }
    const TUserSB& was = Before(before, u.id);
    for (size_t at = 0; at < Texts; ++at) {
        const auto field = VisitorTexts[at].field;
        u.*field = texts[at] ? TextOf(*texts[at], was.*field) : QString();
    }
    return true;
}

// The visitors, gone through once per reply: an element that comes again as the last reply had
// it takes the known record and is not checked again (it was when it first came, and a JSON text
// is valid wherever a value may stand); any other is checked, when asked, and read. A fault in
// reading stops the reading, not the checking of the elements after it.
void FindVisitors(UpdateReplyReader::State& state, od::array array, bool check, int depth) {
    FoundVisitors& found = state.last.visitors;
    found.Clear();
    VisitorMemo& known = state.visitors;
    VisitorMemo::Cursor cursor;
    for (auto element : array) {
        od::value item = Take(std::move(element), nullptr, "is not JSON");
        if (Take(item.type(), "users") != od::json_type::object) {
            if (check)
                CheckValue(item, depth + 1);
            if (!found.fault)
                found.fault = std::make_exception_ptr(
                    ReplyError(Describe("users", "element is not an object")));
            continue;
        }
        od::object object = Take(item.get_object(), "users");
        const std::string_view text = ElementText(object);
        const qsizetype same = known.Find(text, qsizetype(found.elements.size()), cursor);
        if (same >= 0) {
            if (!found.fault)
                found.elements.push_back({text, same, -1});
            continue;
        }
        const TUserSB* before = known.Expected(qsizetype(found.elements.size()), cursor);
        if (check && !found.fault) {
            Take(object.reset(), "users");
            TUserSB record;
            if (CheckAndReadVisitor(object, record, before)) {
                found.elements.push_back({text, -1, qsizetype(found.read.size())});
                found.read.push_back(std::move(record));
                continue;
            }
        }
        if (check) {
            Take(object.reset(), "users");
            CheckObject(object, depth + 1);
        }
        if (found.fault)
            continue;
        Take(object.reset(), "users");
        found.elements.push_back({text, -1, qsizetype(found.read.size())});
        found.read.emplace_back();
        try {
            ReadVisitor(object, found.read.back(), before);
        } catch (const ReplyError&) {
            found.fault = std::current_exception(); // the record read so far stays
        }
    }
    found.ready = true;
}

// The ids of the last reading's visitors that this one has no more: of the records it did not
// take again (a visitor who changed is among them), those whose id it does not hold.
QList<int32_t> LeftVisitors(const TUsersSB& previous, const std::vector<qsizetype>& placedAt,
                            const TUsersSB& users) {
    QList<int32_t> left;
    QSet<int32_t> notTaken;
    for (qsizetype at = 0; at < previous.size(); ++at) {
        if (placedAt[size_t(at)] < 0)
            notTaken.insert(previous.at(at).id);
    }
    for (auto user = users.cbegin(); !notTaken.isEmpty() && user != users.cend(); ++user)
        notTaken.remove(user->id);
    for (qsizetype at = 0; !notTaken.isEmpty() && at < previous.size(); ++at) {
        if (placedAt[size_t(at)] < 0 && notTaken.remove(previous.at(at).id))
            left.append(previous.at(at).id);
    }
    return left;
}

// The whole reply, which must be one JSON object and nothing after it.
void CheckDocument(UpdateReplyReader::State& state, od::document& document) {
    bool visitorsSeen = false;
    bool operatorsSeen = false;
    for (auto field : Take(document.get_object(), nullptr, "is not a JSON object")) {
        od::field member = Take(std::move(field), nullptr, "is not JSON");
        // Matched as the readers look for members: by the key as written (before it is unescaped,
        // which uses it up).
        const auto separate = std::find_if(
            std::begin(SeparatelyReadLists), std::end(SeparatelyReadLists),
            [&member](const char* list) { return member.key().unsafe_is_equal(list); });
        const std::string_view key = Take(member.unescaped_key(), nullptr, "is not JSON");
        // Only the first "users" and "ops" are read, so only they are compared with the last.
        od::value value = member.value();
        if (key == "users" && !visitorsSeen) {
            visitorsSeen = true;
            if (Take(value.type(), "users") == od::json_type::array) {
                FindVisitors(state, Take(value.get_array(), "users"), true, 1);
                continue;
            }
        }
        if (separate != std::end(SeparatelyReadLists) && !state.last.Listed(*separate)) {
            if (Take(value.type(), *separate) != od::json_type::array) {
                state.last.lists.emplace_back(*separate, std::nullopt);
            } else {
                od::array array = Take(value.get_array(), *separate);
                const std::string_view text = Take(array.raw_json(), *separate);
                Take(array.reset(), *separate);
                CheckArray(array, 1);
                state.last.lists.emplace_back(*separate, text);
                continue;
            }
        }
        if (key == "ops" && !operatorsSeen) {
            operatorsSeen = true;
            if (Take(value.type(), "ops") == od::json_type::array) {
                // The operators as they came last time were checked then.
                od::array array = Take(value.get_array(), "ops");
                const OperatorsMemo& known = state.operators;
                if (known.read && Take(array.raw_json(), "ops") == known.text)
                    continue;
                Take(array.reset(), "ops");
                CheckArray(array, 1);
                continue;
            }
        }
        CheckValue(value, 1);
    }
    if (!document.current_location().error())
        Fail("reply has text after it");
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

UpdateReplyReader::UpdateReplyReader()
    : state(std::make_unique<State>()) {}

UpdateReplyReader::~UpdateReplyReader() = default;

UpdateReply UpdateReplyReader::Read(const ReplyText& reply) {
    UpdateReply read;
    const auto readInto = [](auto readList, std::exception_ptr& error) {
        try {
            readList();
        } catch (const ReplyError&) {
            error = std::current_exception();
        }
    };
    readInto([&] { ReadOps(reply, read.ops); }, read.opsError);
    readInto([&] { ReadUsers(reply, read.users, read.usersChanges); }, read.usersError);
    readInto([&] { ReadDialogs(reply, read.dialogs); }, read.dialogsError);
    readInto([&] { ReadRequestDialogs(reply, read.requests); }, read.requestsError);
    return read;
}

void UpdateReplyReader::ReadOps(const ReplyText& reply, TOperators& ops) {
    ops.clear();
    JsonReply json(*state, reply);
    od::array array = Array(json.Member("ops"), "ops");
    // Operators change seldom: a list that comes as it came last time is taken whole, its
    // records shared with the last reading's.
    OperatorsMemo& known = state->operators;
    const std::string_view text = Take(array.raw_json(), "ops");
    if (known.read && text == known.text) {
        ops = known.ops;
        return;
    }
    known = OperatorsMemo(); // a reading that fails part-way leaves nothing known
    Take(array.reset(), "ops");
    ReadRecords(array, "ops", ops, [](od::object& o, TOperator& op) {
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
    known.read = true;
    known.text = text;
    known.ops = ops;
}

void UpdateReplyReader::ReadUsers(const ReplyText& reply, TUsersSB& users) {
    VisitorChanges changes;
    ReadUsers(reply, users, changes);
}

void UpdateReplyReader::ReadUsers(const ReplyText& reply, TUsersSB& users,
                                  VisitorChanges& changes) {
    static std::atomic<quint64> readings{0};
    changes = VisitorChanges();
    users = TUsersSB();
    JsonReply json(*state, reply);
    FoundVisitors& found = state->last.visitors;
    if (!found.ready) // read once already, or "users" is no array, which this tells
        FindVisitors(*state, Array(json.Member("users"), "users"), false, 1);
    found.ready = false;
    VisitorMemo& known = state->visitors;
    // The known records are moved into the new list rather than copied; a reading that fails
    // part-way leaves nothing known. The elements were found, so the known texts are refilled
    // with this reply's, and the list emptied last time takes the records: a reply of thousands
    // of visitors would otherwise have megabytes of fresh pages every second.
    TUsersSB previous = std::move(known.records);
    known.records = TUsersSB();
    known.byText.clear();
    size_t textBytes = 0;
    for (const FoundVisitors::Element& element : found.elements)
        textBytes += element.text.size();
    Refill(known.texts, textBytes);
    Refill(known.spans, found.elements.size());
    users = std::move(known.spare);
    known.spare = TUsersSB();
    Refill(users, found.elements.size());
    changes.since = known.reading;
    std::vector<qsizetype> placedAt(size_t(previous.size()), -1);
    for (const FoundVisitors::Element& element : found.elements) {
        known.Add(element.text);
        if (element.known < 0) {
            changes.changed.append(users.size());
            users.append(std::move(found.read[size_t(element.read)]));
            continue;
        }
        qsizetype& placed = placedAt[size_t(element.known)];
        if (placed >= 0) { // the same visitor twice in one reply
            users.append(users.at(placed));
        } else {
            placed = users.size();
            users.append(std::move(previous[element.known]));
        }
    }
    if (found.fault) {
        known = VisitorMemo();
        std::rethrow_exception(found.fault);
    }
    changes.left = LeftVisitors(previous, placedAt, users);
    changes.reading = ++readings;
    known.reading = changes.reading;
    known.records = users;
    // Emptied, the last reading's list is the next one's; one still held elsewhere, or sized
    // for a reply far larger, is not.
    if (previous.isDetached() && size_t(previous.capacity()) <= 2 * size_t(users.size())) {
        previous.clear();
        known.spare = std::move(previous);
    }
}

void UpdateReplyReader::ReadDialogs(const ReplyText& reply, TUserDialog& dialogs) {
    platform::ReloadLocalZone(); // once: asking the system costs a file check
    ReadTopList(*state, reply, "dialogs", dialogs, [](od::object& o, TUserDialogEntry& d) {
        ReadDialogHead(o, d);
        d.msgs = MessageMarkup(o, MessageSides::AllFromVisitor);
    });
}

void UpdateReplyReader::ReadRequestDialogs(const ReplyText& reply, TUserDialog& dialogs) {
    platform::ReloadLocalZone();
    ReadTopList(*state, reply, "requestdialogs", dialogs, [](od::object& o, TUserDialogEntry& d) {
        ReadDialogHead(o, d);
        d.visittime = Text(o, "lastvisittime");
        d.msgs = MessageMarkup(o, MessageSides::ByToop);
    });
}

UpdateReply ReadUpdateReply(const ReplyText& reply) {
    return UpdateReplyReader().Read(reply);
}

QString GetJsonString(const ReplyText& reply, const char* key) {
    UpdateReplyReader::State state;
    JsonReply json(state, reply);
    return ReadText(json.Member(key), key);
}

void ParseSites(const ReplyText& reply, TSitesArray& sites) {
    UpdateReplyReader::State state;
    ReadTopList(state, reply, "sites", sites, [](od::object& o, TSite& site) {
        site.id = Text(o, "id");
        ParseDecimalId(site.id); // kept as text, but it must still be an id
        site.site = Text(o, "site");
        ReadNestedList(o, "department", site.department, [](od::object& d, TDepartment& dept) {
            dept.department = Text(d, "department");
        });
    });
}

void ParseOps(const ReplyText& reply, TOperators& ops) {
    UpdateReplyReader().ReadOps(reply, ops);
}

void ParseUsers(const ReplyText& reply, TUsersSB& users) {
    UpdateReplyReader().ReadUsers(reply, users);
}

void ParseDialogs(const ReplyText& reply, TUserDialog& dialogs) {
    UpdateReplyReader().ReadDialogs(reply, dialogs);
}

void ParseRequestDialogs(const ReplyText& reply, TUserDialog& dialogs) {
    UpdateReplyReader().ReadRequestDialogs(reply, dialogs);
}

void ParseUserTyping(const ReplyText& reply, TUserTyping& typing) {
    UpdateReplyReader::State state;
    JsonReply json(state, reply);
    for (auto element : Array(json.Member("usertyping"), "usertyping")) {
        od::object o = Take(element.get_object(), "usertyping", "element is not an object");
        typing.watch = Text(o, "watch");
        typing.onsitetime = Text(o, "onsitetime");
        typing.pageviews = Text(o, "pageviews");
        typing.visits = Text(o, "visits");
        typing.usrtyping = Text(o, "usrtyping");
    }
}

void ParseHistory(const ReplyText& reply, TStartOTUD1& history) {
    UpdateReplyReader::State state;
    ReadTopList(state, reply, "dialogs", history, [](od::object& o, TStartOTUD& message) {
        message.msg = Text(o, "msg");
        message.dtime = Text(o, "dtime");
        message.toop = Text(o, "toop");
    });
}
