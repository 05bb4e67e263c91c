#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <vector>

namespace chat {

// The chat page of the main window (WebBrowser1). The page's script API is asynchronous, so the
// body markup it shows is mirrored here: what the console last wrote plus the blocks it added,
// brought up to date whenever the page itself moves or fills the message column. Script calls
// wait until the page has loaded; if the renderer dies the page is rebuilt from the mirror.
class ChatPage : public QWebEngineView {
    Q_OBJECT

public:
    explicit ChatPage(QWidget* parent = nullptr);
    ~ChatPage() override;

    // Loads the page with ServiceBase() as its base URL, so the bubble pictures come from the
    // service; the body then shows the mirror (the empty markup until a markup is shown).
    // Throws std::length_error if the page is too large for the engine to load.
    void WriteChatPage();
    // The same for a service at serviceBase; only that service's certificate may be vouched for
    // by the extra CA.
    void WriteChatPage(const QString& serviceBase);

    // Replaces the body with markup and scrolls to its end.
    void ShowMarkup(const QString& markup);

    // Adds the blocks to the shown markup by the adding rule and scrolls to the end.
    void AddBlocksToShownPage(const QString& blocks);

    // The body markup as the page shows it, including the column's current translation.
    QString ShownMarkup() const { return shown; }

    // Runs callback once every script call made before it has run in the page.
    void WhenIdle(std::function<void()> callback);

    // Reads the body's inner HTML from the page itself, after every earlier script call.
    void ReadPageMarkup(std::function<void(const QString&)> callback);

private:
    struct PendingCall {
        QString script;
        std::function<void(const QVariant&)> done;
    };

    void LoadPage();
    void PageLoaded(bool ok);
    // Makes the page show the mirror (replacing its body if asked) and scrolls to the end.
    void SyncBody(bool replaceBody);
    void RunScript(const QString& script, std::function<void(const QVariant&)> done);
    void BodyReported(int generation, const QString& body);

    QString pageHtml;
    QUrl baseUrl;
    QString shown;
    bool loaded = false;
    // Number of the last body state the console set in the page; the page tags its reports with
    // it, so a report about a body that has since been replaced is recognised.
    int shownGeneration = 0;
    std::vector<PendingCall> pending;
};

} // namespace chat
