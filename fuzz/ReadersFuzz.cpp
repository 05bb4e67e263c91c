// The reply readers on any text: a reply they cannot read ends in ReplyError, never in anything
// else.
#include "service/Readers.h"
#include "service/ServiceClient.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// A reply as it may come: a body said to be UTF-8 (read as it came when it is), or after a
// leading 0xFF byte, text of UTF-16 units as they are, lone surrogates included.
ReplyText Reply(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 0xFF) {
        QString text;
        for (size_t i = 1; i + 1 < size; i += 2)
            text += QChar(char16_t(data[i] | data[i + 1] << 8));
        return text;
    }
    return ReplyOf(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                   "application/json");
}

template <typename Read> void Expect(Read read) {
    try {
        read();
    } catch (const ReplyError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The update reader keeps what it found in the inputs before, as the update cycle's does
    // from tick to tick, so a run also reads replies after other replies.
    static UpdateReplyReader updates;
    const ReplyText reply = Reply(data, size);
    Expect([&] { updates.Read(reply); });
    for (const char* key : {"cookies", "error", "id", ""})
        Expect([&] { GetJsonString(reply, key); });
    Expect([&] {
        TSitesArray sites;
        ParseSites(reply, sites);
    });
    Expect([&] {
        TOperators ops;
        ParseOps(reply, ops);
    });
    Expect([&] {
        TUsersSB users;
        ParseUsers(reply, users);
    });
    Expect([&] {
        TUserDialog dialogs;
        ParseDialogs(reply, dialogs);
    });
    Expect([&] {
        TUserDialog dialogs;
        ParseRequestDialogs(reply, dialogs);
    });
    Expect([&] {
        TUserTyping typing;
        ParseUserTyping(reply, typing);
    });
    Expect([&] {
        TStartOTUD1 history;
        ParseHistory(reply, history);
    });
    return 0;
}
