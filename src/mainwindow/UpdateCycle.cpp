#include "mainwindow/Unit4.h"

#include "service/ProgramState.h"

void TForm4::UpdateTimerProc() {
    OpsUpdate.clear();

    // The way out: nothing is saved or released on it.
    if (QuitPending) {
        StopUpdateTimer();
        ExitRequested = false;
        RemoveTrayIcon();
        EndProcess(0);
        return;
    }
}
