/*
 * Checks the pop-up notice: where it is placed, how it looks, when it sounds and what its two
 * buttons do. Most tests use a fixture whose notice plays into a counter instead of a loudspeaker,
 * so a sound is a number that can be compared. Sounds are counted per pass of the event loop, so a
 * test has to end the pass before it reads the counter. The muted choice is stored outside the
 * window and outlives it, which is why it is reset before a notice is made. The last tests take
 * the real sound file and the real sound, without the counter.
 */
#include "../support/CountingSound.h"
#include "../support/DesignControls.h"
#include "mainwindow/Unit6.h"
#include "platform/SettingsStore.h"
#include "platform/ShortSound.h"
#include "widgets/UiHelpers.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Holds a hidden, unmuted notice with a counting sound; a test raises it with FormShow, ends the
// pass and then reads the counter.
class Notice : public testing::Test {
protected:
    void SetUp() override {
        // Must come before the window is made: a new notice reads the stored choice, and an
        // earlier test may have left it muted.
        platform::WriteNoticeMuted(false);
        form = std::make_unique<TForm6>(std::make_unique<CountingSound>(plays));
    }

    // Lets the event loop finish the pass that the test's calls belong to.
    static void EndPass() { QCoreApplication::processEvents(); }
    // The notice's text.
    QLabel* Text() const { return DesignControl<QLabel>(form.get(), u"Label1"_s); }

    // Declared before the form, so it is destroyed after it: the form owns the sound that counts
    // here.
    int plays = 0;
    std::unique_ptr<TForm6> form;
};

TEST(NoticePlace, BottomRightCornerOfTheWorkAreaOnItsDevicePixels) {
    const QSize notice(235, 123);
    // The rectangles and the expected top-left corner are in Qt's logical pixels; the ratio is the
    // number of device pixels to one of them.
    struct Row {
        const char* name;
        QRect screen;
        QRect workArea;
        qreal ratio;
        QPoint expected;
    };
    // At ratio 1 the corner is the work area's far edge less the notice: 1920 - 235 = 1685 and
    // 1040 - 123 = 917. The screen's origin is added, so a screen starting at 1280 gives 2965. At
    // 125 % the plain result 703 would begin at device pixel 879 and, being 154 high, end at 1033,
    // past the edge at 1032.5, so 702 is expected. Where the notice doesn't fit, 200 - 235 is
    // negative and the screen's own corner is taken.
    const Row rows[] = {
        {"taskbar at the bottom: just above it",
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1040},
         1,
         {1685, 917}},
        {"no taskbar", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1, {1685, 957}},
        {"taskbar at the top", {0, 0, 1920, 1080}, {0, 40, 1920, 1040}, 1, {1685, 957}},
        {"taskbar on the left", {0, 0, 1920, 1080}, {60, 0, 1860, 1080}, 1, {1685, 957}},
        {"taskbar on the right: left of it",
         {0, 0, 1920, 1080},
         {0, 0, 1860, 1080},
         1,
         {1625, 957}},
        {"primary screen right of another",
         {1280, 0, 1920, 1080},
         {1280, 0, 1920, 1040},
         1,
         {2965, 917}},
        {"primary screen left of and above the origin",
         {-1920, -200, 1920, 1080},
         {-1920, -200, 1920, 1040},
         1,
         {-235, 717}},
        {"screen smaller than the notice", {0, 0, 200, 100}, {0, 0, 200, 80}, 1, {0, 0}},
        // 1920 x 1080 with a 48-pixel taskbar. 1045 and 565 would round to device pixels 1568
        // and 848, and the notice's 353 x 185 device pixels would cross both edges by one.
        {"150 %", {0, 0, 1280, 720}, {0, 0, 1280, 688}, 1.5, {1044, 564}},
        {"125 %", {0, 0, 1536, 864}, {0, 0, 1536, 826}, 1.25, {1301, 702}},
        {"200 %: whole device pixels, flush", {0, 0, 960, 540}, {0, 0, 960, 516}, 2, {725, 393}},
        // The desktop takes 200 % itself and Qt scales the rest by 150 %, with its rounding.
        {"300 %, of which 200 % the desktop's",
         {0, 0, 1707, 960},
         {0, 0, 1707, 960},
         3,
         {1471, 836}},
        {"150 % on a screen right of the primary",
         {1280, 0, 1280, 720},
         {1280, 0, 1280, 688},
         1.5,
         {2324, 564}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NoticePlace(row.screen, row.workArea, notice, row.ratio), row.expected)
            << row.name;
}

TEST_F(Notice, MadeHiddenInItsCornerAsATranslucentToolWindowOnTop) {
    EXPECT_TRUE(form->isHidden());
    EXPECT_EQ(form->size(), QSize(235, 123));
    const QScreen* primary = QGuiApplication::primaryScreen();
    // The expected place is worked out from the primary screen of the machine, so the test holds
    // for whatever size and scale that screen has.
    EXPECT_EQ(form->pos(), NoticePlace(primary->geometry(), primary->availableGeometry(),
                                       QSize(235, 123), primary->devicePixelRatio()));

    const Qt::WindowFlags flags = form->windowFlags();
    // Window types share bits with one another, so the type is cut out with the mask and compared
    // whole; the two hints are single bits and can be tested alone.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // Offscreen activates every window it shows, so only the request can be seen here.
    EXPECT_TRUE(form->testAttribute(Qt::WA_ShowWithoutActivating));
    // Qt keeps the opacity as a fraction, here about 0.784, so it is brought back to the 0 to 255
    // scale and rounded.
    EXPECT_EQ(qRound(form->windowOpacity() * 255), 200);
    EXPECT_EQ(form->font().family(), u"Tahoma"_s);
    EXPECT_EQ(form->font().pixelSize(), 11);
}

TEST_F(Notice, TheStripTheTextAndTheTwoButtonsShowWholeAndApart) {
    QWidget* strip = DesignControl(form.get(), u"Panel1"_s);
    QWidget* logo = DesignControl(form.get(), u"Image1"_s);
    QWidget* reply = DesignControl(form.get(), u"Image2"_s);
    QWidget* ignore = DesignControl(form.get(), u"Image3"_s);
    ASSERT_TRUE(strip && logo && reply && ignore);
    // The logo sits inside the strip, so its own position is relative to the strip; mapping each
    // control to the window makes the rectangles comparable.
    const auto inWindow = [this](const QWidget* control) {
        return QRect(control->mapTo(form.get(), QPoint(0, 0)), control->size());
    };
    // Top to bottom: the strip with the logo, the text, the buttons side by side.
    EXPECT_EQ(logo->parentWidget(), strip);
    for (const QWidget* control : {strip, logo, static_cast<QWidget*>(Text()), reply, ignore})
        EXPECT_TRUE(form->rect().contains(inWindow(control)))
            << control->objectName().toStdString();
    EXPECT_LE(inWindow(strip).bottom(), inWindow(Text()).top());
    EXPECT_LE(inWindow(Text()).bottom(), inWindow(reply).top());
    EXPECT_FALSE(inWindow(reply).intersects(inWindow(ignore)));
    EXPECT_LT(inWindow(reply).right(), inWindow(ignore).left()) << "reply on the left";
    EXPECT_EQ(Text()->text(), u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    EXPECT_TRUE(Text()->wordWrap());
    // Every text the console raises fits whole, "ПОЛЬЗОВАТЕЛЬ" included.
    const QFontMetrics metrics(Text()->font());
    for (const QString& text :
         {u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s, u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s, u"ЗАПРОС ДИАЛОГА"_s}) {
        // The height of 1000 leaves room for any number of lines, so just the width limits the
        // wrapping. A single word wider than the label can't be wrapped and makes the result wider
        // than asked, which is why the width is checked as well as the height.
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, Text()->width(), 1000), Qt::TextWordWrap, text);
        EXPECT_LE(needed.width(), Text()->width()) << text.toStdString();
        EXPECT_LE(needed.height(), Text()->height()) << text.toStdString();
    }

    // As painted: a grey strip over a light body, green for the reply, grey for the ignore
    // button.
    form->show();
    const QImage shot = form->grab().toImage();
    // Two pixels in from the left and one row above the strip's last row.
    const QColor stripColour = shot.pixelColor(inWindow(strip).bottomLeft() + QPoint(2, -1));
    // Four pixels above the text label, which is the plain body under the strip.
    const QColor body = shot.pixelColor(inWindow(Text()).topLeft() + QPoint(0, -4));
    EXPECT_GT(body.lightness(), 240) << body.name().toStdString();
    EXPECT_LT(stripColour.lightness(), body.lightness()) << stripColour.name().toStdString();
    const QColor replyColour = shot.pixelColor(inWindow(reply).topLeft() + QPoint(4, 3));
    const QColor ignoreColour = shot.pixelColor(inWindow(ignore).topLeft() + QPoint(4, 3));
    // Green has to lead clearly, by more than 60 over red and 30 over blue, so the test accepts a
    // range of greens but no grey.
    EXPECT_GT(replyColour.green(), replyColour.red() + 60) << replyColour.name().toStdString();
    EXPECT_GT(replyColour.green(), replyColour.blue() + 30) << replyColour.name().toStdString();
    // Equal channels make a grey, and the limit of 0xE0 (224) keeps it apart from the body, whose
    // lightness must be above 240.
    EXPECT_EQ(ignoreColour.red(), ignoreColour.green()) << ignoreColour.name().toStdString();
    EXPECT_EQ(ignoreColour.green(), ignoreColour.blue()) << ignoreColour.name().toStdString();
    EXPECT_LT(ignoreColour.red(), 0xE0) << ignoreColour.name().toStdString();
}

TEST_F(Notice, RaiseShowsTheTextAsPlainTextReplacingTheLast) {
    form->FormShow(u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Text()->text(), u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s);

    EndPass();
    // The tags have to come out as typed. With Qt's automatic text format the label would take
    // this string for markup and show it in bold.
    form->FormShow(u"<b>ЗАПРОС</b> ДИАЛОГА"_s);
    EXPECT_EQ(Text()->text(), u"<b>ЗАПРОС</b> ДИАЛОГА"_s);
    EXPECT_EQ(Text()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(Notice, RaisesOfOnePassOfTheEventLoopMakeOneSound) {
    struct Row {
        const char* name;
        // One entry for each pass: {3, 1} is three raises, the end of the pass, one more raise and
        // the end of the second pass, which makes two sounds.
        std::vector<int> raisesPerPass;
        int sounds;
    };
    const Row rows[] = {
        {"one raise", {1}, 1},
        {"two raises in one tick", {2}, 1},
        {"every visitor of a large site in one tick", {2000}, 1},
        {"raises in two ticks", {3, 1}, 2},
        {"a raise in each of three ticks", {1, 1, 1}, 3},
    };
    for (const Row& row : rows) {
        // The rows share one form and one counter, so the count starts anew for each row.
        plays = 0;
        // Numbers the texts through all passes of a row, so the text left at the end shows that
        // the last raise won, such as "событие 2000" after 2000 raises.
        int raised = 0;
        for (const int raises : row.raisesPerPass) {
            for (int i = 0; i < raises; ++i)
                form->FormShow(u"событие %1"_s.arg(++raised));
            // Without this the raises of the next entry would fall into the same pass and be
            // counted as one sound with these.
            EndPass();
        }
        EXPECT_EQ(plays, row.sounds) << row.name;
        EXPECT_EQ(Text()->text(), u"событие %1"_s.arg(raised)) << row.name;
        EXPECT_TRUE(form->isVisible()) << row.name;
    }
}

TEST_F(Notice, HiddenAndRaisedAgainInOnePassItShowsTheLastText) {
    form->FormShow(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    form->hide(); // a dialog was selected in the same tick
    form->FormShow(u"ЗАПРОС ДИАЛОГА"_s);
    EndPass();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Text()->text(), u"ЗАПРОС ДИАЛОГА"_s);
    // Hiding the notice between the raises neither cancels the sound of the pass nor adds a second
    // one.
    EXPECT_EQ(plays, 1);
}

TEST_F(Notice, MutedItShowsWithoutSoundAndTheChoiceIsKept) {
    form->SetMuted(true);
    form->FormShow(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    EndPass();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(plays, 0);

    // The next start reads the choice back.
    int laterPlays = 0;
    // A second notice with a counter of its own, made while the first still lives, so it can know
    // of the muting just through the stored choice.
    auto later = std::make_unique<TForm6>(std::make_unique<CountingSound>(laterPlays));
    EXPECT_TRUE(later->Muted());
    later->FormShow(u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s);
    EndPass();
    EXPECT_EQ(laterPlays, 0);

    later->SetMuted(false);
    later->FormShow(u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s);
    EndPass();
    EXPECT_EQ(laterPlays, 1);
    // A third notice, made and dropped within the line, shows that turning the sound on again is
    // stored too.
    EXPECT_FALSE(TForm6(std::make_unique<CountingSound>(laterPlays)).Muted());
}

TEST_F(Notice, IgnoreOnlyHidesAndTheNextEventComesWithItsSound) {
    QSignalSpy replies(form.get(), &TForm6::replyChosen);
    form->FormShow(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    EndPass();
    QTest::mouseClick(DesignControl(form.get(), u"Image3"_s), Qt::LeftButton);
    EXPECT_TRUE(form->isHidden());
    EXPECT_EQ(replies.count(), 0);

    form->FormShow(u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s);
    EndPass();
    EXPECT_TRUE(form->isVisible());
    // One sound for the raise before the click and one for the raise after it; Ignore doesn't mute
    // what follows.
    EXPECT_EQ(plays, 2);
}

TEST_F(Notice, ReplyAsksForTheMainWindowAndHides) {
    bool visibleWhenAsked = false;
    int asked = 0;
    // The signal is delivered directly, within the click, so the lambda sees the window as it is
    // at the moment of the request.
    QObject::connect(form.get(), &TForm6::replyChosen, form.get(), [&] {
        ++asked;
        visibleWhenAsked = form->isVisible();
    });
    form->FormShow(u"ЗАПРОС ДИАЛОГА"_s);
    QTest::mouseClick(DesignControl(form.get(), u"Image2"_s), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    // The main window comes up before the notice goes.
    EXPECT_TRUE(visibleWhenAsked);
    EXPECT_TRUE(form->isHidden());
}

// The program's own sound: a short, audible 16-bit PCM wave that the sound effect can load.
TEST(NoticeSound, DingIsAShortWaveTheEffectLoads) {
    // The resources have to be there before the file is opened, as its path lies in the resource
    // system.
    InitConsoleResources();
    QFile file(u":/sounds/DING.wav"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wave = file.readAll();
    // A wave file with a plain PCM header has 44 bytes before its samples; this check also keeps
    // the fixed offsets below inside the array.
    ASSERT_GT(wave.size(), 44);
    // RIFF stores its numbers with the low byte first, so they are converted explicitly and read
    // the same on any processor.
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wave.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wave.constData() + at); };
    EXPECT_EQ(wave.first(4), "RIFF");
    EXPECT_EQ(wave.sliced(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1);  // PCM
    EXPECT_EQ(u16(34), 16); // bits per sample
    // The data chunk begins at 36 when the format chunk has its shortest length: 12 bytes of RIFF
    // header, 8 of chunk header and 16 of format.
    EXPECT_EQ(wave.sliced(36, 4), "data");
    const quint32 dataBytes = u32(40);
    ASSERT_EQ(qsizetype(dataBytes) + 44, wave.size());
    // Offset 28 holds the bytes per second, so at 44100 bytes per second a data chunk of 22050
    // bytes would last half a second.
    const double seconds = double(dataBytes) / u32(28);
    EXPECT_GT(seconds, 0.1);
    EXPECT_LT(seconds, 1.0);
    int peak = 0;
    // Goes through the 16-bit samples two bytes at a time; the loudest has to pass 8000 of the
    // 32767 possible, so a silent file fails.
    for (quint32 at = 44; at + 1 < quint32(wave.size()); at += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(wave.constData() + at))));
    EXPECT_GT(peak, 8000);

    QSoundEffect effect;
    QSignalSpy status(&effect, &QSoundEffect::statusChanged);
    effect.setSource(QUrl(u"qrc:/sounds/DING.wav"_s));
    // Loading goes on in the background, so the loop waits for each change of status. A wait that
    // times out fails the test, while a loading error ends the loop and fails the check after it.
    while (effect.status() == QSoundEffect::Loading || effect.status() == QSoundEffect::Null)
        ASSERT_TRUE(status.wait());
    EXPECT_EQ(effect.status(), QSoundEffect::Ready);
}

// Whatever the machine has for audio (the tests run without a device), raising with the real
// sound returns at once and never fails.
TEST(NoticeSound, TheRealSoundNeverHoldsTheWindow) {
    // A choice left muted by another test would silence the notice, and the real sound would not
    // be tried at all.
    platform::WriteNoticeMuted(false);
    TForm6 form;
    // Three passes with two raises each, so the sound is asked for again shortly after it was last
    // started.
    for (int pass = 0; pass < 3; ++pass) {
        form.FormShow(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
        form.FormShow(u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(form.isVisible());
    QTest::mouseClick(DesignControl(&form, u"Image3"_s), Qt::LeftButton);
    EXPECT_TRUE(form.isHidden());
}

} // namespace
