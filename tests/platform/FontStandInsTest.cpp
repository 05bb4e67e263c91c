/*
 * Checks that RegisterFontStandIns makes Tahoma resolve under its own name, in regular and bold,
 * where the system has no such font. The test asks Qt before and after the call and is skipped
 * where the result would prove nothing. Its own main creates the QGuiApplication that the font
 * database needs before the tests run.
 */
#include "platform/FontStandIns.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

TEST(FontStandIns, TahomaResolvesToWinesMetricCompatibleFont) {
    if (!QFile::exists(u"/usr/share/wine/fonts/tahoma.ttf"_s))
        GTEST_SKIP() << "fonts-wine is not installed";
    if (QFontDatabase::families().contains(u"Tahoma"_s))
        GTEST_SKIP() << "a Tahoma is installed already: there is nothing to stand in for";
    // Before, fontconfig gives some other family in Tahoma's place.
    ASSERT_NE(QFontInfo(QFont(u"Tahoma"_s)).family(), u"Tahoma"_s);

    platform::RegisterFontStandIns();

    for (const bool bold : {false, true}) {
        QFont font(u"Tahoma"_s);
        font.setPixelSize(11);
        font.setBold(bold);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), u"Tahoma"_s) << "bold " << bold;
        EXPECT_EQ(info.bold(), bold);
        // Asks for the registered face itself, beyond what the matched font reports.
        EXPECT_TRUE(QFontDatabase::styles(u"Tahoma"_s).contains(bold ? u"Bold"_s : u"Regular"_s))
            << QFontDatabase::styles(u"Tahoma"_s).join(u", "_s).toStdString();
    }
}

} // namespace

// Fonts need a QGuiApplication; without a platform named in the environment it draws nowhere.
int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    // Writable arrays, because argv holds char*; they live in main as long as the application
    // does.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        arguments.push_back(platformOption);
        arguments.push_back(offscreen);
    }
    // Taken before the closing null is added, so the null is not counted as an argument.
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    QGuiApplication app(count, arguments.data());
    // Gets the original arguments, without the platform option added for Qt.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
