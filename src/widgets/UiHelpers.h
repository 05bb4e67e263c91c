#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <QWidget>

#include <functional>
#include <stdexcept>
#include <string>

class QAction;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QObject;
class QPainter;
class QLineEdit;
class QPlainTextEdit;
class QPoint;
class QRect;
class QWidget;

// The program's title: window captions and the caption of every message box.
inline const QString ApplicationTitle = QStringLiteral("Ульмора");

// Registers the pictures of the windows; the static library's resources are not linked in
// otherwise. Call before the first window is made; more calls do nothing.
void InitConsoleResources();

// A control of a window's layout file, found once by its design name. A missing control is a
// fault of the build, not of the run: it throws std::logic_error.
template <typename Control> Control* TakeControl(const QWidget* root, const char* name) {
    auto* control = root->findChild<Control*>(QString::fromLatin1(name));
    if (!control)
        throw std::logic_error(std::string("control missing from the layout: ") + name);
    return control;
}

// The id a run-time control carries (visitor, operator, site, dialog); 0 when none was set.
int Tag(const QObject* object);
void SetTag(QObject* object, int tag);

// A panel's own background colour, read back exactly as it was set (the selected dialog panel
// is told by it). An invalid colour when none was set.
QColor PanelColour(const QWidget* panel);
void SetPanelColour(QWidget* panel, const QColor& colour);

// A font whose characters are pixelSize pixels high, whatever the screen's resolution.
QFont PixelFont(const QString& family, int pixelSize, bool bold = false);

// The text colour of a label or edit box (the presence label, an operator's status).
void SetFontColour(QWidget* control, const QColor& colour);

// The message after a request that brought no reply: the text, a line feed and a carriage
// return.
QString NoConnectionMessage();

// The modal message of the console: OK button, the program's title, centred on the screen, the
// text shown as plain text. While ServiceMessageHook is set it receives the text instead, so
// tests see the message without a dialog that waits for a click.
void ShowServiceMessage(QWidget* parent, const QString& text);
inline std::function<void(const QString&)> ServiceMessageHook;

// Menu items whose captions stay exactly as set: an "&" in a domain or department name is
// shown as "&" and never becomes an access key. The caption "-" makes a separator line.
// handler receives the clicked item; an item without one does nothing yet.
QAction* AddMenuItem(QMenu* menu, const QString& caption, std::function<void(QAction*)> handler);
// The same, and the menu is switched to the owner-drawn look (TForm4::menu1OnDrawItem).
QAction* AddOwnerDrawnItem(QMenu* menu, const QString& caption,
                           std::function<void(QAction*)> handler);
// The caption an item was given, without the escapes that keep it free of access keys.
QString ItemCaption(const QAction* item);
// Removes every item of menu whose caption is caption, duplicates included.
void RemoveItemsWithCaption(QMenu* menu, const QString& caption);
// The caption font of owner-drawn items: Arial 10 pt bold.
QFont OwnerDrawnItemFont();
// The look of an owner-drawn item: white, or light grey while selected, the caption in bold blue
// 10 pixels in and 2 down.
void PaintOwnerDrawnItem(QPainter* canvas, const QRect& rect, const QString& caption,
                         bool selected);
// Paints the menu's items through PaintOwnerDrawnItem from now on.
void MakeOwnerDrawn(QMenu* menu);
bool IsOwnerDrawn(const QMenu* menu);

// Every label made at run time comes from here: text from the service or a visitor is shown as
// it is, never as markup.
QLabel* NewPlainLabel(QWidget* parent);

// Shows as much of text as fits the label's width, ending in an ellipsis when cut; the whole
// text is the label's tool tip.
void SetElidedText(QLabel* label, const QString& text);

// Memo boxes as the console reads and fills them. A line break at the very end of a text starts
// no line of its own, so a comment saved with a break after each line loads back as it was.
QString MemoShownText(const QString& text);
// Each line of the box's text followed by CR LF; nothing for an empty box.
QString MemoLinesWithBreaks(const QPlainTextEdit* memo);
// The name box's placeholder while the visitor's address is not known.
inline const QString CardNamePlaceholder = QStringLiteral("Имя");
// The visitor card's placeholders ("Имя", "Телефон", "Email", "Добавить комментарий"): shown
// greyed while a field is empty, and never sent or stored as a value.
void SetCardPlaceholders(QLineEdit* name, QLineEdit* phone, QLineEdit* email,
                         QPlainTextEdit* comment);
// The lines of the box as it shows them: a paragraph that wraps gives several lines.
QStringList ShownLines(const QPlainTextEdit* memo);

// A control whose action waits for the service: it takes no click and shows a busy cursor.
void MarkBusy(QWidget* control, bool busy);
bool IsBusy(const QWidget* control);

// Opens a filter menu at the point, unrolling from top to bottom; the program's other menus
// open without an effect.
void PopupUnrolling(QMenu* menu, const QPoint& at);

// Whether the key presses a focused control that acts as a button: Enter, Return or Space,
// with no modifier but the keypad's.
bool IsPressKey(const QKeyEvent* event);
// The keyboard focus frame of a control that paints itself, drawn inside rect.
void PaintFocusFrame(QPainter& painter, const QWidget* control, const QRect& rect);

// Screen readers see the control as one of the role (a button, a list item) whose press action
// emits its clicked() signal, named by its accessible name or else by its text.
void ExposeAsPressable(QWidget* control, int accessibleRole);

// A label or picture that reacts to a left click (press and release on it), as every clickable
// text and picture of the console does. It also takes the keyboard focus with Tab, shows it
// with a focus frame and takes Enter or Space as a click; a mouse click leaves the focus where
// it was.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
