#include "RawBody.h"

#include <httplib.h>

namespace devservice {
namespace {
constexpr const char* SentTypeHeader = "X-Ulmora-Sent-Content-Type";
}

void KeepFormBodiesRaw(httplib::Server& server, bool compressedReplies) {
    server.set_pre_routing_handler(
        [compressedReplies](const httplib::Request& request, httplib::Response&) {
            // The request object is the server's own, not a constant: only the view handed to
            // handlers is const.
            auto& headers = const_cast<httplib::Request&>(request).headers;
            headers.erase(SentTypeHeader); // a client cannot pose as the original content type
            if (!compressedReplies)
                headers.erase("Accept-Encoding");
            const auto type = headers.find("Content-Type");
            if (type != headers.end()) {
                std::string sent = type->second;
                headers.erase(type);
                headers.emplace(SentTypeHeader, std::move(sent));
                headers.emplace("Content-Type", "application/octet-stream");
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
}

std::string SentContentType(const httplib::Request& request) {
    return request.get_header_value(SentTypeHeader);
}

} // namespace devservice
