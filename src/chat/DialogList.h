#pragma once

#include "chat/OpenDialogs.h"
#include "service/Records.h"

#include <QFrame>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class ClickableLabel;
class QLabel;
class QScrollArea;
class QWidget;

// The position a step away from current among count positions, wrapping around at both ends;
// with none current (-1) the first step forward is to the first, backward to the last. -1 when
// there are none.
int NeighbourPosition(int count, int current, bool forward);

// One dialog of the list: grey, or white while its row is the current one. Its labels are the
// counter, the name, the e-mail and the close mark, in that order of ownership; the Tag is the
// visitor id. A press and release anywhere but on the close mark is one click on the panel; the
// close mark keeps its clicks to itself, also while its close request is out and it is greyed.
class DialogPanel : public QFrame {
    Q_OBJECT

public:
    DialogPanel(int32_t id, QWidget* parent);

    void SetCounter(const QString& counter);
    // The name label: the visitor's name, or the address while there is none.
    void SetName(const QString& name, const QString& ip);
    // The e-mail label: the address, or "Email" greyed while there is none.
    void SetEmail(const QString& email);

    // The close mark ("x"), which a close request keeps busy.
    ClickableLabel* CloseMark() const { return closeMark; }

    // White for the current row, grey otherwise.
    void ShowCurrent(bool current);

Q_SIGNALS:
    // A click on the panel or on its counter, name or e-mail.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Enter or Space is a click; the arrow keys go to the panel above or below.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PlaceRightLabels();
    // A greyed widget hands its mouse events to its parent: those of the close mark are not
    // the panel's.
    bool OnCloseMark(const QMouseEvent* event) const;

    QLabel* counter = nullptr;
    QLabel* name = nullptr;
    QLabel* email = nullptr;
    ClickableLabel* closeMark = nullptr;
    bool pressed = false;
    // What the panel shows: none before it was first shown.
    std::optional<QString> shownName;
    std::optional<QString> shownEmail;
    bool shownCurrent = false;
};

// The left column's list of the open dialogs (ScrollBox1): a view of OpenDialogs with one panel
// per row, the last row at the top. The panel of the current row is painted white, the others
// grey. A click on a panel or on its close mark is handed on; the list itself changes nothing.
class DialogList : public QObject {
    Q_OBJECT

public:
    DialogList(QWidget* column, const OpenDialogs& model, QObject* parent = nullptr);

    // The scroll box of the panels, where the keyboard focus goes for a reply.
    QScrollArea* List() const { return ScrollBox1; }
    // The panels by row, in the order they were added (the list shows the newest at the top).
    const QList<DialogPanel*>& Panels() const { return panels; }
    // The panels as the list shows them, from the top.
    QList<DialogPanel*> ShownPanels() const;
    // The panel of the current row, or null.
    DialogPanel* SelectedPanel() const;
    // The last panel of the visitor, or null.
    DialogPanel* PanelOf(int32_t id) const;
    // The row of the panel, or -1 for a panel no longer listed.
    int RowOf(const DialogPanel* panel) const;
    // Clicks the panel below the current one in the list (above it, backward), wrapping around.
    void SelectNeighbour(bool forward);
    void FocusList();

Q_SIGNALS:
    // A click on a panel, or on its counter, name or e-mail.
    void panelClicked(DialogPanel* panel);
    // The close mark of a panel was clicked.
    void closeClicked(DialogPanel* panel);

private:
    void AddPanels(int first, int last);
    void RemovePanels(int first, int last);
    void ShowRows(int first, int last);

    QScrollArea* ScrollBox1 = nullptr;
    const OpenDialogs& model;
    QList<DialogPanel*> panels;
};

// The colours of a dialog panel: the selected one is white, the others grey.
inline const QColor DialogPanelColour(0xEE, 0xEE, 0xEE);
inline const QColor SelectedDialogPanelColour(0xFF, 0xFF, 0xFF);
