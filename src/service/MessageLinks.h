#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <vector>

namespace chat {

// An address found in the text of a message, shown as a link in the chat page.
struct MessageLink {
    qsizetype start = 0; // where the address stands in the text, in UTF-16 units
    qsizetype length = 0;
    QUrl address;  // what a click opens
    QString shown; // what the link shows in place of the written address
    QString title; // the whole address, shown on hovering
};

// The address that a link may open, or nothing: only http and https addresses with a host and
// mailto addresses are opened. A host name whose letters mix scripts is given in its ASCII
// (punycode) form, so that a look-alike host is not opened under the name it imitates.
std::optional<QUrl> OpenableAddress(const QString& address);

// Whether the letters of a host name belong to more than one script. Latin mixed with the
// Chinese, Japanese or Korean scripts, as names in those languages are written, does not count.
bool HostMixesScripts(const QString& host);

// The http://, https://, www. and e-mail addresses in a message's text, in order. Punctuation
// that ends a sentence is not taken into an address, nor a closing bracket that opens nowhere
// in it; an address that OpenableAddress refuses stays text. A mixed-script host is shown in
// its ASCII form.
std::vector<MessageLink> FindMessageLinks(QStringView text);

} // namespace chat
