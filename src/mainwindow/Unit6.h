#pragma once

#include <QWidget>

#include <memory>

class ClickableLabel;
class QFrame;
class QLabel;

namespace platform {
class ShortSound;
}

namespace Ui {
class TForm6;
}

// Where the notice stands: in the bottom right corner of the primary screen's (screen) work area
// (the screen without the taskbar), flush with the screen's right edge unless a taskbar is there.
// It stays inside the work area once put on the screen's device pixels at ratio, and never goes
// past the work area's left or top edge.
QPoint NoticePlace(const QRect& screen, const QRect& workArea, const QSize& window,
                   qreal ratio = 1.0);

// The new-message notice in the corner of the screen: made at start, hidden, raised by events
// with their text and a sound, put away by its buttons or by the main window.
//
// Legend: Panel1 the top strip with Image1, the logo; Label1 the notice's text; Image2 the reply
// button (ОТВЕТИТЬ); Image3 the ignore button (ИГНОР).
class TForm6 : public QWidget {
    Q_OBJECT

public:
    // Plays the program's "DING".
    explicit TForm6(QWidget* parent = nullptr);
    // Plays player instead (tests count the sounds).
    explicit TForm6(std::unique_ptr<platform::ShortSound> player, QWidget* parent = nullptr);
    ~TForm6() override;

    // Raises the notice with the text msg. All raises of one pass of the event loop make one
    // notice with the last text and one sound.
    void FormShow(const QString& msg);
    // The notice's sound alone, under the same rules (one per pass, none when muted), for a
    // notice that reaches the operator another way.
    void Ring();
    // Without sound the notice still shows. The choice is kept between runs.
    bool Muted() const { return muted; }
    void SetMuted(bool on);

Q_SIGNALS:
    // The reply button: the main window is to come up on the visitors page.
    void replyChosen();

private:
    // Puts the window in its corner of the primary screen; the constructor calls it, and it is
    // called again whenever screens come, go or change.
    void FormCreate();
    // The reply button: the main window is asked for, and the notice goes.
    void Image2Click();
    // The ignore button: the notice goes.
    void Image3Click();
    void StartSound();
    // Calls FormCreate whenever the primary screen's work area or size changes, another screen
    // becomes primary, or a screen comes or goes.
    void WatchPrimaryScreen();

    std::unique_ptr<Ui::TForm6> ui;
    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    ClickableLabel* Image2 = nullptr;
    ClickableLabel* Image3 = nullptr;
    std::unique_ptr<platform::ShortSound> sound;
    bool muted = false;
    // A raise of this pass of the event loop is waiting for its sound.
    bool soundDue = false;
    // The connections to the primary screen watched, dropped when another becomes primary.
    QMetaObject::Connection workAreaWatch;
    QMetaObject::Connection geometryWatch;
};
