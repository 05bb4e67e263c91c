/*
 * Serves the visitor page and answers the calls its script makes. Arrive adds a visitor to the
 * service state and hands out a token; later calls present that token, which Api resolves to a
 * session before Act passes the action on to the state. The sessions are shared between requests
 * and guarded by the mutex. A session ends when the state no longer knows its visitor or when
 * RemoveIdleVisitors finds it unused for too long.
 */
#include "VisitorWidget.h"

#include "ControlApi.h"
#include "JsonInput.h"
#include "JsonWriter.h"
#include "PasswordHash.h"
#include "ServiceEndpoints.h"
#include "ServiceState.h"
#include "SitePages.h"
#include "VisitorPage.h"

#include <algorithm>

namespace devservice {
namespace {

WidgetAnswer Json(int status, std::string body) {
    return {status, "application/json; charset=utf-8", std::move(body), {}};
}

WidgetAnswer Refused(int status, std::string_view reason) {
    return Json(status, ErrorJson(reason));
}

// An action the state turned down is still a 200: the page tells it from a failed call by the done
// member and shows that the message was not delivered.
WidgetAnswer Done(bool done) {
    return Json(200, done ? R"({"done":true})" : R"({"done":false})");
}

// Counts the bytes that start a character, skipping continuation bytes of the form 10xxxxxx: "Да"
// has four bytes and counts as 2.
size_t Utf8Characters(std::string_view text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Cut to at most that many characters, never inside one.
std::string Utf8Prefix(std::string_view text, size_t characters) {
    // Stops at the first byte of the character after the last one allowed. For "Дом" and 2, that
    // is byte 4, where count is already 2, so the first four bytes are returned.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == characters)
            return std::string(text.substr(0, i));
    return std::string(text);
}

// A message the visitor writes: some text that is not only blanks, within the limit.
std::string MessageText(const JsonInput& input) {
    std::string text = input.Text("text", true);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw BadInput("the message is empty");
    if (Utf8Characters(text) > VisitorWidget::MaxMessageChars)
        throw BadInput("the message is longer than " +
                       std::to_string(VisitorWidget::MaxMessageChars) + " characters");
    return text;
}

const SitePage* FindPage(const SiteTheme& theme, std::string_view path) {
    for (const SitePage& page : theme.pages)
        if (page.path == path)
            return &page;
    return nullptr;
}

} // namespace

VisitorWidget::VisitorWidget(const DemoData& data, ServiceState& state, Clock clock)
    : sites(data.sites)
    , state(state)
    , clock(std::move(clock)) {}

// Gives the position in the list, which ThemeOfSite and the sites vector are indexed by. The state
// is asked as well, since a site can be removed while the list here stays as it was.
std::optional<size_t> VisitorWidget::SiteIndex(int siteId) const {
    for (size_t i = 0; i < sites.size(); ++i)
        if (sites[i].id == siteId && state.HasSite(siteId))
            return i;
    return std::nullopt;
}

WidgetAnswer VisitorWidget::Page(std::string_view siteQuery) const {
    const std::optional<int> siteId = ParseDecimalId(siteQuery);
    const std::optional<size_t> site = siteId ? SiteIndex(*siteId) : std::nullopt;
    if (!site)
        return {404, "text/plain; charset=utf-8", "Сайт не найден.\n", {}};
    // A new nonce for each answer, used in both the page and its policy header.
    const std::string nonce = RandomHex(16);
    return {200,
            "text/html; charset=utf-8",
            VisitorPageHtml(sites[*site], ThemeOfSite(*site), nonce),
            {{"Content-Security-Policy", VisitorPagePolicy(nonce)},
             {"X-Content-Type-Options", "nosniff"},
             {"Referrer-Policy", "no-referrer"},
             {"Cache-Control", "no-store"}}};
}

WidgetAnswer VisitorWidget::Api(std::string_view action, std::string_view token,
                                std::string_view body, std::string_view peerAddress) {
    try {
        if (action == "arrive")
            return Arrive(body, peerAddress);
        Session session;
        {
            // The lock covers only the lookup. The session is copied out, so Act runs without the
            // mutex and does not depend on the entry staying in the map.
            std::lock_guard lock(mutex);
            // Sessions are keyed by the digest, not by the token itself; storing, finding and
            // erasing must all go through Digest.
            const auto found = sessions.find(Digest(token));
            if (token.empty() || found == sessions.end())
                return Refused(401, "unknown or missing X-Widget-Token");
            // Each call with a known token counts as activity, the page's regular chat polling
            // included, so an open page keeps its visitor.
            found->second.lastSeen = clock();
            session = found->second;
        }
        WidgetAnswer answer = Act(action, session, body);
        // Act gives 410 only for a visitor the state no longer knows. The page then drops its
        // token and arrives again as a new visitor.
        if (answer.status == 410) {
            std::lock_guard lock(mutex);
            sessions.erase(Digest(token));
        }
        return answer;
    } catch (const BadInput& bad) {
        return Refused(400, bad.reason);
    }
}

WidgetAnswer VisitorWidget::Arrive(std::string_view body, std::string_view peerAddress) {
    const JsonInput input(body);
    const std::optional<size_t> site = SiteIndex(input.Integer("site"));
    if (!site)
        return Refused(404, "no such site");
    const SiteTheme& theme = ThemeOfSite(*site);
    // An unknown landing page is no error here: the visitor starts on the home page. The browse
    // action, in contrast, refuses one.
    const SitePage* landing = FindPage(theme, input.Text("page"));
    VisitorSeed seed;
    seed.siteId = sites[*site].id;
    seed.ip = std::string(peerAddress);
    seed.referrer = Utf8Prefix(input.Text("referrer"), MaxReferrerChars);
    seed.page = PageAddress(sites[*site], landing ? landing->path : theme.pages.front().path);
    const int id = state.AddVisitor(seed);
    // The site may have been removed since SiteIndex looked.
    if (id == 0)
        return Refused(404, "no such site");
    const std::string token = RandomHex(32);
    {
        std::lock_guard lock(mutex);
        sessions[Digest(token)] = {id, *site, clock()};
    }
    JsonWriter json;
    json.BeginObject();
    json.Member("token", token);
    json.EndObject();
    return Json(200, json.Take());
}

WidgetAnswer VisitorWidget::Act(std::string_view action, const Session& session,
                                std::string_view body) {
    const JsonInput input(body);
    const int id = session.visitorId;
    // Read before any action, as it also tells whether the visitor still exists.
    const VisitorChatView chat = state.VisitorChat(id);
    if (!chat.known)
        return Refused(410, "the visitor has left");
    if (action == "chat")
        return Json(200, VisitorChatJson(chat));
    if (action == "browse") {
        const SitePage* page = FindPage(ThemeOfSite(session.site), input.Text("page", true));
        if (!page)
            throw BadInput("\"page\" is not a page of the site");
        return Done(state.VisitorBrowses(id, PageAddress(sites[session.site], page->path)));
    }
    if (action == "typing")
        return Done(state.VisitorTyping(id, input.Flag("typing")));
    if (action == "request")
        return Done(state.RequestChat(id, MessageText(input)));
    if (action == "message")
        return Done(state.VisitorSays(id, MessageText(input)));
    return Refused(404, "no such action");
}

void VisitorWidget::RemoveIdleVisitors() {
    const TimePoint now = clock();
    // Held for the whole sweep, so no request can renew a session between the check and its
    // removal.
    std::lock_guard lock(mutex);
    std::erase_if(sessions, [&](const auto& entry) {
        if (now - entry.second.lastSeen <= IdleLimit)
            return false;
        state.RemoveVisitor(entry.second.visitorId);
        return true;
    });
}

} // namespace devservice
