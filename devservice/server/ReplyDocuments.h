#pragma once

#include "ServiceState.h"

#include <string>
#include <vector>

namespace devservice {

// The JSON documents the console reads, every member it reads present, in its reading order.
std::string SignInReplyJson(const SignInView& view);
std::string UpdateReplyJson(const UpdateView& view);
std::string TypingReplyJson(const TypingView& view);
std::string HistoryReplyJson(const std::vector<MessageView>& history);
// The replies the console does not read: whether the action changed anything.
std::string ActionReplyJson(bool done);

} // namespace devservice
