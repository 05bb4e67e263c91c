#pragma once

#include <QString>

#include <vector>

namespace chat {

// The body markup of the chat page as the console knows it. The page's script API is
// asynchronous, so this is what the console last wrote plus the blocks it added, with the
// column's translation (and any bubble) as the page last reported them. Every change the console
// makes to the page is numbered; the page tags its reports with the number of the last change it
// holds. Knows no browser engine: the chat page drives it.
class ChatPageMirror {
public:
    ChatPageMirror();

    const QString& Shown() const { return shown; }

    // The console's own markup, which the page will be given whole.
    void Set(const QString& markup) { shown = markup; }
    // Adds blocks to the markup by the adding rule, for the page to be given whole later.
    void Add(const QString& blocks);

    // The page is given the markup whole, or a fresh document: reports of the body it held
    // before no longer count. Returns the change's number.
    int Replace();
    // Adds blocks (as Add) that the page adds on top of what it holds. Returns the change's number.
    int Append(const QString& blocks);

    // The page reports its whole body, holding the console's changes up to step: its own moves
    // stand, and the blocks it had not yet added when it reported go on top.
    void Reported(int step, const QString& body);

private:
    struct UnconfirmedAppend {
        int step;
        QString blocks;
    };

    QString shown;
    int sentStep = 0;
    // Reports of a body older than the last replacement no longer count.
    int replacedAt = 0;
    // Blocks sent since then that no report of the page holds yet.
    std::vector<UnconfirmedAppend> unconfirmed;
};

} // namespace chat
