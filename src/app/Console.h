#pragma once

#include "service/Session.h"

class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;

// The console: the program's sign-in state and its five windows, made once at start in this
// order and alive until the end; main owns it, tests make their own. It ties the sign-in window
// to the sign-in flow and the main window.
class Console {
public:
    Console();
    // Releases the windows in reverse order.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Brings the console to the front: the main window once signed in, else the sign-in window.
    // A second start of the program asks the running one for it.
    void BringToFront();
    // The running console's answer to `--quit`: once signed in, the tray's "Выход" (the update
    // cycle ends the program at its next tick); before that, as closing the sign-in window.
    void Quit();

    // The sign-in fills it, the windows read it.
    Session session;
    TForm8* Form8 = nullptr; // sign-in window, the application's main form
    TForm4* Form4 = nullptr; // main window
    TForm5* Form5 = nullptr; // operator picker
    TForm6* Form6 = nullptr; // new-message notice
    TForm7* Form7 = nullptr; // visitor card
};
