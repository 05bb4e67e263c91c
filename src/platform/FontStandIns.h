#pragma once

namespace platform {

// Makes the metric-compatible stand-ins of the Windows fonts the windows are laid out with (Wine's
// Tahoma) known to Qt where they are installed but fontconfig does not list them, so that
// QFont("Tahoma") finds them. A real Tahoma, where there is one, is left to win. Call once,
// after the QGuiApplication exists; a stand-in that cannot be registered is a warning.
void RegisterFontStandIns();

} // namespace platform
