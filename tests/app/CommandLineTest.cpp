/*
 * Runs argument lists through ParseCommandLine and checks the answer it returns, an action
 * together with its text. Parse adds the program's own path in front, so a case names only what
 * follows it. The cases go from plain starts to help, version, quitting and usage errors,
 * including lists where several options compete. Nothing is shared between them, so they can run
 * in any order.
 */
#include "app/CommandLine.h"
#include "platform/ProgramIdentity.h"
#include "service/ServiceClient.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Action = CommandLineAnswer::Action;

CommandLineAnswer Parse(const QStringList& arguments) {
    return ParseCommandLine(QStringList{u"/usr/bin/ulmora"_s} + arguments);
}

TEST(CommandLine, NoArgumentsAndQtsOwnOptionsStartTheConsole) {
    // Values may follow as a word of their own: offscreen and 1234_5 must be taken with the option
    // before them, or they would count as stray arguments the way report.txt does below.
    const QStringList lines[] = {
        {},
        {u"-platform"_s, u"offscreen"_s},
        {u"-style=fusion"_s, u"-reverse"_s, u"-session"_s, u"1234_5"_s},
    };
    for (const QStringList& arguments : lines) {
        const CommandLineAnswer answer = Parse(arguments);
        EXPECT_EQ(answer.action, Action::Run) << arguments.join(u' ').toStdString();
        EXPECT_EQ(answer.text, QString());
    }
}

TEST(CommandLine, HelpIsRussianAndNamesEveryOptionAndTheServiceBase) {
    for (const QString& option : {u"--help"_s, u"-h"_s}) {
        const CommandLineAnswer answer = Parse({option});
        ASSERT_EQ(answer.action, Action::Print);
        EXPECT_TRUE(answer.text.startsWith(u"Использование: ulmora [параметр]\n"_s));
        // The line feeds on both ends make each text match a whole line, so the indent, the column
        // gap and the wording are all fixed.
        for (const QString& line : {u"\n  -h, --help      показать эту справку и выйти\n"_s,
                                    u"\n  -v, --version   показать версию и выйти\n"_s,
                                    u"\n  --quit          завершить работающую консоль\n"_s})
            EXPECT_TRUE(answer.text.contains(line)) << line.toStdString();
        // The expected address comes from ServiceBase(), so the check holds whatever the base is.
        EXPECT_TRUE(answer.text.contains(u"Адрес службы: "_s + ServiceBase() + u'\n'));
        // Qt's own options stay out of the list of options; the help only says how the
        // console chooses its display platform.
        for (const QString& listed : {u"\n  -platform"_s, u"\n  --platform"_s, u"\n  -style"_s})
            EXPECT_FALSE(answer.text.contains(listed)) << listed.toStdString();
        EXPECT_TRUE(answer.text.contains(u"В сеансе Wayland консоль работает через XWayland"_s));
        // How the proxy is chosen.
        for (const QString& source : {u"настройки прокси рабочего стола"_s, u"PAC"_s,
                                      u"https_proxy"_s, u"no_proxy"_s, u"libproxy"_s})
            EXPECT_TRUE(answer.text.contains(source)) << source.toStdString();
    }
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    // Two or three numeric parts: 1.2 and 1.2.3 pass, 1 and 1.2.3-beta do not.
    EXPECT_TRUE(QRegularExpression(u"^\\d+\\.\\d+(\\.\\d+)?$"_s)
                    .match(platform::ApplicationVersion())
                    .hasMatch());
    for (const QString& option : {u"--version"_s, u"-v"_s}) {
        const CommandLineAnswer answer = Parse({option});
        EXPECT_EQ(answer.action, Action::Print);
        EXPECT_EQ(answer.text, u"ulmora "_s + platform::ApplicationVersion() + u'\n');
    }
    // Help wins over the version, as either wins over quitting.
    EXPECT_TRUE(Parse({u"--version"_s, u"--help"_s}).text.startsWith(u"Использование"_s));
    EXPECT_EQ(Parse({u"--quit"_s, u"-v"_s}).action, Action::Print);
}

TEST(CommandLine, QuitAsksTheRunningConsole) {
    EXPECT_EQ(Parse({u"--quit"_s}).action, Action::Quit);
}

TEST(CommandLine, WhatItCannotFollowIsAUsageErrorInRussian) {
    // An unknown option outranks help, so --help --nonsense fails although --help alone prints. An
    // option without its value and a value given to an option that takes none share one general
    // message that does not name the culprit.
    const struct {
        QStringList arguments;
        QString reason;
    } cases[] = {
        {{u"--frobnicate"_s}, u"ulmora: неизвестный параметр «--frobnicate»\n"_s},
        {{u"-x"_s}, u"ulmora: неизвестный параметр «-x»\n"_s},
        {{u"--help"_s, u"--nonsense"_s}, u"ulmora: неизвестный параметр «--nonsense»\n"_s},
        {{u"report.txt"_s}, u"ulmora: лишний аргумент «report.txt»\n"_s},
        {{u"-platform"_s}, u"ulmora: неверный параметр в командной строке\n"_s},
        {{u"--quit=now"_s}, u"ulmora: неверный параметр в командной строке\n"_s},
    };
    for (const auto& c : cases) {
        const CommandLineAnswer answer = Parse(c.arguments);
        EXPECT_EQ(answer.action, Action::Fail) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(answer.text, c.reason + u"Справка: ulmora --help\n"_s);
    }
}

} // namespace
