#pragma once

class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;

// The program's windows, made once at start in this order and alive until the end.
inline TForm8* Form8 = nullptr; // sign-in window, the application's main form
inline TForm4* Form4 = nullptr; // main window
inline TForm5* Form5 = nullptr; // operator picker
inline TForm6* Form6 = nullptr; // new-message notice
inline TForm7* Form7 = nullptr; // visitor card

// Makes the five windows in order; main.cpp and the tests share it.
void CreateForms();
// Releases them in reverse order.
void DestroyForms();
