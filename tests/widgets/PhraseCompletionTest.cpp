/*
 * Tests the list of ready phrases that opens when the text of a box starts with a slash. The first
 * tests call the query and matching functions directly; the others send key and mouse events to a
 * real box with a PhraseCompleter on it. The completer gets the phrases from one callback and
 * reports a choice to another as an index into the full list. Putting the phrase into the box is
 * the work of that second callback, here the fixture's.
 */
#include "widgets/PhraseCompletion.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Six entries of which four can be listed: index 4 repeats index 0, and index 5 is only spaces.
const QStringList Phrases = {u"Здравствуйте"_s,       u"До свидания"_s,  u"Ваш заказ отправлен"_s,
                             u"Заказ будет завтра"_s, u"Здравствуйте"_s, u"  "_s};

TEST(PhraseCompletion, QueryIsWhatFollowsTheOpeningSlashOfOneLine) {
    // An empty query is not the same as none: a lone slash asks for the whole list, nullopt means
    // there is nothing to complete.
    EXPECT_EQ(PhraseQuery(u"/"_s), u""_s);
    EXPECT_EQ(PhraseQuery(u"/зак"_s), u"зак"_s);
    EXPECT_EQ(PhraseQuery(u"text /зак"_s), std::nullopt);
    EXPECT_EQ(PhraseQuery(u"/зак\nещё"_s), std::nullopt);
    EXPECT_EQ(PhraseQuery(u""_s), std::nullopt);
}

QStringList Matching(const QString& query) {
    QStringList texts;
    for (const int index : MatchingPhrases(Phrases, query))
        texts.append(Phrases.at(index));
    return texts;
}

TEST(PhraseCompletion, PhrasesStartingWithTheQueryComeFirstThenThoseContainingIt) {
    EXPECT_EQ(Matching(u""_s), (QStringList{u"Здравствуйте"_s, u"До свидания"_s,
                                            u"Ваш заказ отправлен"_s, u"Заказ будет завтра"_s}));
    // Index 3 starts with the query and so comes before index 2, which has it in the middle. Case
    // is ignored both ways, as the next check shows with capitals in the query.
    EXPECT_EQ(Matching(u"зак"_s), (QStringList{u"Заказ будет завтра"_s, u"Ваш заказ отправлен"_s}));
    EXPECT_EQ(Matching(u"ЗД"_s), QStringList{u"Здравствуйте"_s});
    EXPECT_TRUE(Matching(u"xyz"_s).isEmpty());
    EXPECT_EQ(MatchingPhrases(Phrases, u"зд"_s), QList<int>{0})
        << "a repeated phrase at its first place";
}

// Types the text into the box key by key, as a keyboard with any layout would.
void Type(QWidget* box, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        // sendEvent() returns once the event is handled, so the tests can look at the list right
        // after typing.
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &release);
    }
}

class PhraseCompleterTest : public ::testing::Test {
protected:
    void SetUp() override {
        completer = new PhraseCompleter(
            &edit, [] { return Phrases; },
            [this](int index) {
                // The new text replaces the slash and the query together, so no query is left to
                // keep the list open.
                chosen.append(Phrases.at(index));
                edit.setPlainText(Phrases.at(index));
            });
        edit.show();
        edit.setFocus();
    }

    QPlainTextEdit edit;
    PhraseCompleter* completer = nullptr;
    QStringList chosen;
};

TEST_F(PhraseCompleterTest, TypingASlashOpensTheListAndItNarrows) {
    Type(&edit, u"зак"_s);
    EXPECT_FALSE(completer->IsOpen()) << "no slash, no list";
    edit.clear();
    Type(&edit, u"/"_s);
    ASSERT_TRUE(completer->IsOpen());
    EXPECT_EQ(completer->Shown().size(), 4);
    Type(&edit, u"зак"_s);
    EXPECT_EQ(completer->Shown(), (QStringList{u"Заказ будет завтра"_s, u"Ваш заказ отправлен"_s}));
    // "/закq" matches nothing. Backspace brings back "/зак", and the list must open again without
    // a new slash.
    Type(&edit, u"q"_s);
    EXPECT_FALSE(completer->IsOpen()) << "nothing matches";
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_TRUE(completer->IsOpen());
}

TEST_F(PhraseCompleterTest, EnterOrTabPutsTheChosenPhraseIn) {
    Type(&edit, u"/зак"_s);
    // For "зак" the first row is "Заказ будет завтра"; Down moves to the second, "Ваш заказ
    // отправлен".
    QTest::keyClick(&edit, Qt::Key_Down);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{u"Ваш заказ отправлен"_s});
    EXPECT_EQ(edit.toPlainText(), u"Ваш заказ отправлен"_s) << "no line feed added";
    EXPECT_FALSE(completer->IsOpen());

    edit.clear();
    Type(&edit, u"/до"_s);
    // No arrow key this time: the first row is already the current one when the list opens.
    QTest::keyClick(&edit, Qt::Key_Tab);
    EXPECT_EQ(edit.toPlainText(), u"До свидания"_s);
}

TEST_F(PhraseCompleterTest, EscClosesTheListAndKeepsTheTextAsTyped) {
    Type(&edit, u"/зд"_s);
    ASSERT_TRUE(completer->IsOpen());
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_FALSE(completer->IsOpen());
    EXPECT_EQ(edit.toPlainText(), u"/зд"_s);
    // With the list closed the key reaches the box, which adds a line feed and chooses nothing.
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(edit.toPlainText(), u"/зд\n"_s) << "Enter is the box's own again";
}

TEST_F(PhraseCompleterTest, AClickChoosesAPhrase) {
    Type(&edit, u"/"_s);
    QListWidget* list = completer->List();
    const QRect second = list->visualItemRect(list->item(1));
    // visualItemRect() is in viewport coordinates, and the viewport is the widget that gets the
    // mouse events of an item view.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(chosen, QStringList{u"До свидания"_s});
}

} // namespace
