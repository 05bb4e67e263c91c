#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a command line asks of the program.
struct CommandLineAnswer {
    enum class Action {
        Run,   // start the console (or bring the running one to the front)
        Print, // write `text` to standard output and end well
        Fail,  // write `text` to standard error and end with a usage error
        Quit,  // ask the running console to quit, then end
    };
    Action action = Action::Run;
    QString text;
};

// The exit code of a command line the program cannot follow.
inline constexpr int UsageErrorExitCode = 2;

// Reads the program's arguments, the first one being the program itself. Prints nothing. Qt's
// own options (-platform NAME, -style NAME, -reverse...) are accepted and left to the
// application object.
CommandLineAnswer ParseCommandLine(const QStringList& arguments);

// The program's arguments as text, the first being the program itself.
QStringList ProgramArguments(int argc, char** argv);

// Answers a command line that does not start the console (help, version, an error, a quit
// request) and gives the exit code; nothing when the console is to start. It runs before any
// application object exists, so it needs no display.
std::optional<int> AnswerCommandLine(int argc, char** argv);

// The names the desktop knows the program by: its desktop entry (and so its icon) and version.
void SetDesktopIdentity();
