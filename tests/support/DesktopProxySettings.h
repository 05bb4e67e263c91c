#pragma once

#include "ScopedEnvironment.h"

#include "platform/SystemProxy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <stdexcept>

// A GNOME session's proxy settings for one test, without touching the user's own: GSettings
// kept in a key file under a private configuration folder, which libproxy's GNOME module reads
// as it reads a desktop's. The proxy variables of the environment are cleared. libproxy reads
// the settings with a factory made for them, and the next test gets one of its own.
class GnomeProxySettings {
public:
    // keyfile: the key file's groups, e.g. "[system/proxy]\nmode='manual'\n...".
    explicit GnomeProxySettings(const QByteArray& keyfile) {
        const QString folder = dir.filePath(QStringLiteral("glib-2.0/settings"));
        QFile file(folder + QStringLiteral("/keyfile"));
        if (!dir.isValid() || !QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
            file.write(keyfile) != keyfile.size())
            throw std::runtime_error("cannot write the test's GNOME settings");
        file.close();
        environment.Set("GSETTINGS_BACKEND", "keyfile");
        environment.Set("XDG_CONFIG_HOME", dir.path().toUtf8());
        environment.Set("DESKTOP_SESSION", "gnome");
        environment.Set("XDG_CURRENT_DESKTOP", "GNOME");
        for (const char* name :
             {"KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "http_proxy", "https_proxy",
              "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "PX_CONFIG_ORDER"})
            environment.Unset(name);
        platform::RenewDesktopProxyForTests();
    }
    ~GnomeProxySettings() { platform::RenewDesktopProxyForTests(); }
    GnomeProxySettings(const GnomeProxySettings&) = delete;
    GnomeProxySettings& operator=(const GnomeProxySettings&) = delete;

    // Also sets variables of the environment, before the settings are first read.
    void SetEnvironment(const QByteArray& name, const QByteArray& value) {
        environment.Set(name, value);
        platform::RenewDesktopProxyForTests();
    }

    // No desktop at all: libproxy goes by the environment alone.
    void LeaveDesktop() {
        environment.Unset("DESKTOP_SESSION");
        environment.Unset("XDG_CURRENT_DESKTOP");
        platform::RenewDesktopProxyForTests();
    }

    // The settings of a GNOME session whose HTTPS proxy is 127.0.0.1:port; more lines of the
    // main group and more groups where given.
    static QByteArray ManualHttpsProxy(int port, const QByteArray& proxyLines = {},
                                       const QByteArray& groups = {}) {
        return "[system/proxy]\nmode='manual'\n" + proxyLines +
               "\n[system/proxy/https]\nhost='127.0.0.1'\nport=" + QByteArray::number(port) +
               "\n\n" + groups;
    }

    // The settings of a GNOME session whose proxy comes from a PAC file that sends host, and
    // nothing else, through the proxy on 127.0.0.1:port; the file is written into folder.
    static QByteArray PacFileProxy(const QTemporaryDir& folder, const QByteArray& host, int port) {
        QFile pac(folder.filePath(QStringLiteral("proxy.pac")));
        if (!pac.open(QIODevice::WriteOnly) ||
            pac.write("function FindProxyForURL(url, host) {\n"
                      "    if (host == \"" +
                      host + "\")\n        return \"PROXY 127.0.0.1:" + QByteArray::number(port) +
                      "; DIRECT\";\n    return \"DIRECT\";\n}\n") < 0)
            throw std::runtime_error("cannot write the test's PAC file");
        return "[system/proxy]\nmode='auto'\nautoconfig-url='" +
               QUrl::fromLocalFile(pac.fileName()).toEncoded() + "'\n";
    }

private:
    QTemporaryDir dir;
    ScopedEnvironment environment;
};
