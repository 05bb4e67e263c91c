// The main of test programs that make widgets: one QApplication for all their cases.
#include "platform/FontStandIns.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's sandbox refuses to start as root, which is how the tests run in CI.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The windows write their autostart entry when they are made: never into the user's own
    // configuration.
    // Settings and keys too stay in folders of the run, and so do the browser engine's caches
    // and sockets: test programs run side by side and share none of them.
    QTemporaryDir configHome;
    QTemporaryDir dataHome;
    QTemporaryDir cacheHome;
    QTemporaryDir runtimeDir; // made private to its owner, as the runtime folder must be
    if (!configHome.isValid() || !dataHome.isValid() || !cacheHome.isValid() ||
        !runtimeDir.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    platform::RegisterFontStandIns();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
