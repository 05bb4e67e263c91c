#include "app/Forms.h"
#include "app/Unit8.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The chat page's browser engine shares its GL context with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ulmora"));
    // The program ends through its own exit protocol, not when a window happens to close.
    QApplication::setQuitOnLastWindowClosed(false);
    CreateForms();
    Form8->show();
    const int code = QApplication::exec();
    DestroyForms();
    return code;
}
