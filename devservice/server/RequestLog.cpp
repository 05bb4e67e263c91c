/*
 * Keeps a bounded history of requests in memory behind one mutex. Add stores a request as it
 * comes, so the caller must pass the fields through MaskedFields first; that function works on its
 * argument alone and takes no lock.
 */
#include "RequestLog.h"

namespace devservice {

std::vector<LoggedRequest::Field> RequestLog::MaskedFields(const DecodedForm& form) {
    std::vector<LoggedRequest::Field> fields;
    for (const DecodedField& field : form.fields) {
        const bool secret =
            field.name == "password" || (field.name == "cookies" && field.value != "0");
        fields.push_back({field.name, field.encoding == PartEncoding::Utf8 ? "utf-8" : "plain",
                          secret ? "****" : field.value});
    }
    return fields;
}

void RequestLog::Add(LoggedRequest request) {
    std::lock_guard lock(mutex);
    // Dropping the oldest entry before adding keeps the size at Capacity or below.
    if (requests.size() == Capacity)
        requests.pop_front();
    requests.push_back(std::move(request));
}

std::vector<LoggedRequest> RequestLog::Snapshot() const {
    std::lock_guard lock(mutex);
    // The copy is made under the lock, so the caller can read it while other requests are added.
    return {requests.begin(), requests.end()};
}

void RequestLog::Clear() {
    std::lock_guard lock(mutex);
    requests.clear();
}

} // namespace devservice
