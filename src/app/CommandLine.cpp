/*
 * Decides what a command line asks for and answers everything except a normal start.
 * AnswerCommandLine turns argv into text, lets ParseCommandLine choose an action without side
 * effects, then prints, or asks the running console to quit, and returns an exit code; an empty
 * result tells the caller to go on and start. The program's own options sit in one set of
 * constants that feeds both the parser and the help text, while Qt's options are declared only so
 * that the parser lets them through.
 */
#include "app/CommandLine.h"

#include "platform/ProgramIdentity.h"
#include "platform/SingleInstance.h"
#include "service/ServiceClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString Program = u"ulmora"_s;

// The names go without dashes. The first one is what ParseCommandLine asks the parser about, and
// that finds the option under any of its names, so the list must not be empty.
struct OwnOption {
    QStringList names;
    QString description;
};

// The options the program answers itself, in the order its help lists them.
const OwnOption Help{{u"h"_s, u"help"_s}, u"показать эту справку и выйти"_s};
const OwnOption Version{{u"v"_s, u"version"_s}, u"показать версию и выйти"_s};
const OwnOption Quit{{u"quit"_s}, u"завершить работающую консоль"_s};

// Qt's own options, which the application object reads and removes.
const QStringList QtOptionsWithValue{
    u"platform"_s,        u"platformpluginpath"_s,
    u"platformtheme"_s,   u"plugin"_s,
    u"qwindowgeometry"_s, u"qwindowicon"_s,
    u"qwindowtitle"_s,    u"display"_s,
    u"session"_s,         u"style"_s,
    u"stylesheet"_s,      u"qmljsdebugger"_s,
};
// These take no value, so a word after one of them counts as a stray argument: "-reverse foo" is
// refused because of foo.
const QStringList QtFlags{u"reverse"_s, u"nograb"_s, u"dograb"_s, u"sync"_s, u"widgetcount"_s};

// One-letter names get one dash and longer ones two, so Help gives "-h, --help".
QString OptionLabel(const OwnOption& option) {
    QStringList labels;
    for (const QString& name : option.names)
        labels.append((name.size() == 1 ? u"-"_s : u"--"_s) + name);
    return labels.join(u", "_s);
}

QString HelpText() {
    QString text = u"Использование: %1 [параметр]\n\n"
                   "Ульмора: консоль оператора онлайн-чата на сайтах. Без параметров запускает "
                   "консоль,\nа если она уже запущена, выводит её окно на передний план.\n\n"
                   "Параметры:\n"_s.arg(Program);
    // The width of -16 pads the label on the right: the 10 characters of "-h, --help" get six
    // spaces, which lines the descriptions up.
    for (const OwnOption* option : {&Help, &Version, &Quit})
        text += u"  %1%2\n"_s.arg(OptionLabel(*option), -16).arg(option->description);
    text +=
        u"\nАдрес службы: %1\n(переменная окружения ULMORA_SERVICE_BASE задаёт другой).\n"_s.arg(
            ServiceBase());
    text += u"\nВ сеансе Wayland консоль работает через XWayland (платформа Qt xcb): так она сама\n"
            "ставит уведомление в угол экрана и карточку посетителя рядом с его строкой.\n"
            "Без XWayland она работает в Wayland. Параметр -platform или переменная\n"
            "QT_QPA_PLATFORM выбирает платформу явно.\n"_s;
    text += u"\nПрокси: тот, что для адреса службы называют настройки прокси рабочего стола\n"
            "(GNOME, KDE, в том числе файл автонастройки PAC), а где они ничего не задают,\n"
            "переменные окружения https_proxy и no_proxy; их читает библиотека libproxy.\n"
            "Сертификат службы и через прокси проверяется так же, как без него.\n"_s;
    return text;
}

CommandLineAnswer Failure(const QString& why) {
    // Both values go in through one arg call, so a "%1" typed by the user and quoted in the reason
    // stays as typed instead of being replaced in a second pass.
    return {CommandLineAnswer::Action::Fail, u"%1: %2\nСправка: %1 --help\n"_s.arg(Program, why)};
}

} // namespace

CommandLineAnswer ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-platform" is one option, as Qt reads it, not the letters p, l, a...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OwnOption* option : {&Help, &Version, &Quit})
        parser.addOption(QCommandLineOption(option->names, option->description));
    for (const QString& name : QtOptionsWithValue) {
        // The value name makes the option take the next word: in "-platform xcb", xcb belongs to
        // the option and is not left over as a positional argument.
        QCommandLineOption option(name, QString(), u"value"_s);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString& name : QtFlags) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // Unlike process(), parse() neither prints nor exits, so the caller stays in charge of both. A
    // faulty line fails even when it also holds --help.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString& name = unknown.first();
            return Failure(
                u"неизвестный параметр «%1»"_s.arg((name.size() == 1 ? u"-"_s : u"--"_s) + name));
        }
        // The parser's other faults: an option's value missing or one given where none goes.
        return Failure(u"неверный параметр в командной строке"_s);
    }
    if (!parser.positionalArguments().isEmpty())
        return Failure(u"лишний аргумент «%1»"_s.arg(parser.positionalArguments().first()));
    // The order of these checks sets precedence: "--quit --help" prints the help and leaves the
    // running console alone.
    if (parser.isSet(Help.names.first()))
        return {CommandLineAnswer::Action::Print, HelpText()};
    if (parser.isSet(Version.names.first()))
        return {CommandLineAnswer::Action::Print,
                u"%1 %2\n"_s.arg(Program, platform::ApplicationVersion())};
    if (parser.isSet(Quit.names.first()))
        return {CommandLineAnswer::Action::Quit, {}};
    return {};
}

QStringList ProgramArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

std::optional<int> AnswerCommandLine(int argc, char** argv) {
    const CommandLineAnswer answer = ParseCommandLine(ProgramArguments(argc, argv));
    switch (answer.action) {
    case CommandLineAnswer::Action::Run:
        return std::nullopt;
    case CommandLineAnswer::Action::Print:
        std::fputs(answer.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLineAnswer::Action::Fail:
        std::fputs(answer.text.toLocal8Bit().constData(), stderr);
        return UsageErrorExitCode;
    case CommandLineAnswer::Action::Quit: {
        // Only the socket is needed: no window, no display. With no console running there is
        // nothing to end, which is what was asked.
        QCoreApplication application(argc, argv);
        // The application object above must exist first and outlive this call. The call's outcome
        // does not change the exit code.
        platform::SingleInstance().AskRunningConsoleToQuit();
        return 0;
    }
    }
    return std::nullopt;
}

void SetDesktopIdentity() {
    QGuiApplication::setDesktopFileName(platform::ApplicationId());
    QCoreApplication::setApplicationVersion(platform::ApplicationVersion());
}
