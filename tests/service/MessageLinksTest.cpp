#include "service/MessageLinks.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Found {
    QString written; // the text the link stands for
    QString shown;
    QString address; // fully encoded
    QString title;

    bool operator==(const Found&) const = default;
    friend void PrintTo(const Found& found, std::ostream* out) {
        *out << '{' << found.written.toStdString() << " | " << found.shown.toStdString() << " | "
             << found.address.toStdString() << " | " << found.title.toStdString() << '}';
    }
};

std::vector<Found> LinksIn(const QString& text) {
    std::vector<Found> found;
    for (const chat::MessageLink& link : chat::FindMessageLinks(text))
        found.push_back({text.sliced(link.start, link.length), link.shown,
                         link.address.toString(QUrl::FullyEncoded), link.title});
    return found;
}

Found Plain(const QString& address) {
    return {address, address, address, address};
}

TEST(MessageLinks, FindsAddressesWhereTheyStandInTheText) {
    const struct {
        const char* label;
        QString text;
        std::vector<Found> links;
    } rows[] = {
        {"sentence end",
         u"Заказ: https://example.com/order?id=5."_s,
         {Plain(u"https://example.com/order?id=5"_s)}},
        {"brackets of the address kept, of the sentence dropped",
         u"(см. www.example.com/a_(b))"_s,
         {{u"www.example.com/a_(b)"_s, u"www.example.com/a_(b)"_s,
           u"http://www.example.com/a_(b)"_s, u"http://www.example.com/a_(b)"_s}}},
        {"e-mail",
         u"Пишите на support@example.ru, ответим"_s,
         {{u"support@example.ru"_s, u"support@example.ru"_s, u"mailto:support@example.ru"_s,
           u"mailto:support@example.ru"_s}}},
        {"quoted, with a path in Cyrillic",
         u"«HTTP://Example.com/путь»"_s,
         {{u"HTTP://Example.com/путь"_s, u"HTTP://Example.com/путь"_s,
           u"http://example.com/%D0%BF%D1%83%D1%82%D1%8C"_s, u"HTTP://Example.com/путь"_s}}},
        {"a comma inside an address is part of it",
         u"http://a.ru/x,y@b.ru"_s,
         {Plain(u"http://a.ru/x,y@b.ru"_s)}},
        {"one after another",
         u"сайт http://a.ru и почта y@b.ru"_s,
         {Plain(u"http://a.ru"_s),
          {u"y@b.ru"_s, u"y@b.ru"_s, u"mailto:y@b.ru"_s, u"mailto:y@b.ru"_s}}},
        {"the name of a www. mailbox",
         u"www.shop@mail.ru"_s,
         {{u"www.shop@mail.ru"_s, u"www.shop@mail.ru"_s, u"mailto:www.shop@mail.ru"_s,
           u"mailto:www.shop@mail.ru"_s}}},
        {"markup sent as text",
         u"<a href=javascript:alert(1)>http://example.com</a>"_s,
         {Plain(u"http://example.com"_s)}},
        {"a backslash does not hide the host",
         u"http://bank.ru\\@evil.ru"_s,
         {Plain(u"http://bank.ru"_s)}},
        {"between the isolates of right-to-left text",
         u"\u2068שלום http://example.com\u2069"_s,
         {Plain(u"http://example.com"_s)}},
        {"a host of one script is shown as written",
         u"http://пример.рф/"_s,
         {{u"http://пример.рф/"_s, u"http://пример.рф/"_s, u"http://xn--e1afmkfd.xn--p1ai/"_s,
           u"http://пример.рф/"_s}}},
        {"a host that mixes scripts is shown in ASCII",
         u"вход: http://аpple.com/login"_s,
         {{u"http://аpple.com/login"_s, u"http://xn--pple-43d.com/login"_s,
           u"http://xn--pple-43d.com/login"_s, u"http://xn--pple-43d.com/login"_s}}},
        {"a mail domain that mixes scripts",
         u"ivan@почта.com"_s,
         {{u"ivan@почта.com"_s, u"ivan@xn--80a1acny.com"_s, u"mailto:ivan@xn--80a1acny.com"_s,
           u"mailto:ivan@xn--80a1acny.com"_s}}},
        {"other schemes",
         u"javascript:alert(1) file:///etc/passwd data:text/html,x ftp://a.ru"_s,
         {}},
        {"inside a word", u"xhttp://example.com awww.example.com"_s, {}},
        {"no host", u"http:// https://. www. http:example.com"_s, {}},
        {"not mail", u"a@b @example.com x@example x@example.1"_s, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(LinksIn(row.text), row.links);
    }
}

TEST(MessageLinks, PositionsCountUtf16Units) {
    const QString text = u"😀 a@b.ru"_s;
    const std::vector<chat::MessageLink> links = chat::FindMessageLinks(text);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].start, 3);
    EXPECT_EQ(links[0].length, 6);
}

TEST(MessageLinks, OnlyWebAndMailAddressesOpen) {
    const struct {
        QString address;
        QString opened; // empty: refused
    } rows[] = {
        {u"https://example.com/a?b=1#c"_s, u"https://example.com/a?b=1#c"_s},
        {u"HTTP://EXAMPLE.COM/"_s, u"http://example.com/"_s},
        {u"mailto:a@example.com"_s, u"mailto:a@example.com"_s},
        {u"http://[::1]:8080/"_s, u"http://[::1]:8080/"_s},
        // As the page gives an address back: already in ASCII.
        {u"http://xn--pple-43d.com/"_s, u"http://xn--pple-43d.com/"_s},
        {u"http://аpple.com/"_s, u"http://xn--pple-43d.com/"_s},
        {u"mailto:a@аpple.com"_s, u"mailto:a@xn--pple-43d.com"_s},
        {u"javascript:alert(1)"_s, {}},
        {u"JavaScript://example.com/%0Aalert(1)"_s, {}},
        {u"file:///etc/passwd"_s, {}},
        {u"data:text/html,<b>x</b>"_s, {}},
        {u"ftp://example.com/"_s, {}},
        {u"about:blank"_s, {}},
        {u"http://"_s, {}},
        {u"http:example.com"_s, {}},
        {u"mailto:nobody"_s, {}},
        {u"mailto://a@example.com"_s, {}},
        {u""_s, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address.toStdString());
        const std::optional<QUrl> opened = chat::OpenableAddress(row.address);
        EXPECT_EQ(opened ? opened->toString(QUrl::FullyEncoded) : QString(), row.opened);
    }
}

TEST(MessageLinks, HostsMixScriptsOnlyAcrossAlphabets) {
    EXPECT_TRUE(chat::HostMixesScripts(u"аpple.com"_s));  // Cyrillic а
    EXPECT_TRUE(chat::HostMixesScripts(u"раураl.com"_s)); // a Cyrillic name under .com
    EXPECT_TRUE(chat::HostMixesScripts(u"παράδειγμα.ru"_s));
    EXPECT_FALSE(chat::HostMixesScripts(u"пример.рф"_s));
    EXPECT_FALSE(chat::HostMixesScripts(u"example-1.com"_s));
    EXPECT_FALSE(chat::HostMixesScripts(u"例え.テスト.jp"_s)); // Japanese is written so
    EXPECT_FALSE(chat::HostMixesScripts(u"xn--pple-43d.com"_s));
}

} // namespace
