#pragma once

#include "service/Records.h"
#include "service/ReplyError.h"
#include "service/ReplyText.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>

// Replies larger than this are refused before parsing.
inline constexpr qsizetype MaxJsonReplyBytes = 64 * 1024 * 1024;

// The top-level member as text: a string's value, a number or literal as written, null as "".
QString GetJsonString(const ReplyText& reply, const char* key);

// What one reading of "users" found changed since the reading before it by the same reader. The
// visitors not named here came byte for byte as they were then.
struct VisitorChanges {
    // This reading, and the one the changes are counted from: 0 when there is none (the reader's
    // first reading, or the first after a fault or after letting go of a large reply), and every
    // visitor then counts as new. Readings are numbered across all readers.
    quint64 reading = 0;
    quint64 since = 0;
    // The places in the list of the visitors who are new or changed in any byte, in list order;
    // with them, now and then, one who only moved among the others and was read again.
    QList<qsizetype> changed;
    // The visitors of that reading whose id is in this one no more.
    QList<int32_t> left;
};

// The update reply read into its four lists, each with the error that cut its reading short.
// Applied in order, so a list that fails to read ends the tick where reading the lists one after
// the other would.
struct UpdateReply {
    TOperators ops;
    TUsersSB users;
    VisitorChanges usersChanges;
    TUserDialog dialogs;
    TUserDialog requests;
    std::exception_ptr opsError;
    std::exception_ptr usersError;
    std::exception_ptr dialogsError;
    std::exception_ptr requestsError;
};

// Reads one update reply after another. Most of a reply is as the one before it, so a reader
// keeps what it learnt of the last one: its checked index, which the four lists of one reply
// share, the operators as they came, and each visitor's text with the record made of it. What it
// keeps is its own, so readers never see each other's replies; one thread at a time reads with
// it. After a reply far larger than the next, what was sized for it is let go.
class UpdateReplyReader {
public:
    UpdateReplyReader();
    ~UpdateReplyReader();
    UpdateReplyReader(const UpdateReplyReader&) = delete;
    UpdateReplyReader& operator=(const UpdateReplyReader&) = delete;

    UpdateReply Read(const ReplyText& reply);
    // The lists one by one, as the free readers below read them.
    void ReadOps(const ReplyText& reply, TOperators& ops);
    void ReadUsers(const ReplyText& reply, TUsersSB& users);
    // The same, telling what changed since this reader's last reading of "users" (nothing
    // meaningful when it throws).
    void ReadUsers(const ReplyText& reply, TUsersSB& users, VisitorChanges& changes);
    void ReadDialogs(const ReplyText& reply, TUserDialog& dialogs);
    void ReadRequestDialogs(const ReplyText& reply, TUserDialog& dialogs);

    // What a reader keeps; the readers' source defines it.
    struct State;

private:
    std::unique_ptr<State> state;
};

// One update reply with a reader of its own.
UpdateReply ReadUpdateReply(const ReplyText& reply);

// The free readers read one reply each, with nothing kept from an earlier one.
// The list readers empty their output first; on an error the records read so far stay, the
// last one filled up to the failing member, and ReplyError is thrown.
void ParseSites(const ReplyText& reply, TSitesArray& sites);
void ParseOps(const ReplyText& reply, TOperators& ops);
void ParseUsers(const ReplyText& reply, TUsersSB& users);
void ParseDialogs(const ReplyText& reply, TUserDialog& dialogs);
void ParseRequestDialogs(const ReplyText& reply, TUserDialog& dialogs);

// Overwrites the record from each element of "usertyping" in turn: the last element wins.
void ParseUserTyping(const ReplyText& reply, TUserTyping& typing);

// The earlier messages that starting a dialog returns ("dialogs" of the history reply).
void ParseHistory(const ReplyText& reply, TStartOTUD1& history);

// "-?[0-9]+" within 32 bits, else ReplyError.
int32_t ParseDecimalId(const QString& text);
