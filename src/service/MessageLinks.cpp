#include "service/MessageLinks.h"

#include <algorithm>
#include <initializer_list>
#include <set>

using namespace Qt::StringLiterals;

namespace chat {

namespace {

bool WordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Space, control and format characters (the bidi isolates put around right-to-left text among
// them) end an address, and so do the characters that set one apart in text. A backslash too:
// browsers read it as a slash, so "http://a\@b" would show one host and open another.
bool EndsAddress(QChar c) {
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    // Only a lone surrogate is met here, as AddressEnd steps over whole pairs before it asks.
    case QChar::Other_Surrogate:
        return true;
    default:
        return QStringView(u"<>\"`\\«»“”").contains(c);
    }
}

// Where an address that starts at from ends, without the punctuation that closes the sentence
// around it.
qsizetype AddressEnd(QStringView text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size()) {
        if (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate())
            end += 2;
        else if (EndsAddress(text[end]))
            break;
        else
            ++end;
    }
    while (end > from) {
        const QChar last = text[end - 1];
        if (QStringView(u".,:;!?'…").contains(last)) {
            --end;
            continue;
        }
        const qsizetype bracket = QStringView(u")]}").indexOf(last);
        if (bracket >= 0) {
            const QStringView address = text.sliced(from, end - from);
            if (address.count(QStringView(u"([{")[bracket]) < address.count(last)) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

// The host as written in an address whose authority starts at authority: after any user part,
// before any port.
std::pair<qsizetype, qsizetype> HostSpan(QStringView address, qsizetype authority) {
    qsizetype end = authority;
    while (end < address.size() && !QStringView(u"/?#").contains(address[end]))
        ++end;
    const qsizetype at = address.sliced(authority, end - authority).lastIndexOf(u'@');
    const qsizetype start = at < 0 ? authority : authority + at + 1;
    // A bracketed IPv6 host has colons of its own, so it is not cut at the last one, and a port
    // after it stays in the span.
    if (start < end && address[start] != u'[') {
        const qsizetype colon = address.sliced(start, end - start).lastIndexOf(u':');
        if (colon >= 0)
            end = start + colon;
    }
    return {start, end - start};
}

bool LocalPartChar(QChar c) {
    return c.isLetterOrNumber() || QStringView(u"._%+-").contains(c);
}

bool DomainChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'.';
}

// A domain of at least two labels that ends in a name: letters, or an ASCII-encoded name.
bool MailDomain(QStringView domain) {
    const QList<QStringView> labels = domain.split(u'.');
    if (labels.size() < 2 ||
        std::ranges::any_of(labels, [](QStringView label) { return label.isEmpty(); }))
        return false;
    const QStringView top = labels.last();
    return top.startsWith(u"xn--", Qt::CaseInsensitive) ||
           (top.size() >= 2 && std::ranges::all_of(top, [](QChar c) { return c.isLetter(); }));
}

// The host's ASCII form and whether it is to be shown and opened in it.
struct CheckedHost {
    QString ace;
    bool mixed = false;
};

std::optional<CheckedHost> CheckHost(const QString& host) {
    // The host is encoded and then decoded again, so a name typed in its "xn--" form is judged by
    // the letters it stands for. The whitelist is ignored because QUrl would otherwise leave some
    // names encoded, and their scripts would not be seen.
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return std::nullopt;
    return CheckedHost{QString::fromLatin1(ace),
                       HostMixesScripts(QUrl::fromAce(ace, QUrl::IgnoreIDNWhitelist))};
}

std::optional<MessageLink> WebLinkAt(QStringView text, qsizetype start) {
    const bool bare = text.sliced(start).startsWith(u"www.", Qt::CaseInsensitive);
    const qsizetype end = AddressEnd(text, start);
    const QString written = text.sliced(start, end - start).toString();
    if (bare && written.size() <= 4)
        return std::nullopt;
    const qsizetype authority = bare ? 0 : written.indexOf(u"://") + 3;
    const auto [hostStart, hostLength] = HostSpan(written, authority);
    // "www.name@mail.ru" is an e-mail address, not a site with a user part.
    if (bare && hostStart != 0)
        return std::nullopt;
    const QString prefix = bare ? u"http://"_s : QString();
    const std::optional<QUrl> address = OpenableAddress(prefix + written);
    if (!address)
        return std::nullopt;
    QString shown = written;
    const std::optional<CheckedHost> host = CheckHost(written.sliced(hostStart, hostLength));
    // The span was measured in written, so it fits shown only while the two are still equal.
    if (host && host->mixed)
        shown.replace(hostStart, hostLength, host->ace);
    return MessageLink{start, end - start, *address, shown, prefix + shown};
}

std::optional<MessageLink> MailLinkAround(QStringView text, qsizetype at, qsizetype notBefore) {
    qsizetype start = at;
    // Stopping at notBefore, the end of the link found last, keeps two links from overlapping.
    while (start > notBefore && LocalPartChar(text[start - 1]))
        --start;
    while (start < at && text[start] == u'.')
        ++start;
    qsizetype end = at + 1;
    while (end < text.size() && DomainChar(text[end]))
        ++end;
    while (end > at + 1 && (text[end - 1] == u'.' || text[end - 1] == u'-'))
        --end;
    const QStringView local = text.sliced(start, at - start);
    const QStringView domain = text.sliced(at + 1, end - at - 1);
    if (local.isEmpty() || !MailDomain(domain))
        return std::nullopt;
    const std::optional<QUrl> address =
        OpenableAddress(u"mailto:"_s + local.toString() + u'@' + domain.toString());
    const std::optional<CheckedHost> host = CheckHost(domain.toString());
    if (!address || !host)
        return std::nullopt;
    const QString shown = local.toString() + u'@' + (host->mixed ? host->ace : domain.toString());
    return MessageLink{start, end - start, *address, shown, u"mailto:"_s + shown};
}

bool WebAddressStarts(QStringView text, qsizetype at) {
    const QStringView rest = text.sliced(at);
    if (rest.startsWith(u"http://", Qt::CaseInsensitive) ||
        rest.startsWith(u"https://", Qt::CaseInsensitive))
        return at == 0 || !WordChar(text[at - 1]);
    if (rest.startsWith(u"www.", Qt::CaseInsensitive))
        return at == 0 ||
               !(WordChar(text[at - 1]) || QStringView(u".-@/:%+").contains(text[at - 1]));
    return false;
}

} // namespace

bool HostMixesScripts(const QString& host) {
    std::set<QChar::Script> scripts;
    for (const char32_t c : host.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        // Digits, hyphens and dots belong to no single script and must not count, or nearly every
        // host would look mixed.
        if (script != QChar::Script_Common && script != QChar::Script_Inherited &&
            script != QChar::Script_Unknown)
            scripts.insert(script);
    }
    const auto within = [&scripts](std::initializer_list<QChar::Script> allowed) {
        return std::ranges::all_of(scripts, [allowed](QChar::Script script) {
            return std::ranges::find(allowed, script) != allowed.end();
        });
    };
    // The whole host is judged, not each label: "почта.рф" is Cyrillic alone, while "почта.com"
    // adds Latin and counts as mixed. The three sets are the combinations allowed together, as in
    // Japanese, Chinese and Korean names; a host has to fit entirely within one of them.
    return scripts.size() > 1 &&
           !within({QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hiragana,
                    QChar::Script_Katakana}) &&
           !within({QChar::Script_Latin, QChar::Script_Han, QChar::Script_Bopomofo}) &&
           !within({QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hangul});
}

std::optional<QUrl> OpenableAddress(const QString& address) {
    QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        const QString host = url.host(QUrl::FullyDecoded);
        // An address of IP version 6 is written in digits and colons, of no script.
        if (host.contains(u':'))
            return url;
        const std::optional<CheckedHost> checked = host.isEmpty() ? std::nullopt : CheckHost(host);
        if (!checked)
            return std::nullopt;
        if (checked->mixed)
            url.setHost(checked->ace);
        return url;
    }
    if (scheme == u"mailto") {
        const QString path = url.path(QUrl::FullyDecoded);
        const qsizetype at = path.lastIndexOf(u'@');
        if (at <= 0 || !url.host().isEmpty())
            return std::nullopt;
        // A path that ends in "@" leaves an empty domain, which CheckHost turns down.
        const std::optional<CheckedHost> checked = CheckHost(path.sliced(at + 1));
        if (!checked)
            return std::nullopt;
        if (checked->mixed)
            url.setPath(path.left(at + 1) + checked->ace, QUrl::DecodedMode);
        return url;
    }
    return std::nullopt;
}

std::vector<MessageLink> FindMessageLinks(QStringView text) {
    std::vector<MessageLink> links;
    qsizetype linkedTo = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        std::optional<MessageLink> link;
        if (WebAddressStarts(text, at))
            link = WebLinkAt(text, at);
        else if (text[at] == u'@')
            link = MailLinkAround(text, at, linkedTo);
        if (link) {
            linkedTo = link->start + link->length;
            // The loop adds one, so the scan resumes right after the link: with a start of 4 and a
            // length of 10, at becomes 13 and the next pass looks at 14.
            at = linkedTo - 1;
            links.push_back(std::move(*link));
        }
    }
    return links;
}

} // namespace chat
