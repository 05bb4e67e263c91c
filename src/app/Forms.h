#pragma once

class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;
struct Session;

// The program's windows, made once at start in this order and alive until the end.
inline TForm8* Form8 = nullptr; // sign-in window, the application's main form
inline TForm4* Form4 = nullptr; // main window
inline TForm5* Form5 = nullptr; // operator picker
inline TForm6* Form6 = nullptr; // new-message notice
inline TForm7* Form7 = nullptr; // visitor card

// The program's session, which main owns; the sign-in fills it, the windows read it.
inline Session* ProgramSession = nullptr;

// Makes the five windows in order for the session; main.cpp and the tests share it.
void CreateForms(Session& session);
// Points the card's dialog start at the main window: its dialog list and its chat tab.
void ConnectDialogStart(TForm7& card, TForm4& main);
// Releases them in reverse order.
void DestroyForms();

// Brings the console to the front: the main window once signed in, else the sign-in window.
// A second start of the program asks the running one for it.
void BringConsoleToFront();
