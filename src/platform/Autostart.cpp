#include "platform/Autostart.h"

#include "platform/ProgramIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

QString AutostartFolder() {
    // The XDG base directory rules: a relative XDG_CONFIG_HOME is ignored.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + u"/.config"_s;
    return configHome + u"/autostart"_s;
}

// Escapes of a Desktop Entry string value; a backslash must come out doubled.
QString EscapeEntryValue(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            escaped += u"\\\\"_s;
            break;
        case u'\n':
            escaped += u"\\n"_s;
            break;
        case u'\t':
            escaped += u"\\t"_s;
            break;
        case u'\r':
            escaped += u"\\r"_s;
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// One quoted Exec argument: the whole path stays one argument whatever it contains, and "%"
// cannot become a field code.
QString QuoteExecArgument(const QString& argument) {
    QString quoted = u"\""_s;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

// Symbolic links and ".." do not make another program: /bin/ulmora on a merged /usr is the
// installed one too.
bool IsSameProgram(const QString& one, const QString& other) {
    const QFileInfo first(one);
    const QFileInfo second(other);
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

} // namespace

void WriteAutostartEntry(const QString& executablePath, const QString& title) {
    if (executablePath.isEmpty()) {
        qWarning("No executable path: the autostart entry is not written");
        return;
    }
    const QString folder = AutostartFolder();
    QSaveFile file(folder + u'/' + ApplicationId() + u".desktop"_s);
    const QString exec = IsSameProgram(executablePath, InstalledExecutable())
                             ? InstalledCommand()
                             : QuoteExecArgument(QFileInfo(executablePath).absoluteFilePath());
    // One multi-argument arg(): a "%1" inside the title is not substituted again.
    const QString entry = u"[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Icon=%2\n"
                          "Exec=%3\n"
                          "X-GNOME-Autostart-enabled=true\n"_s.arg(
                              EscapeEntryValue(title), ApplicationId(), EscapeEntryValue(exec));
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
        file.write(entry.toUtf8()) < 0 || !file.commit())
        qWarning("Cannot write the autostart entry %s: %s", qPrintable(file.fileName()),
                 qPrintable(file.errorString()));
}

} // namespace platform
