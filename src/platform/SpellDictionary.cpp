/*
 * Checks words against two Hunspell dictionaries and a personal word list kept in a text file. The
 * constructor loads the dictionaries first, then reads the list and feeds its words to each
 * dictionary that loaded. Later calls go through For(), whose null result means the language is
 * not checked. AddToPersonal() changes the list and the dictionaries in memory before it rewrites
 * the file, so memory is never behind the disk.
 */
#include "platform/SpellDictionary.h"

#include <hunspell/hunspell.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

// The dictionary of `name` in `folder`, or nothing when its files are missing or it declares an
// encoding other than UTF-8: Hunspell takes words as bytes of that encoding, and we only hand
// it UTF-8.
std::unique_ptr<Hunspell> LoadDictionary(const QString& folder, const QString& name) {
    const QString aff = folder + u'/' + name + u".aff"_s;
    const QString dic = folder + u'/' + name + u".dic"_s;
    // Hunspell's constructor reports no error for a missing file, so both files are checked before
    // it runs.
    if (!QFileInfo(aff).isReadable() || !QFileInfo(dic).isReadable())
        return nullptr;
    auto dictionary = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                 QFile::encodeName(dic).constData());
    const QString encoding = QString::fromStdString(dictionary->get_dic_encoding()).toUpper();
    if (encoding != u"UTF-8"_s && encoding != u"UTF8"_s)
        return nullptr;
    return dictionary;
}

// Gives an empty list when the file cannot be opened. Blank lines and repeats are dropped, and the
// order of first appearance is kept.
QStringList ReadPersonalList() {
    QFile file(SpellDictionaries::PersonalListPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList words;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString word = line.trimmed();
        if (!word.isEmpty() && !words.contains(word))
            words.append(word);
    }
    return words;
}

} // namespace

QString SpellDictionaries::SystemFolder() {
    return u"/usr/share/hunspell"_s;
}

QString SpellDictionaries::PersonalListPath() {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dataHome.isEmpty() ? QString() : dataHome + u"/Ulmora/words.txt"_s;
}

SpellDictionaries::SpellDictionaries(const QString& dictionaryFolder)
    : russian(LoadDictionary(dictionaryFolder, u"ru_RU"_s))
    , english(LoadDictionary(dictionaryFolder, u"en_US"_s))
    , personal(ReadPersonalList()) {
    for (const QString& word : std::as_const(personal)) {
        const std::string bytes = word.toStdString();
        if (russian)
            russian->add(bytes);
        if (english)
            english->add(bytes);
    }
}

// Defined here because the header only declares Hunspell, and unique_ptr needs the whole type to
// delete it.
SpellDictionaries::~SpellDictionaries() = default;

Hunspell* SpellDictionaries::For(SpellLanguage language) const {
    return language == SpellLanguage::Russian ? russian.get() : english.get();
}

bool SpellDictionaries::Has(SpellLanguage language) const {
    return For(language) != nullptr;
}

bool SpellDictionaries::IsCorrect(SpellLanguage language, const QString& word) const {
    Hunspell* dictionary = For(language);
    return !dictionary || personal.contains(word) || dictionary->spell(word.toStdString());
}

QStringList SpellDictionaries::Suggestions(SpellLanguage language, const QString& word,
                                           int most) const {
    Hunspell* dictionary = For(language);
    // The loop below compares the size only after appending, so a limit of 0 would never match and
    // would let every suggestion through.
    if (!dictionary || most <= 0)
        return {};
    QStringList suggestions;
    for (const std::string& suggestion : dictionary->suggest(word.toStdString())) {
        suggestions.append(QString::fromStdString(suggestion));
        if (suggestions.size() == most)
            break;
    }
    return suggestions;
}

bool SpellDictionaries::AddToPersonal(const QString& word) {
    const QString trimmed = word.trimmed();
    // A line break inside the word would make it two words when the file is next read.
    if (trimmed.isEmpty() || trimmed.contains(u'\n'))
        return false;
    if (!personal.contains(trimmed)) {
        personal.append(trimmed);
        const std::string bytes = trimmed.toStdString();
        if (russian)
            russian->add(bytes);
        if (english)
            english->add(bytes);
    }
    // Reached for a word already in the list too, so adding it again retries a save that failed
    // before.
    const QString path = PersonalListPath();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // The whole list is written, including words whose own save failed. QSaveFile replaces the old
    // file only in commit(), which also reports a failed write.
    file.write(personal.join(u'\n').toUtf8() + '\n');
    return file.commit();
}

} // namespace platform
