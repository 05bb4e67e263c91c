// What an operator sees of the console's windows on a desktop with a dark colour scheme and at
// 100, 150 and 200 % (ctest runs every case at each scale): text readable against what is
// behind it and inside its control, pictures at the screen's pixels, and the notice and the
// visitor card inside the work area while screens come, go and change.
#include "DesignControls.h"
#include "ProcessUntil.h"

#include "app/Console.h"
#include "app/Unit8.h"
#include "chat/ChatPanel.h"
#include "chat/ChatTab.h"
#include "chat/DialogList.h"
#include "chat/Unit5.h"
#include "chat/Unit7.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/Unit6.h"
#include "service/RequestPool.h"
#include "widgets/UiHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSvgRenderer>
#include <QToolTip>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A dark scheme as qt6ct's dark colour schemes give it to Fusion.
QPalette DarkDesktopPalette() {
    QPalette dark;
    const auto set = [&dark](QPalette::ColorRole role, QRgb colour) {
        dark.setColor(QPalette::All, role, QColor::fromRgb(colour));
    };
    set(QPalette::Window, 0x2E2F30);
    set(QPalette::WindowText, 0xFFFFFF);
    set(QPalette::Base, 0x1E1E1E);
    set(QPalette::AlternateBase, 0x2A2A2A);
    set(QPalette::Text, 0xFFFFFF);
    set(QPalette::PlaceholderText, 0x7F7F7F);
    set(QPalette::Button, 0x3A3B3C);
    set(QPalette::ButtonText, 0xFFFFFF);
    set(QPalette::BrightText, 0xFF0000);
    set(QPalette::Light, 0x4A4B4C);
    set(QPalette::Midlight, 0x3E3F40);
    set(QPalette::Mid, 0x2A2B2C);
    set(QPalette::Dark, 0x1E1F20);
    set(QPalette::Shadow, 0x000000);
    set(QPalette::Highlight, 0x2A82DA);
    set(QPalette::HighlightedText, 0xFFFFFF);
    set(QPalette::ToolTipBase, 0x2E2F30);
    set(QPalette::ToolTipText, 0xFFFFFF);
    return dark;
}

double Luminance(QColor colour) {
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The WCAG contrast ratio, from 1 (the same) to 21 (black on white).
double Contrast(QColor a, QColor b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Texts whose design colours are less than 3:1 apart even in the light look (the presence in
// green, the blue filters and the picker's status on white): shown at least as the design gives
// them.
const std::map<QString, std::pair<QColor, QColor>>& DesignPairs() {
    const QColor white(0xFF, 0xFF, 0xFF);
    static const std::map<QString, std::pair<QColor, QColor>> pairs = {
        {u"Label21"_s, {QColor(0x00, 0xBB, 0x2F), QColor(0xF0, 0xF0, 0xF0)}},
        {u"Label28"_s, {QColor(0x4E, 0xA8, 0xDD), white}},
        {u"Label35"_s, {QColor(0x4E, 0xA8, 0xDD), white}},
        {u"status"_s, {QColor(0x34, 0xBA, 0x65), white}},
    };
    return pairs;
}

double ReadableContrast(const QWidget* control) {
    const auto pair = DesignPairs().find(control->objectName());
    if (pair == DesignPairs().end())
        return 3.0;
    return Contrast(pair->second.first, pair->second.second) - 0.1;
}

// The text a control shows and where in it the text is drawn; none for pictures and empty
// controls.
struct ShownText {
    QString text;
    QRect area;
    bool wraps = false;
};

std::optional<ShownText> TextOf(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        if (!label->pixmap().isNull() || label->text().isEmpty())
            return std::nullopt;
        return ShownText{label->text(), label->contentsRect(), label->wordWrap()};
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return ShownText{box->text(),
                         box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box)};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        if (button->text().isEmpty())
            return std::nullopt;
        return ShownText{button->text(), button->rect().adjusted(4, 4, -4, -4)};
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        if (text.isEmpty())
            return std::nullopt;
        // Inside the frame, which is drawn whatever the text.
        return ShownText{text, edit->rect().adjusted(3, 3, -3, -3)};
    }
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control)) {
        const QString text =
            memo->toPlainText().isEmpty() ? memo->placeholderText() : memo->toPlainText();
        if (text.isEmpty())
            return std::nullopt;
        return ShownText{text, memo->viewport()->geometry().adjusted(1, 1, -1, -1), true};
    }
    return std::nullopt;
}

// What a stretch of the window's pixels shows: the colour most of them have is taken as the
// background (colours a sixteenth apart count as one, so that a button's gradient is one
// ground), and the pixel farthest from it (a glyph's) gives the contrast.
struct Seen {
    QColor background;
    double contrast = 1.0;
};

Seen SeenIn(const QImage& shot, const QRect& logical) {
    const qreal ratio = shot.devicePixelRatio();
    const QRect pixels = QRectF(logical.x() * ratio, logical.y() * ratio, logical.width() * ratio,
                                logical.height() * ratio)
                             .toAlignedRect() &
                         shot.rect();
    const auto shade = [](QRgb pixel) { return pixel & 0xF0F0F0; };
    std::map<QRgb, int> shades;
    std::map<QRgb, int> colours;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            ++shades[shade(shot.pixel(x, y))];
            ++colours[shot.pixel(x, y) & 0xFFFFFF];
        }
    }
    if (colours.empty())
        return {};
    const auto most = [](const auto& a, const auto& b) { return a.second < b.second; };
    const QRgb ground = std::max_element(shades.begin(), shades.end(), most)->first;
    int groundCount = 0;
    Seen seen;
    for (const auto& [colour, count] : colours) {
        if (shade(colour) == ground && count > groundCount) {
            groundCount = count;
            seen.background = QColor(colour);
        }
    }
    for (const auto& [colour, count] : colours)
        seen.contrast = std::max(seen.contrast, Contrast(QColor(colour), seen.background));
    return seen;
}

// The part of a control's rectangle that its window shows, in the window's coordinates: inside
// the frames around it, whose edges would stand out whatever the text.
QRect SeenInWindow(const QWidget* control, const QRect& area, const QWidget* window) {
    QRect seen(control->mapTo(window, area.topLeft()), area.size());
    for (const QWidget* up = control->parentWidget(); up && up != window; up = up->parentWidget()) {
        const QRect inside = up->contentsRect();
        seen &= QRect(up->mapTo(window, inside.topLeft()), inside.size());
    }
    return seen & window->rect();
}

// Every text of the window against what is drawn behind it: the colour most of the text's area
// shows is the background, and the glyph pixel farthest from it must stand out by the ratio.
void ExpectReadable(QWidget* window, const char* where) {
    SCOPED_TRACE(where);
    // What was just added to the window shows once the event loop has had its turn.
    QCoreApplication::processEvents();
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int checked = 0;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window) || control->objectName().startsWith(u"qt_"_s))
            continue;
        const std::optional<ShownText> shown = TextOf(control);
        if (!shown)
            continue;
        const QRect seen = SeenInWindow(control, shown->area, window);
        if (seen.isEmpty())
            continue;
        const Seen text = SeenIn(shot, seen);
        EXPECT_GE(text.contrast, ReadableContrast(control))
            << qPrintable(control->objectName()) << " \"" << qPrintable(shown->text) << "\" on "
            << qPrintable(text.background.name());
        // Every text of the console's windows stands on a light ground.
        EXPECT_GT(Luminance(text.background), 0.5)
            << qPrintable(control->objectName()) << " \"" << qPrintable(shown->text) << "\" on "
            << qPrintable(text.background.name());

        // The text fits its control: nothing of it is cut off.
        const QFontMetricsF metrics(control->font());
        if (shown->wraps) {
            const QRectF needed =
                metrics.boundingRect(QRectF(shown->area), Qt::TextWordWrap, shown->text);
            EXPECT_LE(needed.width(), shown->area.width() + 0.5)
                << qPrintable(control->objectName());
        } else {
            EXPECT_LE(metrics.horizontalAdvance(shown->text), shown->area.width() + 0.5)
                << qPrintable(control->objectName()) << " \"" << qPrintable(shown->text) << "\"";
            EXPECT_LE(metrics.ascent() + metrics.descent(), shown->area.height() + 0.5)
                << qPrintable(control->objectName()) << " \"" << qPrintable(shown->text) << "\"";
        }
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no text seen";
}

// The items of a menu as it draws them.
void ExpectMenuReadable(QMenu* menu, const char* where) {
    SCOPED_TRACE(where);
    menu->adjustSize();
    const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        const Seen text = SeenIn(shot, menu->actionGeometry(item));
        EXPECT_GE(text.contrast, 3.0)
            << qPrintable(ItemCaption(item)) << " on " << qPrintable(text.background.name());
        EXPECT_GT(Luminance(text.background), 0.5) << "the menu keeps the light look";
    }
}

// Every picture drawn from SVG uses all the device pixels it covers.
void ExpectSharpPictures(QWidget* window, int expected) {
    int pictures = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const QVariant path = label->property("svgPicture");
        if (!path.isValid())
            continue;
        ++pictures;
        const QPixmap shown = label->pixmap();
        const qreal ratio = window->devicePixelRatioF();
        const QSize logical = label->hasScaledContents()
                                  ? label->contentsRect().size()
                                  : QSvgRenderer(path.toString()).defaultSize();
        EXPECT_EQ(shown.devicePixelRatio(), ratio) << qPrintable(label->objectName());
        EXPECT_GE(shown.width(), std::floor(logical.width() * ratio))
            << qPrintable(label->objectName());
        EXPECT_GE(shown.height(), std::floor(logical.height() * ratio))
            << qPrintable(label->objectName());
    }
    EXPECT_EQ(pictures, expected);
}

// The window's rectangle on the screen's device pixels, as the platform has it.
QRect DeviceRect(QWidget* window) {
    return window->windowHandle()->handle()->geometry();
}

QRect DeviceWorkArea(const QScreen* screen) {
    return screen->handle()->availableGeometry();
}

// A monitor of the offscreen platform: its place and size in device pixels, and the ratio of
// its device pixels to the desktop's own (a screen that scales by itself).
QJsonObject ScreenConfig(const QString& name, const QRect& device, double ratio = 1.0) {
    return {{u"name"_s, name},
            {u"x"_s, device.x()},
            {u"y"_s, device.y()},
            {u"width"_s, device.width()},
            {u"height"_s, device.height()},
            {u"logicalDpi"_s, 96},
            {u"logicalBaseDpi"_s, 96},
            {u"dpr"_s, ratio}};
}

// Gives the offscreen platform these screens, in device pixels: screens of the same name change,
// the others come or go, as monitors do.
void SetScreens(const QList<QJsonObject>& screens) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
    auto* set = reinterpret_cast<SetConfiguration>(
        native->nativeResourceForIntegration(QByteArrayLiteral("setConfiguration")));
    ASSERT_NE(set, nullptr) << "the offscreen platform takes no screen configuration";
    QJsonArray list;
    for (const QJsonObject& screen : screens)
        list.append(screen);
    set(QJsonObject{{u"screens"_s, list}}, native);
    QCoreApplication::processEvents();
}

// The name the offscreen platform gave its first screen.
QString FirstScreenName() {
    return QGuiApplication::primaryScreen()->name();
}

const QRect Primary(0, 0, 2560, 1440);

class Look : public testing::Test {
protected:
    void SetUp() override {
        ServiceMessageHook = [this](const QString& text) { messages << text; };
        // The desktop's dark scheme is in force before the console makes its windows.
        QApplication::setStyle(u"Fusion"_s);
        QApplication::setPalette(DarkDesktopPalette());
        QApplication::setPalette(DarkDesktopPalette(), "QMenu");
        QToolTip::setPalette(DarkDesktopPalette());
        // Room for the windows at 200 %.
        SetScreens({ScreenConfig(FirstScreenName(), Primary)});
        console = std::make_unique<Console>();
    }

    void TearDown() override {
        console.reset();
        ServiceMessageHook = nullptr;
        RequestPool().waitForDone(30000);
    }

    TUserDialogEntry Dialog(int32_t id, const QString& counter) {
        TUserDialogEntry dialog;
        dialog.id = id;
        dialog.newmsgcnt = counter;
        dialog.name = u"Мария"_s;
        dialog.email = u"maria@example.com"_s;
        dialog.phone = u"+7 900 000-00-00"_s;
        dialog.comment = u"Постоянный клиент\r\n"_s;
        dialog.ip = u"10.0.0.7"_s;
        dialog.urlfrom = u"https://search.example/"_s;
        dialog.urlto = u"https://shop.example/"_s;
        dialog.view = u"https://shop.example/cart"_s;
        dialog.onsitetime = u"00:12:40"_s;
        dialog.pageviews = u"7"_s;
        dialog.visits = u"3"_s;
        dialog.optypemsg = u"Здравствуйте"_s;
        dialog.innerHTML = u"<div><div></div></div>"_s;
        dialog.msgtime = u"2026-12-17 09:00:00"_s;
        dialog.visittime = u"2026-12-17 08:50:00"_s;
        return dialog;
    }

    TUserSB1 Visitor() {
        TUserSB1 visitor;
        visitor.id = 42;
        visitor.ip = u"10.0.0.9"_s;
        visitor.urlfrom = u"https://search.example/"_s;
        visitor.urlto = u"https://shop.example/"_s;
        visitor.view = u"https://shop.example/"_s;
        visitor.onsitetime = u"00:03:10"_s;
        visitor.pageviews = u"2"_s;
        visitor.visits = u"1"_s;
        return visitor;
    }

    QStringList messages;
    std::unique_ptr<Console> console;
};

TEST_F(Look, EveryWindowKeepsItsLightLookOnADarkDesktop) {
    TForm8* signIn = console->Form8;
    signIn->show();
    ExpectReadable(signIn, "sign-in window");

    TForm4* main = console->Form4;
    DesignControl<QLabel>(main, u"Label20"_s)->setText(u"Анна Смирнова"_s);
    main->InsertSiteToScrollBox(12, u"shop.example"_s);
    main->show();
    // A dialog the operator took (shown) and a chat request beside it with its counter and "x".
    main->findChild<ChatTab*>()->TakeStartedDialog(Dialog(7, QString()));
    main->findChild<ChatTab*>()->TakeChatRequest(Dialog(8, u"2"_s));
    ASSERT_EQ(DesignControl<QStackedWidget>(main, u"PageControl1"_s)->currentWidget(),
              DesignControl(main, u"TabSheet4"_s));
    ExpectReadable(main, "main window, chat tab");
    main->Label2Click();
    ExpectReadable(main, "main window, sites");
    main->Label3Click();
    ExpectReadable(main, "main window, operators");
    main->Label4Click();
    ExpectReadable(main, "main window, visitors");
    ExpectMenuReadable(main->findChild<QMenu*>(u"PopupMenu1"_s), "tray menu");
    ExpectMenuReadable(main->findChild<QMenu*>(u"PopupMenu2"_s), "quick phrases");
    main->ShowShortcuts();
    ExpectReadable(main->findChild<QWidget*>(u"ShortcutsWindow"_s), "shortcuts window");

    TForm6* notice = console->Form6;
    notice->FormShow(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    ExpectReadable(notice, "notice");

    TForm7* card = console->Form7;
    card->SetUserInfo(Visitor());
    card->ShowAt(QPoint(200, 200));
    ExpectReadable(card, "visitor card");

    TForm5* picker = console->Form5;
    picker->SetOpsWindow({{3, u"Ольга"_s, u"В сети"_s, QString(), QString()}}, 7);
    picker->show();
    ExpectReadable(picker, "operator picker");

    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle, u"Отсутствует связь с сервером"_s,
                    QMessageBox::Ok);
    box.show();
    ExpectReadable(&box, "message box");

    // The desktop changes its theme while the console runs, and Qt gives tool tips the theme's
    // palette again.
    QToolTip::setPalette(DarkDesktopPalette());
    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(main, &themeChange);
    QToolTip::showText(main->mapToGlobal(QPoint(60, 60)), u"shop.example"_s, main);
    QWidget* tip = nullptr;
    ASSERT_TRUE(ProcessUntil([&tip] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible())
                tip = top;
        }
        return tip != nullptr;
    }));
    // The tip is the label itself.
    const Seen text = SeenIn(tip->grab().toImage().convertToFormat(QImage::Format_RGB32),
                             tip->rect().adjusted(2, 2, -2, -2));
    EXPECT_GE(text.contrast, 3.0) << "tool tip on " << qPrintable(text.background.name());
    EXPECT_GT(Luminance(text.background), 0.5) << "the tip keeps the light look";
}

TEST_F(Look, PicturesUseTheScreensDevicePixels) {
    console->Form8->show();
    console->Form4->show();
    console->Form6->FormShow(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    console->Form7->ShowAt(QPoint(200, 200));
    ExpectSharpPictures(console->Form8, 2);
    ExpectSharpPictures(console->Form4, 24);
    ExpectSharpPictures(console->Form6, 3);
    ExpectSharpPictures(console->Form7, 3);
}

TEST_F(Look, TheNoticeAndTheCardStayInsideTheWorkArea) {
    QScreen* primary = QGuiApplication::primaryScreen();
    TForm6* notice = console->Form6;
    notice->FormShow(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    const QRect work = DeviceWorkArea(primary);
    const QRect place = DeviceRect(notice);
    EXPECT_TRUE(work.contains(place)) << "notice " << place.x() << "," << place.y() << " "
                                      << place.width() << "x" << place.height();
    // In the corner: no more than the one device pixel a fractional scale may cost.
    EXPECT_LE(work.right() - place.right(), 1);
    EXPECT_LE(work.bottom() - place.bottom(), 1);

    // Rows clicked at the right edge and at the bottom of the screen.
    TForm7* card = console->Form7;
    const QRect logical = primary->availableGeometry();
    for (const QPoint cursor :
         {QPoint(logical.right() - 5, 100), QPoint(logical.right() - 5, logical.bottom() - 5),
          QPoint(10, logical.bottom())}) {
        card->ShowAt(cursor);
        const QRect shown = DeviceRect(card);
        EXPECT_TRUE(work.contains(shown)) << "card for a click at " << cursor.x() << ","
                                          << cursor.y() << ": " << shown.x() << "," << shown.y();
        card->hide();
    }
}

TEST_F(Look, TheCardOpensOnTheScreenOfTheClickWithItsPicturesAtThatScreensRatio) {
    // A screen right of the primary one that has twice its pixel ratio.
    const QRect second(Primary.right() + 1, 0, 2560, 2048);
    SetScreens({ScreenConfig(FirstScreenName(), Primary), ScreenConfig(u"second"_s, second, 2)});
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* right = QGuiApplication::screens().at(1);
    const QRect logical = right->availableGeometry();

    TForm7* card = console->Form7;
    card->ShowAt(QPoint(logical.right() - 3, logical.top() + 300));
    EXPECT_EQ(card->screen(), right);
    EXPECT_TRUE(DeviceWorkArea(right).contains(DeviceRect(card)))
        << DeviceRect(card).x() << "," << DeviceRect(card).y();
    card->grab();
    EXPECT_EQ(card->devicePixelRatioF(), 2 * QGuiApplication::primaryScreen()->devicePixelRatio());
    ExpectSharpPictures(card, 3);
}

TEST_F(Look, TheNoticeFollowsThePrimaryScreen) {
    TForm6* notice = console->Form6;
    notice->FormShow(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    const auto inCorner = [notice](const char* when) {
        SCOPED_TRACE(when);
        const QRect work = DeviceWorkArea(QGuiApplication::primaryScreen());
        const QRect place = DeviceRect(notice);
        EXPECT_TRUE(work.contains(place)) << place.x() << "," << place.y();
        EXPECT_LE(work.right() - place.right(), 1) << place.x() << "," << place.y();
        EXPECT_LE(work.bottom() - place.bottom(), 1) << place.x() << "," << place.y();
    };
    inCorner("at start");

    // The monitor changes resolution.
    SetScreens({ScreenConfig(FirstScreenName(), {0, 0, 1920, 1080})});
    inCorner("after the primary screen shrank");

    // A monitor is plugged in left of it; then the first one is unplugged and the other becomes
    // the primary screen.
    SetScreens({ScreenConfig(FirstScreenName(), {0, 0, 1920, 1080}),
                ScreenConfig(u"left"_s, {-1680, 0, 1680, 1050})});
    inCorner("with a second screen");
    SetScreens({ScreenConfig(u"left"_s, {-1680, 0, 1680, 1050})});
    ASSERT_EQ(QGuiApplication::primaryScreen()->name(), u"left"_s);
    inCorner("after the primary screen left");
}

} // namespace
