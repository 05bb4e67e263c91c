#pragma once

#include "service/ChatPageMirror.h"

#include <QString>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <vector>

namespace chat {

// The chat page of the main window (WebBrowser1). The page's script API is asynchronous, so the
// body markup it shows is mirrored here (ChatPageMirror). Script calls wait until the page has
// loaded; if the renderer dies the page is rebuilt from the mirror.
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

    // Adds the blocks to the shown markup by the adding rule and scrolls to the end. Only the
    // new blocks travel to the page, which keeps its column, translation included.
    void AddBlocksToShownPage(const QString& blocks);

    // Takes the line of an undelivered message's mark off the page, if it shows it.
    void RemoveUndeliveredMark(int mark);

    // The body markup as the page shows it, including the column's current translation.
    QString ShownMarkup() const { return mirror.Shown(); }

    // Runs callback once every script call made before it has run in the page.
    void WhenIdle(std::function<void()> callback);

    // Reads the body's inner HTML from the page itself, after every earlier script call, with
    // each link shown as the text it was made from.
    void ReadPageMarkup(std::function<void(const QString&)> callback);

    // Addresses in the messages are shown as links; a click hands the address to the opener,
    // which is the desktop's browser or mail program unless set otherwise.
    using LinkOpener = std::function<void(const QUrl&)>;
    void SetLinkOpener(LinkOpener opener);

Q_SIGNALS:
    // The operator clicked the mark under a message the service did not take.
    void undeliveredMarkClicked(int mark);

private:
    struct PendingCall {
        QString script;
        std::function<void(const QVariant&)> done;
    };

    void LoadPage();
    void PageLoaded(bool ok);
    // Replaces the page's body with the mirror and scrolls to the end.
    void ShowMirror();
    void RunScript(const QString& script, std::function<void(const QVariant&)> done);
    void BodyReported(int step, const QString& body);
    void LinkClicked(const QString& address);

    QString pageHtml;
    QUrl baseUrl;
    ChatPageMirror mirror;
    bool loaded = false;
    std::vector<PendingCall> pending;
    LinkOpener openLink;
};

} // namespace chat
