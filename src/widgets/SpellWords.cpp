/*
 * Splits a line of text into words and picks those a dictionary can judge. WordsToCheck cuts the
 * line at white space, drops address tokens whole, finds the words inside the remaining tokens and
 * hands each to Judge, which adds it to the list or drops it. Positions count from the start of
 * the line, not of the token, and the list runs in ascending order without overlaps, which lets
 * WordAt stop at its first match.
 */
#include "widgets/SpellWords.h"

using namespace Qt::StringLiterals;

namespace {

// Part of a word only between two word characters; elsewhere it ends the word like punctuation.
bool IsJoiner(QChar c) {
    return c == u'-' || c == u'\'' || c == u'\u2019';
}

// Combining marks count, so a letter written as base plus accent does not break its word in two.
bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c.category() == QChar::Mark_NonSpacing;
}

// Whether the token is an address of some kind, which is never checked.
bool IsAddress(QStringView token) {
    return token.contains(u"://"_s) || token.startsWith(u"www."_s, Qt::CaseInsensitive) ||
           token.contains(u'@');
}

void Judge(QStringView line, int start, int end, std::vector<SpellWord>& words) {
    bool cyrillic = false, latin = false, other = false, digit = false, lower = false;
    int letters = 0;
    for (int i = start; i < end; ++i) {
        const QChar c = line.at(i);
        if (IsJoiner(c) || c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c.isDigit() || c.isNumber()) {
            digit = true;
            continue;
        }
        ++letters;
        if (c.isLower())
            lower = true;
        switch (c.script()) {
        case QChar::Script_Cyrillic:
            cyrillic = true;
            break;
        case QChar::Script_Latin:
            latin = true;
            break;
        default:
            other = true;
            break;
        }
    }
    // A single capital ("I", "Я") is a word; two or more with no small letter are capitals.
    const bool capitals = !lower && letters > 1;
    // With other scripts and letterless words ruled out, cyrillic == latin can only mean that both
    // were seen: "Qt-виджет" is dropped here. "МВД" goes as capitals, "5-й" for its digit.
    if (digit || other || capitals || letters == 0 || cyrillic == latin)
        return;
    words.push_back(
        {start, end - start,
         cyrillic ? platform::SpellLanguage::Russian : platform::SpellLanguage::English});
}

} // namespace

std::vector<SpellWord> WordsToCheck(QStringView line) {
    std::vector<SpellWord> words;
    const int size = int(line.size());
    int i = 0;
    while (i < size) {
        while (i < size && line.at(i).isSpace())
            ++i;
        const int tokenStart = i;
        while (i < size && !line.at(i).isSpace())
            ++i;
        const QStringView token = line.mid(tokenStart, i - tokenStart);
        // The token is empty only when white space ends the line; i is then at size and the outer
        // loop ends.
        if (token.isEmpty() || IsAddress(token))
            continue;
        int j = tokenStart;
        while (j < i) {
            if (!IsWordChar(line.at(j))) {
                ++j;
                continue;
            }
            const int wordStart = j;
            // Thus "-foo-" gives "foo", and "что--то" gives "что" and "то", as the first hyphen
            // has no word character after it.
            while (j < i &&
                   (IsWordChar(line.at(j)) || (IsJoiner(line.at(j)) && j + 1 < i &&
                                               IsWordChar(line.at(j + 1)) && j > wordStart)))
                ++j;
            // Parts joined by a dot (file.txt, example.com, т.е.) are names or abbreviations.
            const bool dotBefore = wordStart > tokenStart + 1 && line.at(wordStart - 1) == u'.' &&
                                   IsWordChar(line.at(wordStart - 2));
            // In "file.txt" the dot at 4 has "t" after it, so "file" is dropped; "txt" goes by
            // dotBefore. A full stop ending the token has nothing after it, so "end." is still
            // judged.
            const bool dotAfter = j + 1 < i && line.at(j) == u'.' && IsWordChar(line.at(j + 1));
            if (!dotBefore && !dotAfter)
                Judge(line, wordStart, j, words);
        }
    }
    return words;
}

// The column is a cursor position between characters, so the end counts too: a word at 4 of length
// 3 matches 4 to 7. The pointer is into `words` and lasts only as long as that vector is
// unchanged.
const SpellWord* WordAt(const std::vector<SpellWord>& words, int column) {
    for (const SpellWord& word : words) {
        if (column >= word.start && column <= word.start + word.length)
            return &word;
    }
    return nullptr;
}
