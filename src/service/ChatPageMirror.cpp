/*
 * Keeps the console's copy of the page's markup right when reports come late, by laying the
 * appends that a report does not yet hold back on top of it.
 */
#include "service/ChatPageMirror.h"

#include "service/MessageBlocks.h"

#include <algorithm>
#include <utility>

namespace chat {

ChatPageMirror::ChatPageMirror()
    : shown(EmptyMarkup()) {}

void ChatPageMirror::Add(const QString& blocks) {
    shown = AddBlocks(std::move(shown), blocks);
}

int ChatPageMirror::Replace() {
    replacedAt = ++sentStep;
    unconfirmed.clear();
    return sentStep;
}

int ChatPageMirror::Append(const QString& blocks) {
    Add(blocks);
    ++sentStep;
    unconfirmed.push_back({sentStep, blocks});
    return sentStep;
}

void ChatPageMirror::Reported(int step, const QString& body) {
    // If a replacement was numbered 5, a report tagged 4 is dropped whole and one tagged 5 is
    // taken.
    if (step < replacedAt)
        return;
    std::erase_if(unconfirmed,
                  [step](const UnconfirmedAppend& append) { return append.step <= step; });
    QString markup = body;
    for (const UnconfirmedAppend& append : unconfirmed)
        markup = AddBlocks(std::move(markup), append.blocks);
    shown = std::move(markup);
}

} // namespace chat
