#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class Hunspell;

namespace platform {

// The languages the reply box is checked in; each word goes to the dictionary of its script.
enum class SpellLanguage { Russian, English };

// Debian's Hunspell dictionaries and the operator's personal word list. A language whose
// dictionary is missing, unreadable or not UTF-8 is simply not checked: Has() is false for it and
// every word of it counts as correct.
class SpellDictionaries {
public:
    // The folder Debian's hunspell-ru and hunspell-en-us install into.
    static QString SystemFolder();
    // The personal word list: Ulmora/words.txt in the user's data folder, one word a line.
    static QString PersonalListPath();

    explicit SpellDictionaries(const QString& dictionaryFolder = SystemFolder());
    ~SpellDictionaries();
    SpellDictionaries(const SpellDictionaries&) = delete;
    SpellDictionaries& operator=(const SpellDictionaries&) = delete;

    bool Has(SpellLanguage language) const;
    // True when the dictionary knows the word, the personal list has it, or the language is
    // not checked.
    bool IsCorrect(SpellLanguage language, const QString& word) const;
    // At most `most` suggestions, best first; none when the language is not checked.
    QStringList Suggestions(SpellLanguage language, const QString& word, int most = 5) const;
    // Keeps the word in the personal list (written before it returns) and accepts it from now
    // on. False when the list cannot be written; the word is still accepted for this run.
    bool AddToPersonal(const QString& word);
    const QStringList& PersonalWords() const { return personal; }

private:
    std::unique_ptr<Hunspell> russian;
    std::unique_ptr<Hunspell> english;
    QStringList personal;

    Hunspell* For(SpellLanguage language) const;
};

} // namespace platform
