#pragma once

#include "FormDecoder.h"
#include "ServiceState.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devservice {

// One answered POST of the console.
struct ServiceAnswer {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::string error;  // why a request was rejected: one line
    int operatorId = 0; // whose cookie the request carried; for a sign-in, who signed in
    DecodedForm form;
};

bool IsServiceEndpoint(std::string_view path);

// The fields an endpoint takes, in order. The sign-in has two forms: the cookie alone, or the
// cookie, e-mail and password; fieldCount picks one.
std::vector<ExpectedField> ExpectedFieldsOf(std::string_view path, size_t fieldCount);

// Decodes the body, holds it to the wire contract (fields, order, part headers, encodings and
// the form of their values) and applies it to the state. A rejection is status 400 with the
// reason; a cookie that signs nobody in changes nothing and gets an empty document.
ServiceAnswer AnswerServiceRequest(ServiceState& state, std::string_view path,
                                   std::string_view contentType, std::string_view body);

// "-?[0-9]+" within 32 bits, as all ids travel.
std::optional<int> ParseDecimalId(std::string_view text);

// The "usersmsgtime" document exactly as the console writes it:
// [{"userid":"ID","lastmsgtime":"TIME"},...] with TIME empty or a service time.
std::optional<std::vector<DialogTime>> ParseUsersMsgTime(std::string_view text, std::string& error);

// A reason fit for one line of a reply: control characters replaced, cut to a sane length.
std::string OneLine(std::string_view text);

} // namespace devservice
