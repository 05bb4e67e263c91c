#pragma once

#include <stdexcept>

namespace platform {

// No key could be read or made (no writable data directory, no randomness), so nothing can be
// protected. The text never holds the data being protected.
class DataProtectionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform
