#pragma once

#include "service/Records.h"
#include "service/ReplyError.h"
#include "service/ReplyText.h"

#include <QString>

// Replies larger than this are refused before parsing.
inline constexpr qsizetype MaxJsonReplyBytes = 64 * 1024 * 1024;

// The top-level member as text: a string's value, a number or literal as written, null as "".
QString GetJsonString(const ReplyText& reply, const char* key);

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
