#pragma once

#include <QString>

namespace chat {

// The whole chat page: its three bubble classes, its wheel and message script and a body that
// holds the empty markup. The bubble borders are pictures of the service at serviceBase.
QString ChatPageHtml(const QString& serviceBase);

// The text of one of the chat page's scripts, kept in the program's resources as .js files;
// throws std::runtime_error when the program was built without it.
QString ChatResourceText(const QString& path);

} // namespace chat
