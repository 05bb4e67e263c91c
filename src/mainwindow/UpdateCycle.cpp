#include "mainwindow/UpdateCycle.h"

#include "mainwindow/Unit4.h"
#include "pages/OperatorsPage.h"

#include <QTimer>

UpdateCycle::UpdateCycle(QObject* parent)
    : QObject(parent)
    , UpdateTimer(new QTimer(this)) {
    UpdateTimer->setInterval(1000);
}

void TForm4::UpdateTimerProc() {
    Operators->OpsUpdate.clear();

    // The way out: nothing is saved or released on it.
    if (QuitPending) {
        StopUpdateTimer();
        ExitRequested = false;
        RemoveTrayIcon();
        EndProcess(0);
        return;
    }
}
