#pragma once

#include <stdexcept>

// A reply that arrived but does not read as its document: not JSON, not an object, a member
// missing or of the wrong kind, an id that is not a decimal integer, a time of the wrong form,
// text in a charset the console cannot decode.
class ReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
