#pragma once

#include "platform/SpellDictionary.h"

#include <QStringView>

#include <vector>

// One word of a line that is to be checked, and the dictionary that judges it.
struct SpellWord {
    int start = 0;
    int length = 0;
    platform::SpellLanguage language = platform::SpellLanguage::Russian;

    bool operator==(const SpellWord&) const = default;
};

// The words of one line that spelling checks, in order: a Cyrillic word goes to Russian, a Latin
// one to English. Skipped: addresses (anything with "://", "www." or "@"), names joined by dots
// (file.txt, example.com), words with digits, words mixing scripts or of another script, and
// words written in capitals (abbreviations). Inner hyphens and apostrophes stay in the word.
std::vector<SpellWord> WordsToCheck(QStringView line);

// The checked word of the line that covers `column`, if any.
const SpellWord* WordAt(const std::vector<SpellWord>& words, int column);
