#pragma once

#include <string>

namespace httplib {
class Server;
struct Request;
} // namespace httplib

namespace devservice {

// cpp-httplib always splits a multipart/form-data body into its own parts and drops the part
// headers the wire contract is about. Installed as the server's pre-routing handler, this
// keeps the request's content type aside, so that a content-reader handler gets the raw body.
// It must be the server's only pre-routing handler. Without compressedReplies it also drops
// the client's Accept-Encoding, so that no reply is compressed.
void KeepFormBodiesRaw(httplib::Server& server, bool compressedReplies = true);

// The content type as the client sent it.
std::string SentContentType(const httplib::Request& request);

} // namespace devservice
