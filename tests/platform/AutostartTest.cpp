#include "platform/Autostart.h"
#include "platform/ProgramIdentity.h"

#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

// Failure messages show the text rather than the bytes of the object.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class AutostartEntry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        environment.Set("XDG_CONFIG_HOME", QFile::encodeName(ConfigHome()));
    }

    QString ConfigHome() const { return temp.path() + u"/config"_s; }
    QString EntryPath() const {
        return ConfigHome() + u"/autostart/"_s + platform::ApplicationId() + u".desktop"_s;
    }

    QTemporaryDir temp;
    ScopedEnvironment environment;
};

TEST_F(AutostartEntry, IsNamedByTheApplicationIdAndRunsTheBuildTreeProgramByItsPath) {
    platform::WriteAutostartEntry(u"/opt/Ulmora/Console.Main.exe"_s, u"Ульмора"_s);

    EXPECT_EQ(platform::ApplicationId(), u"ru.ulmora.Console"_s);
    EXPECT_EQ(ReadText(EntryPath()), u"[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Ульмора\n"
                                     "Icon=ru.ulmora.Console\n"
                                     "Exec=\"/opt/Ulmora/Console.Main.exe\"\n"
                                     "X-GNOME-Autostart-enabled=true\n"_s);
    EXPECT_EQ(QDir(ConfigHome() + u"/autostart"_s).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The installed program starts as its desktop entry starts it, by its command; also when it was
// run by another spelling of the same path.
TEST_F(AutostartEntry, TheInstalledProgramRunsByTheInstalledEntrysCommand) {
    const QString installed = platform::InstalledExecutable();
    const QFileInfo where(installed);
    for (const QString& path :
         {installed, where.path() + u"/../"_s + where.dir().dirName() + u'/' + where.fileName()}) {
        SCOPED_TRACE(path.toStdString());
        platform::WriteAutostartEntry(path, u"Ульмора"_s);
        EXPECT_TRUE(ReadText(EntryPath()).contains(u"\nExec=ulmora\n"_s));
    }
    // A program of the same name elsewhere is not the installed one.
    platform::WriteAutostartEntry(temp.path() + u"/ulmora"_s, u"Ульмора"_s);
    EXPECT_TRUE(ReadText(EntryPath()).contains(u"\nExec=\""_s + temp.path() + u"/ulmora\"\n"_s));
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// What the program an entry started was given: the path it was run by and how many arguments
// followed. Empty with the reason in `failure` when the entry did not start anything.
struct Started {
    QString program;
    QString arguments;
    QString failure;
};

// Starts the entry with GLib's desktop entry launcher, as a GNOME session starts autostart
// entries, and waits for the program to end. The program writes what it got to report.
Started Launch(const QString& entry, const QString& report) {
    std::unique_ptr<GDesktopAppInfo, GObjectUnref> info(
        g_desktop_app_info_new_from_filename(QFile::encodeName(entry).constData()));
    if (!info)
        return {{}, {}, u"the launcher refused the entry (or found no such program)"_s};
    std::unique_ptr<GAppLaunchContext, GObjectUnref> context(g_app_launch_context_new());
    g_app_launch_context_setenv(context.get(), "ULMORA_EXEC_REPORT",
                                QFile::encodeName(report).constData());
    GPid pid = 0;
    GError* error = nullptr;
    const bool launched = g_desktop_app_info_launch_uris_as_manager(
        info.get(), nullptr, context.get(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
        [](GDesktopAppInfo*, GPid child, gpointer out) { *static_cast<GPid*>(out) = child; }, &pid,
        &error);
    if (!launched) {
        const QString why = QString::fromUtf8(error->message);
        g_error_free(error);
        return {{}, {}, why};
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {{}, {}, u"the program did not end well"_s};
    const QString got = ReadText(report);
    const qsizetype lineEnd = got.indexOf(u'\n');
    return {got.mid(lineEnd + 1), got.left(lineEnd), lineEnd < 0 ? u"no report"_s : QString()};
}

// Paths that a launcher would split, expand or read field codes from, were they not quoted.
TEST_F(AutostartEntry, ExecRunsExactlyTheExecutableWhateverItsPath) {
    const QString report = temp.path() + u"/report"_s;
    const QString names[] = {
        u"plain/ulmora"_s,
        u"My Apps/ulmora"_s,
        u"it's \"quoted\"/ulmora"_s,
        u"back\\slash/$HOME/`id`/$(id)/ulmora"_s,
        u"new\nline\ttab;rm -rf ~/ulmora"_s,
        u"дом/ulmora"_s,
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString executable = temp.path() + u"/apps/"_s + name;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(executable).absolutePath()));
        QFile program(executable);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$0\" > \"$ULMORA_EXEC_REPORT\"\n");
        program.close();
        ASSERT_TRUE(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile::remove(report);

        platform::WriteAutostartEntry(executable, u"Ульмора"_s);

        const QStringList lines = ReadText(EntryPath()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 6); // no raw line break leaked
        EXPECT_TRUE(lines[4].startsWith(u"Exec=\""_s) && lines[4].endsWith(u'"')) << "quoted";
        const Started started = Launch(EntryPath(), report);
        ASSERT_EQ(started.failure, QString());
        EXPECT_EQ(started.program, executable);
        EXPECT_EQ(started.arguments, u"0"_s);
    }
}

// GLib's launcher looks for the program before it turns "%%" back into "%", so it cannot run a
// program whose path has a percent sign; the entry still says what the rules say.
TEST_F(AutostartEntry, PercentSignsAreDoubledNotFieldCodes) {
    platform::WriteAutostartEntry(u"/opt/100%/%f %u/%1%%/ulmora"_s, u"Ульмора"_s);
    EXPECT_TRUE(
        ReadText(EntryPath()).contains(u"\nExec=\"/opt/100%%/%%f %%u/%%1%%%%/ulmora\"\n"_s));
}

TEST_F(AutostartEntry, OverwritesAnOlderEntry) {
    ASSERT_TRUE(QDir().mkpath(ConfigHome() + u"/autostart"_s));
    QFile old(EntryPath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("[Desktop Entry]\nExec=/old/place/ulmora --stale\n");
    old.close();

    platform::WriteAutostartEntry(u"/new/place/ulmora"_s, u"Ульмора"_s);

    EXPECT_TRUE(ReadText(old.fileName()).contains(u"Exec=\"/new/place/ulmora\"\n"_s));
    EXPECT_FALSE(ReadText(old.fileName()).contains(u"stale"_s));
}

TEST(AutostartLocation, FollowsXdgConfigHomeElseHomeConfig) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString home = temp.path() + u"/home"_s;
    const QString custom = temp.path() + u"/custom"_s;
    const struct {
        std::optional<QByteArray> configHome;
        QString folder;
    } cases[] = {
        {std::nullopt, home + u"/.config/autostart"_s},
        {QByteArray(), home + u"/.config/autostart"_s},
        {QByteArray("relative/config"), home + u"/.config/autostart"_s},
        {QFile::encodeName(custom), custom + u"/autostart"_s},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        environment.Set("HOME", QFile::encodeName(home));
        if (c.configHome)
            environment.Set("XDG_CONFIG_HOME", *c.configHome);
        else
            environment.Unset("XDG_CONFIG_HOME");

        platform::WriteAutostartEntry(u"/opt/ulmora"_s, u"Ульмора"_s);

        EXPECT_TRUE(QFile::exists(c.folder + u"/ru.ulmora.Console.desktop"_s))
            << c.folder.toStdString();
        QDir(c.folder).removeRecursively();
    }
}

} // namespace
