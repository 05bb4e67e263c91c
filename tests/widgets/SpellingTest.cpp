/*
 * Follows spell checking from cutting a line into words, through the underlines in a document, to
 * the actions in a box's menu. WordsToCheck gives positions and a language for each word; the
 * highlighter's verdict is read back from the block layouts by Underlined(). Most tests share one
 * set of dictionaries and expect it to know both Russian and English. Two tests change state that
 * outlives their widgets, the saved switch and XDG_DATA_HOME, and set it again at their end.
 */
#include "widgets/SpellHighlighter.h"
#include "widgets/SpellWords.h"

#include "platform/SettingsStore.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using platform::SpellLanguage;

namespace {

std::shared_ptr<platform::SpellDictionaries> SystemDictionaries() {
    // One instance serves the whole program. The test that adds a word makes its own instead, so
    // that word cannot become correct for the others.
    static const auto dictionaries = std::make_shared<platform::SpellDictionaries>();
    return dictionaries;
}

// The words of the block that carry the misspelling underline, in order.
QStringList Underlined(const QTextBlock& block) {
    QStringList words;
    // The underlines are extra formats of the layout, not part of the text's own character
    // formats, so a QTextCursor would not report them. Their positions count from the start of the
    // block.
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            words.append(block.text().mid(range.start, range.length));
    }
    return words;
}

QStringList Underlined(const QTextDocument& document) {
    QStringList words;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
        words += Underlined(block);
    return words;
}

// A new highlighter first checks the document once the event loop turns; after that, edits are
// checked as they come.
void SettleHighlighter() {
    QCoreApplication::processEvents();
}

TEST(SpellWords, EachWordGoesToTheDictionaryOfItsScriptAndTheRestIsSkipped) {
    struct Case {
        QString line;
        QStringList russian;
        QStringList english;
    };
    // A word is dropped whole if it mixes scripts, holds a digit or is written in several
    // capitals; a single capital such as "Я" stays. Links, mail addresses, file names and dotted
    // short forms like "т.е." are skipped, while a hyphen or apostrophe inside a word belongs to
    // it. Letters of other scripts go to neither language.
    const Case cases[] = {
        {u"Добрый день, чем помочь?"_s, {u"Добрый"_s, u"день"_s, u"чем"_s, u"помочь"_s}, {}},
        {u"Your order is ready."_s, {}, {u"Your"_s, u"order"_s, u"is"_s, u"ready"_s}},
        {u"Заказ в Amazon, don't worry"_s,
         {u"Заказ"_s, u"в"_s},
         {u"Amazon"_s, u"don't"_s, u"worry"_s}},
        // Mixed scripts (a Latin "o" in a Russian word), digits, capitals.
        {u"Зaказ A12 и 100500 руб, ДОСТАВКА и NASA; Я"_s, {u"и"_s, u"руб"_s, u"и"_s, u"Я"_s}, {}},
        {u"смотрите https://shop.example/заказ?id=5 или www.example.com"_s,
         {u"смотрите"_s, u"или"_s},
         {}},
        {u"пишите на client@example.com или в file.txt, т.е. туда"_s,
         {u"пишите"_s, u"на"_s, u"или"_s, u"в"_s, u"туда"_s},
         {}},
        {u"кто-то (e-mail) «ok»"_s, {u"кто-то"_s}, {u"e-mail"_s, u"ok"_s}},
        {u"中文 ελληνικά"_s, {}, {}},
        {u""_s, {}, {}},
    };
    for (const Case& c : cases) {
        QStringList russian, english;
        for (const SpellWord& word : WordsToCheck(c.line)) {
            (word.language == SpellLanguage::Russian ? russian : english)
                .append(c.line.mid(word.start, word.length));
        }
        EXPECT_EQ(russian, c.russian) << c.line.toStdString();
        EXPECT_EQ(english, c.english) << c.line.toStdString();
    }
}

TEST(SpellHighlighter, UnderlinesTheMisspelledWordsOfEachLine) {
    struct Case {
        QString line;
        QStringList underlined;
    };
    // The link and the mail address hold misspelled parts such as "exmaple" on purpose: they stay
    // without underline only if they are skipped before any lookup. The third line needs both
    // dictionaries at once.
    const Case cases[] = {
        {u"Здраствуйте, ваш закас уже в пути"_s, {u"Здраствуйте"_s, u"закас"_s}},
        {u"Your ordr will arive tomorrow"_s, {u"ordr"_s, u"arive"_s}},
        {u"Ваш ордер: delivry через Amazon завтро"_s, {u"delivry"_s, u"завтро"_s}},
        {u"Ссылка https://exmaple.com/zakas или pochta@exmaple.ru"_s, {}},
        {u"Код ЗКЗ-ПРВ и XYZQ, номер 12345абв"_s, {}},
    };
    for (const Case& c : cases) {
        QTextDocument document;
        SpellHighlighter highlighter(&document, SystemDictionaries());
        // Gets the first check over while the document is still empty, so the underlines below
        // come from the edit itself.
        SettleHighlighter();
        document.setPlainText(c.line);
        EXPECT_EQ(Underlined(document), c.underlined) << c.line.toStdString();
    }
}

TEST(SpellHighlighter, ALargePasteChecksItsLastLineAtOnceAndTheRestAfterThePause) {
    QPlainTextEdit edit;
    SpellHighlighter* highlighter = AttachSpelling(&edit, SystemDictionaries());
    ASSERT_TRUE(highlighter->Checking());
    SettleHighlighter();
    QString pasted;
    // Each line ends with a line feed, so the text added after the loop gets a block of its own,
    // the 201st.
    for (int line = 0; line < 200; ++line)
        pasted += u"Строка с ошибкой в слове превет\n"_s;
    pasted += u"последняя строкка"_s;
    edit.insertPlainText(pasted);

    // No events may be processed between the paste and these checks, or the pass could already
    // have reached the first line.
    EXPECT_TRUE(highlighter->PassPending());
    EXPECT_EQ(Underlined(edit.document()->lastBlock()), QStringList{u"строкка"_s});
    EXPECT_TRUE(Underlined(edit.document()->firstBlock()).isEmpty()) << "left to the pass";

    // The spy can be set up this late because the pass is still pending and control has not gone
    // back to the event loop.
    QSignalSpy done(highlighter, &SpellHighlighter::PassDone);
    ASSERT_TRUE(done.wait(5000));
    const QStringList all = Underlined(*edit.document());
    // 200 lines with one mistake each, plus the last line: 201 means none was lost or counted
    // twice by the pass.
    EXPECT_EQ(all.size(), 201);
    EXPECT_EQ(all.count(u"превет"_s), 200);
    EXPECT_FALSE(highlighter->PassPending());
}

TEST(SpellHighlighter, SwitchingOffClearsTheUnderlinesAndIsKept) {
    // The settings are in the test program's own configuration folder.
    QPlainTextEdit edit;
    SpellHighlighter* highlighter = AttachSpelling(&edit, SystemDictionaries());
    edit.setPlainText(u"превет"_s);
    // Checks at once, so the test need not wait for the pause.
    highlighter->CheckAllNow();
    ASSERT_EQ(Underlined(*edit.document()), QStringList{u"превет"_s});

    QMenu menu;
    menu.addAction(u"Копировать"_s);
    // The actions depend on the word under the given point. A new cursor stands at position 0, so
    // this point is at the start of the only word.
    AddSpellingActions(&menu, &edit, highlighter,
                       edit.cursorRect(QTextCursor(edit.document())).center());
    QStringList texts;
    QAction* toggle = nullptr;
    for (QAction* action : menu.actions()) {
        texts.append(action->text());
        if (action->text() == u"Проверять орфографию"_s)
            toggle = action;
    }
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(texts.contains(u"привет"_s)) << texts.join(u", "_s).toStdString();
    // Suggestions come first, so the index of this entry is their number: five of them take 0 to 4
    // and put it at 5.
    EXPECT_LE(texts.indexOf(u"Добавить в словарь"_s), 5 + 0) << "at most five suggestions first";
    EXPECT_EQ(texts.last(), u"Копировать"_s) << "the box's own actions stay below";
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_TRUE(toggle->isChecked());

    toggle->trigger();
    EXPECT_FALSE(highlighter->Checking());
    EXPECT_TRUE(Underlined(*edit.document()).isEmpty());
    EXPECT_FALSE(platform::ReadSpellChecking());
    QPlainTextEdit later;
    // A second box with its own highlighter: it can only be off because the choice was stored.
    EXPECT_FALSE(AttachSpelling(&later, SystemDictionaries())->Checking());
    // The stored choice would reach later tests too, and some of them need checking to be on.
    platform::WriteSpellChecking(true);
}

TEST(SpellHighlighter, ASuggestionReplacesTheWordAndAddingToTheDictionaryAcceptsIt) {
    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // Set before the dictionaries are made, so that the added word lands in the temporary folder
    // and not among the user's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    auto dictionaries = std::make_shared<platform::SpellDictionaries>();
    QPlainTextEdit edit;
    SpellHighlighter* highlighter = AttachSpelling(&edit, dictionaries);
    edit.setPlainText(u"Ваш закас и Ульмора"_s);
    highlighter->CheckAllNow();
    // Two different cases: "закас" is a mistake with a suggestion to take, "Ульмора" a name that
    // the dictionary does not know yet.
    ASSERT_EQ(Underlined(*edit.document()), (QStringList{u"закас"_s, u"Ульмора"_s}));

    auto menuAt = [&](int position, QMenu& menu) {
        QTextCursor cursor(edit.document());
        cursor.setPosition(position);
        AddSpellingActions(&menu, &edit, highlighter, edit.cursorRect(cursor).center());
    };
    {
        QMenu menu;
        // "закас" takes positions 4 to 8, so 6 is inside it.
        menuAt(6, menu);
        QAction* fix = nullptr;
        for (QAction* action : menu.actions())
            if (action->text() == u"заказ"_s)
                fix = action;
        ASSERT_NE(fix, nullptr);
        fix->trigger();
    }
    EXPECT_EQ(edit.toPlainText(), u"Ваш заказ и Ульмора"_s);
    {
        QMenu menu;
        // "Ульмора" takes positions 12 to 18. The replacement above was as long as the word it
        // replaced, so 14 is still inside.
        menuAt(14, menu);
        QAction* add = nullptr;
        for (QAction* action : menu.actions())
            if (action->text() == u"Добавить в словарь"_s)
                add = action;
        ASSERT_NE(add, nullptr);
        add->trigger();
    }
    // Nothing asks for a new check here: adding the word must clear its underline by itself.
    EXPECT_TRUE(Underlined(*edit.document()).isEmpty());
    EXPECT_TRUE(QFile::exists(dataHome.path() + u"/Ulmora/words.txt"_s));
    {
        QMenu menu;
        menuAt(14, menu);
        EXPECT_EQ(menu.actions().size(), 1) << "a correct word offers only the switch";
    }
    // The environment belongs to the whole process; later tests would otherwise look in a folder
    // that is deleted when this test ends.
    qputenv("XDG_DATA_HOME", savedDataHome);
}

TEST(SpellHighlighter, WithNoDictionariesNothingIsUnderlined) {
    QTemporaryDir empty;
    QTextDocument document;
    // The folder holds no dictionary files. Words that cannot be looked up must count as
    // unchecked, not as wrong, or the whole text would be underlined.
    SpellHighlighter highlighter(&document,
                                 std::make_shared<platform::SpellDictionaries>(empty.path()));
    SettleHighlighter();
    document.setPlainText(u"Здраствуйте, your ordr"_s);
    EXPECT_TRUE(Underlined(document).isEmpty());
}

} // namespace
