#include "platform/ProgramIdentity.h"

namespace platform {

// The values come from the build (one CMake variable each), on this file only.
QString ApplicationId() {
    return QStringLiteral(ULMORA_APP_ID);
}

QString ApplicationVersion() {
    return QStringLiteral(ULMORA_VERSION);
}

QString InstalledExecutable() {
    return QStringLiteral(ULMORA_INSTALLED_EXECUTABLE);
}

QString InstalledCommand() {
    return QStringLiteral(ULMORA_INSTALLED_COMMAND);
}

} // namespace platform
