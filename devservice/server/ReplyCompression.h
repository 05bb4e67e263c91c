#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devservice {

// The content coding a reply goes out in: the best one the client's Accept-Encoding takes
// ("br", then "gzip"), or none.
enum class ContentCoding { Identity, Gzip, Brotli };

ContentCoding PreferredCoding(std::string_view acceptEncoding);

// The name as it goes into Content-Encoding; empty for Identity.
const char* CodingName(ContentCoding coding);

// The body in that coding; std::nullopt when the encoder fails.
std::optional<std::string> EncodeBody(std::string_view body, ContentCoding coding);

} // namespace devservice
