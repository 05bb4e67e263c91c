#include "platform/Autostart.h"

#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(DefaultApplicationTitle, FollowsTheTitleRule) {
    const struct {
        QString path;
        QString title;
    } cases[] = {
        {u"Console.Main.exe"_s, u"Console"_s},
        {u"MYAPP.EXE"_s, u"Myapp"_s},
        {u"ulmora"_s, u"ulmora"_s},
        {u"/opt/Ulmora.d/bin/ULMORA"_s, u"Ulmora"_s}, // dots in folders do not count
        {u"/usr/bin/ÉCOLE.bin"_s, u"École"_s},
        {u"/usr/bin/𝐀BC"_s, u"𝐀bc"_s}, // a first character outside the BMP stays whole
        {u"/opt/.hidden"_s, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::DefaultApplicationTitle(c.path), c.title) << c.path.toStdString();
}

// Reads an Exec value back as a launcher does: string escapes first, then the quoting rules.
QStringList ParseExec(const QString& value) {
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == u's'   ? u' '
                         : next == u'n' ? u'\n'
                         : next == u't' ? u'\t'
                         : next == u'r' ? u'\r'
                                        : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    bool inArgument = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (c == u'"') {
            inArgument = true;
            for (++i; i < unescaped.size() && unescaped[i] != u'"'; ++i) {
                if (unescaped[i] == u'\\' && i + 1 < unescaped.size())
                    ++i;
                current += unescaped[i];
            }
        } else if (c == u' ') {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            current += c;
        }
    }
    if (inArgument)
        arguments << current;
    return arguments.replaceInStrings(u"%%"_s, u"%"_s);
}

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

    QTemporaryDir temp;
    ScopedEnvironment environment;
};

TEST_F(AutostartEntry, WritesADesktopEntryNamedByTheTitle) {
    platform::WriteAutostartEntry(u"/opt/Ulmora/Console.Main.exe"_s);

    EXPECT_EQ(ReadText(ConfigHome() + u"/autostart/Console.desktop"_s),
              u"[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Console\n"
              "Exec=\"/opt/Ulmora/Console.Main.exe\"\n"
              "X-GNOME-Autostart-enabled=true\n"_s);
}

TEST_F(AutostartEntry, ExecKeepsAnyPathOneArgument) {
    const QString paths[] = {
        u"/home/op/My Apps/ulmora"_s,
        u"/home/op/it's \"quoted\"/ulmora"_s,
        u"/home/op/back\\slash/$HOME/`id`/ulmora"_s,
        u"/home/op/100%/%f %u/%1%2/ulmora"_s,
        u"/home/op/new\nline\ttab;rm -rf ~/ulmora"_s,
    };
    for (const QString& path : paths) {
        platform::WriteAutostartEntry(path);
        const QString entry = ReadText(ConfigHome() + u"/autostart/ulmora.desktop"_s);
        const QStringList lines = entry.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 5) << entry.toStdString(); // no raw line break leaked
        ASSERT_TRUE(lines[3].startsWith(u"Exec="_s));
        EXPECT_EQ(ParseExec(lines[3].mid(5)), QStringList{path}) << path.toStdString();
    }
}

TEST_F(AutostartEntry, OverwritesAnOlderEntry) {
    ASSERT_TRUE(QDir().mkpath(ConfigHome() + u"/autostart"_s));
    QFile old(ConfigHome() + u"/autostart/ulmora.desktop"_s);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("[Desktop Entry]\nExec=/old/place/ulmora --stale\n");
    old.close();

    platform::WriteAutostartEntry(u"/new/place/ulmora"_s);

    EXPECT_TRUE(ReadText(old.fileName()).contains(u"Exec=\"/new/place/ulmora\"\n"_s));
    EXPECT_FALSE(ReadText(old.fileName()).contains(u"stale"_s));
}

TEST_F(AutostartEntry, ANameWithoutTitleFallsBackToAVisibleFile) {
    platform::WriteAutostartEntry(u"/opt/.ulmora"_s);

    const QStringList files =
        QDir(ConfigHome() + u"/autostart"_s).entryList(QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_EQ(files, QStringList{u"Ulmora.desktop"_s});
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

        platform::WriteAutostartEntry(u"/opt/ulmora"_s);

        EXPECT_TRUE(QFile::exists(c.folder + u"/ulmora.desktop"_s)) << c.folder.toStdString();
        QDir(c.folder).removeRecursively();
    }
}

} // namespace
