/*
 * Checks the spell checker against the Russian and English dictionaries installed on the system,
 * then against folders the tests fill themselves. The fixture points XDG_DATA_HOME at a temporary
 * folder before each test, so the personal word list is written, read back or blocked there and
 * not in the user's own data. A word is accepted when the language's dictionary or the personal
 * list knows it, or when that language has no usable dictionary at all.
 */
#include "platform/SpellDictionary.h"

#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using platform::SpellDictionaries;
using platform::SpellLanguage;

namespace {

class SpellDictionary : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on with an
        // unusable data folder.
        ASSERT_TRUE(dataHome.isValid());
        environment.Set("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    }

    static void Write(const QString& path, const QByteArray& content) {
        QFile file(path);
        // The assertion leaves only this helper: the calling test is marked as failed but carries
        // on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir dataHome;
    ScopedEnvironment environment;
};

TEST_F(SpellDictionary, SystemDictionariesJudgeAndSuggestInTheirOwnLanguage) {
    const SpellDictionaries dictionaries;
    ASSERT_TRUE(dictionaries.Has(SpellLanguage::Russian));
    ASSERT_TRUE(dictionaries.Has(SpellLanguage::English));
    EXPECT_TRUE(dictionaries.IsCorrect(SpellLanguage::Russian, u"здравствуйте"_s));
    EXPECT_FALSE(dictionaries.IsCorrect(SpellLanguage::Russian, u"здраствуйте"_s));
    EXPECT_TRUE(dictionaries.IsCorrect(SpellLanguage::English, u"delivery"_s));
    EXPECT_FALSE(dictionaries.IsCorrect(SpellLanguage::English, u"delivry"_s));

    const QStringList russian = dictionaries.Suggestions(SpellLanguage::Russian, u"здраствуйте"_s);
    EXPECT_TRUE(russian.contains(u"здравствуйте"_s)) << russian.join(u", "_s).toStdString();
    const QStringList english = dictionaries.Suggestions(SpellLanguage::English, u"recieve"_s);
    // The best guess has to come first here, while the Russian one may stand anywhere in the list.
    // On an empty list value(0) gives an empty string, so the check fails without reading out of
    // range.
    EXPECT_EQ(english.value(0), u"receive"_s) << english.join(u", "_s).toStdString();
    EXPECT_LE(dictionaries.Suggestions(SpellLanguage::English, u"teh"_s).size(), 5);
    EXPECT_LE(dictionaries.Suggestions(SpellLanguage::English, u"teh"_s, 2).size(), 2);
}

TEST_F(SpellDictionary, PersonalWordsAreWrittenReadBackAndAccepted) {
    const QString word = u"Ульмора"_s;
    {
        // The inner scope destroys this object before the file is read, so the later checks rest
        // on what reached the disk.
        SpellDictionaries dictionaries;
        ASSERT_FALSE(dictionaries.IsCorrect(SpellLanguage::Russian, word));
        ASSERT_TRUE(dictionaries.AddToPersonal(word));
        EXPECT_TRUE(dictionaries.IsCorrect(SpellLanguage::Russian, word));
        EXPECT_TRUE(dictionaries.AddToPersonal(word)) << "a second time changes nothing";
        EXPECT_TRUE(dictionaries.AddToPersonal(u"Ulmoraweb"_s));
    }
    QFile file(dataHome.path() + u"/Ulmora/words.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The exact bytes show UTF-8, one word a line in the order added, a line feed after the last
    // and no second entry for the repeated word.
    EXPECT_EQ(file.readAll(), u"Ульмора\nUlmoraweb\n"_s.toUtf8());

    const SpellDictionaries again;
    EXPECT_EQ(again.PersonalWords(), (QStringList{word, u"Ulmoraweb"_s}));
    EXPECT_TRUE(again.IsCorrect(SpellLanguage::Russian, word));
    EXPECT_TRUE(again.IsCorrect(SpellLanguage::English, u"Ulmoraweb"_s));
    // A personal word is matched whole: the added "s" is not taken as an ending.
    EXPECT_FALSE(again.IsCorrect(SpellLanguage::English, u"Ulmorawebs"_s));
}

TEST_F(SpellDictionary, UnwritablePersonalListStillAcceptsTheWordForThisRun) {
    // A file where the folder should be: the list cannot be written.
    Write(dataHome.path() + u"/Ulmora"_s, "not a folder");
    SpellDictionaries dictionaries;
    // The result tells whether the word was saved, not whether it is accepted from now on.
    EXPECT_FALSE(dictionaries.AddToPersonal(u"Ульмора"_s));
    EXPECT_TRUE(dictionaries.IsCorrect(SpellLanguage::Russian, u"Ульмора"_s));
}

TEST_F(SpellDictionary, MissingOrNonUtf8DictionaryTurnsItsLanguageOffQuietly) {
    QTemporaryDir empty;
    const SpellDictionaries none(empty.path());
    EXPECT_FALSE(none.Has(SpellLanguage::Russian));
    EXPECT_FALSE(none.Has(SpellLanguage::English));
    // With no dictionary even a misspelling passes, so nothing gets marked as wrong.
    EXPECT_TRUE(none.IsCorrect(SpellLanguage::Russian, u"здраствуйте"_s));
    EXPECT_TRUE(none.Suggestions(SpellLanguage::English, u"recieve"_s).isEmpty());

    // An English dictionary in a single-byte encoding next to a UTF-8 Russian one.
    QTemporaryDir mixed;
    Write(mixed.path() + u"/en_US.aff"_s, "SET ISO8859-1\nTRY esianrtolcdugmphbyfvkwz\n");
    // The byte E9 is é in ISO 8859-1 but is not valid UTF-8 when a line feed follows it.
    Write(mixed.path() + u"/en_US.dic"_s, "1\ncaf\xe9\n");
    Write(mixed.path() + u"/ru_RU.aff"_s, "SET UTF-8\n");
    Write(mixed.path() + u"/ru_RU.dic"_s, "1\n" + u"кот"_s.toUtf8() + "\n");
    const SpellDictionaries partial(mixed.path());
    EXPECT_FALSE(partial.Has(SpellLanguage::English));
    EXPECT_TRUE(partial.Has(SpellLanguage::Russian));
    EXPECT_TRUE(partial.IsCorrect(SpellLanguage::Russian, u"кот"_s));
    EXPECT_FALSE(partial.IsCorrect(SpellLanguage::Russian, u"кит"_s));
}

} // namespace
