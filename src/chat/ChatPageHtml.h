#pragma once

#include <QString>

namespace chat {

// The whole chat page: its three bubble classes, its wheel and message script and a body that
// holds the empty markup. The bubble borders are pictures of the service at serviceBase.
QString ChatPageHtml(const QString& serviceBase);

} // namespace chat
