#include "chat/ChatPage.h"

#include "chat/ChatPageHtml.h"
#include "service/MessageBlocks.h"
#include "service/MessageLinks.h"
#include "service/ServiceClient.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace chat {

// Carries the page's reports to the console. It lives in the console's own script world only:
// the page's script cannot reach it.
class PageReports : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

public Q_SLOTS:
    void BodyChanged(int generation, const QString& body) { Q_EMIT bodyChanged(generation, body); }
    void UndeliveredClicked(int mark) { Q_EMIT undeliveredClicked(mark); }
    void OpenLink(const QString& address) { Q_EMIT linkClicked(address); }

    // The addresses in each of texts, for the page to show as links: for each text, a list of
    // {start, length, href, shown, title}.
    QJsonArray FindLinks(const QJsonArray& texts) {
        QJsonArray found;
        for (const QJsonValue& text : texts) {
            QJsonArray links;
            for (const MessageLink& link : FindMessageLinks(text.toString())) {
                links.append(QJsonObject{
                    {u"start"_s, link.start},
                    {u"length"_s, link.length},
                    {u"href"_s, link.address.toString(QUrl::FullyEncoded)},
                    {u"shown"_s, link.shown},
                    {u"title"_s, link.title},
                });
            }
            found.append(links);
        }
        return found;
    }

Q_SIGNALS:
    void bodyChanged(int generation, const QString& body);
    void undeliveredClicked(int mark);
    void linkClicked(const QString& address);
};

namespace {

// setHtml loads the page as a data: URL, which the engine refuses beyond 2 MB.
constexpr qsizetype MaxPageUrlBytes = 2 * 1024 * 1024;

// The bubble pictures come from the service, whose certificate may be issued by the extra CA
// that the console trusts besides the system roots; the engine knows the system roots only.
// Only that one complaint, about the service itself, is overruled, and only for a chain that
// the extra CA really vouches for.
bool IssuedByExtraCaToService(const QWebEngineCertificateError& error, const QUrl& service) {
    if (error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid)
        return false;
    const QUrl url = error.url();
    if (url.scheme() != service.scheme() || url.host() != service.host() ||
        url.port(443) != service.port(443))
        return false;
    QList<QByteArray> chain;
    for (const QSslCertificate& certificate : error.certificateChain())
        chain.append(certificate.toDer());
    return VerifiesWithExtraCa(chain, url.host());
}

// The chat page goes nowhere: it is only ever the page that the console loads itself.
class LockedPage : public QWebEnginePage {
public:
    LockedPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent) {
        connect(this, &QWebEnginePage::certificateError, this,
                [this](QWebEngineCertificateError error) {
                    if (IssuedByExtraCaToService(error, service))
                        error.acceptCertificate();
                    else
                        error.rejectCertificate();
                });
    }

    void AllowNextLoad() { loadAllowed = true; }
    void SetService(const QUrl& url) { service = url; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const bool ownLoad =
            loadAllowed && isMainFrame && type == NavigationTypeTyped && url.scheme() == u"data"_s;
        if (ownLoad)
            loadAllowed = false;
        return ownLoad;
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    bool loadAllowed = false;
    QUrl service;
};

// Runs in the console's own script world beside the page. It makes the console's two changes of
// the page, each numbered by the console: ShowBody replaces the body, AppendBlocks adds blocks at
// the end of the message column and applies only on top of the change just before it, so a call
// that reaches a document the console has since reloaded changes nothing. Whenever the column
// changes (the console adds blocks, the wheel moves it, the page adds a bubble), it reports the
// whole body, tagged with the number of the last change of the console that it holds.
QString ConsoleScript() {
    QFile channelScript(u":/qtwebchannel/qwebchannel.js"_s);
    if (!channelScript.open(QIODevice::ReadOnly))
        throw std::runtime_error("the web channel script of Qt is missing");
    static const QString script = ChatResourceText(u":/chat/chat-console.js"_s);
    return QString::fromUtf8(channelScript.readAll()) + u"\n"_s + script;
}

// A JavaScript string literal that holds text as text, whatever it contains.
QString JsString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

ChatPage::ChatPage(QWidget* parent)
    : QWebEngineView(parent)
    , openLink([](const QUrl& address) { QDesktopServices::openUrl(address); }) {
    // Off the record: the page stores nothing on disk, so no two consoles (or test programs)
    // ever share a profile folder. The profile is the page's child so that it outlives the page.
    auto* profile = new QWebEngineProfile;
    // Made before the channel and its object, so it is destroyed before them.
    auto* lockedPage = new LockedPage(profile, this);
    profile->setParent(lockedPage);
    QWebEngineSettings* settings = lockedPage->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // The page declares no icon, so the engine would ask the service for /favicon.ico at every
    // load: it asks the service only for what the markup names.
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    setPage(lockedPage);
    setContextMenuPolicy(Qt::NoContextMenu);

    auto* reports = new PageReports(this);
    auto* channel = new QWebChannel(this);
    channel->registerObject(u"reports"_s, reports);
    lockedPage->setWebChannel(channel, QWebEngineScript::ApplicationWorld);

    QWebEngineScript script;
    script.setName(u"chat-page-console"_s);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(ConsoleScript());
    lockedPage->scripts().insert(script);

    connect(reports, &PageReports::bodyChanged, this, &ChatPage::BodyReported);
    connect(reports, &PageReports::undeliveredClicked, this, &ChatPage::undeliveredMarkClicked);
    connect(reports, &PageReports::linkClicked, this, &ChatPage::LinkClicked);
    connect(lockedPage, &QWebEnginePage::loadFinished, this, &ChatPage::PageLoaded);
    // Queued: the engine is still tearing the dead renderer down when it reports.
    connect(lockedPage, &QWebEnginePage::renderProcessTerminated, this, &ChatPage::LoadPage,
            Qt::QueuedConnection);
}

ChatPage::~ChatPage() = default;

void ChatPage::WriteChatPage() {
    WriteChatPage(ServiceBase());
}

void ChatPage::WriteChatPage(const QString& serviceBase) {
    QString html = ChatPageHtml(serviceBase);
    if (html.toUtf8().toPercentEncoding().size() > MaxPageUrlBytes)
        throw std::length_error("the chat page is larger than the engine can load");
    pageHtml = std::move(html);
    baseUrl = QUrl(serviceBase + u"/"_s);
    static_cast<LockedPage*>(page())->SetService(QUrl(serviceBase));
    LoadPage();
}

void ChatPage::ShowMarkup(const QString& markup) {
    mirror.Set(markup);
    ShowMirror();
}

void ChatPage::AddBlocksToShownPage(const QString& blocks) {
    // Until the page has loaded there is nothing to add to: it will show the mirror whole.
    if (!loaded) {
        mirror.Add(blocks);
        return;
    }
    const int step = mirror.Append(blocks);
    RunScript(u"AppendBlocks("_s + QString::number(step) + u", "_s + JsString(blocks) + u")"_s, {});
}

void ChatPage::RemoveUndeliveredMark(int mark) {
    const QString without = WithoutUndeliveredMark(mirror.Shown(), mark);
    if (without != mirror.Shown())
        ShowMarkup(without);
}

void ChatPage::SetLinkOpener(LinkOpener opener) {
    openLink = std::move(opener);
}

void ChatPage::LinkClicked(const QString& address) {
    // The page only asks for the links the console made, but what it asks is checked again.
    if (const std::optional<QUrl> openable = OpenableAddress(address))
        openLink(*openable);
}

void ChatPage::WhenIdle(std::function<void()> callback) {
    RunScript(u"0"_s, [callback = std::move(callback)](const QVariant&) { callback(); });
}

void ChatPage::ReadPageMarkup(std::function<void(const QString&)> callback) {
    RunScript(u"BodyMarkup()"_s, [callback = std::move(callback)](const QVariant& value) {
        callback(value.toString());
    });
}

void ChatPage::LoadPage() {
    if (pageHtml.isEmpty())
        return;
    loaded = false;
    // Reports of the document being replaced no longer count.
    mirror.Replace();
    static_cast<LockedPage*>(page())->AllowNextLoad();
    setHtml(pageHtml, baseUrl);
}

void ChatPage::PageLoaded(bool ok) {
    // A refused navigation also ends in a failed load; the page stays as it was.
    if (!ok || loaded)
        return;
    loaded = true;
    ShowMirror();
    std::vector<PendingCall> calls;
    calls.swap(pending);
    for (PendingCall& call : calls)
        RunScript(call.script, std::move(call.done));
}

void ChatPage::ShowMirror() {
    if (!loaded)
        return;
    const int step = mirror.Replace();
    RunScript(u"ShowBody("_s + QString::number(step) + u", "_s + JsString(mirror.Shown()) + u")"_s,
              {});
}

void ChatPage::RunScript(const QString& script, std::function<void(const QVariant&)> done) {
    if (!loaded) {
        pending.push_back({script, std::move(done)});
        return;
    }
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, done);
}

void ChatPage::BodyReported(int step, const QString& body) {
    mirror.Reported(step, body);
}

} // namespace chat

#include "ChatPage.moc"
