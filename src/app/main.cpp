#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/Unit8.h"
#include "platform/CookieStore.h"
#include "platform/DisplayPlatform.h"
#include "platform/FontStandIns.h"
#include "platform/FreedMemory.h"
#include "platform/SingleInstance.h"
#include "service/RequestPool.h"

#include <QApplication>

int main(int argc, char** argv) {
    platform::UseTheConsolesMemorySettings();
    if (const std::optional<int> exitCode = AnswerCommandLine(argc, argv))
        return *exitCode;
    // Before the application object, which takes its display platform when it is made.
    platform::ChooseDisplayPlatform(ProgramArguments(argc, argv));
    // The chat page's browser engine shares its GL context with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The chat page is composed in software unless told otherwise. A GL-composed child makes
    // the whole window go through GL on every repaint, and the live pages repaint every second:
    // on a desktop without a GPU that costs several per cent of a core and tens of megabytes.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ulmora"));
    SetDesktopIdentity();
    platform::RegisterFontStandIns();

    platform::SingleInstance instance;
    if (!instance.Claim())
        return 0;
    platform::ReturnFreedPagesEveryMinute();

    // The program ends through its own exit protocol, not when a window happens to close.
    QApplication::setQuitOnLastWindowClosed(false);
    Console console;
    QObject::connect(&instance, &platform::SingleInstance::activationRequested,
                     [&console] { console.BringToFront(); });
    QObject::connect(&instance, &platform::SingleInstance::quitRequested,
                     [&console] { console.Quit(); });
    console.Form8->show();
    const int code = QApplication::exec();
    StopRequestPool();
    platform::FinishCookieStoreWork();
    return code;
}
