#pragma once

#include "FormDecoder.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace devservice {

// A request the service received, as tests read it back: decoded fields in order, with the
// secrets masked.
struct LoggedRequest {
    struct Field {
        std::string name;
        std::string encoding; // "plain" or "utf-8"
        std::string value;
    };
    std::string method;
    std::string path;
    int status = 0;
    std::string error;  // why it was rejected
    std::string fault;  // the injected fault it met: "status", "stall", "drop"
    int operatorId = 0; // whose cookie it carried, 0 for none or an unknown one
    std::vector<Field> fields;
};

// The last requests, oldest first. A cookie is shown only when it is "0" and a password never:
// both are "****", and operatorId tells whether the cookie signed somebody in.
class RequestLog {
public:
    static constexpr size_t Capacity = 10000;

    static std::vector<LoggedRequest::Field> MaskedFields(const DecodedForm& form);
    void Add(LoggedRequest request);
    std::vector<LoggedRequest> Snapshot() const;
    void Clear();

private:
    mutable std::mutex mutex;
    std::deque<LoggedRequest> requests;
};

} // namespace devservice
