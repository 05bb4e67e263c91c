#pragma once

#include "service/Records.h"

#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
struct Session;

namespace Ui {
class TForm5;
}

// The top of the picker row made after k others in a scroll box whose client is clientWidth
// wide: rows of 130-pixel columns, 50 pixels apart, the first at 10.
int PickerRowTop(int k, int clientWidth);

// One operator of the picker: picture, name and status; its Tag is the operator's id.
class PickerRow : public QFrame {
    Q_OBJECT

public:
    PickerRow(const TOperator1& op, QWidget* parent);

    // The row and each of its parts track the mouse and pass their events to filter.
    void WatchMouse(QObject* filter);
    // Asks download to put the operator's picture into the row's picture.
    void LoadPicture(const std::function<void(const QString& jpgname, QLabel* im)>& download);

Q_SIGNALS:
    // Enter or Space on the focused row, or a screen reader's press.
    void clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString jpgname;
    QLabel* Picture = nullptr;
    QLabel* NameLabel = nullptr;
    QLabel* StatusLabel = nullptr;
};

// The operator picker: a small borderless window over "Передать диалог" that lists the
// operators online; a click on one hands the shown dialog over to that operator. Made at start,
// hidden; it hides itself when it loses the focus.
//
// Legend: Panel1 the frame; ScrollBox1 the rows (PickerRow); HandoverLine the line that says
// the last handover failed.
class TForm5 : public QWidget {
    Q_OBJECT

public:
    explicit TForm5(Session& session, QWidget* parent = nullptr);
    ~TForm5() override;

    // Keeps the visitor id as TransferUserId and makes a row per operator "В сети".
    void SetOpsWindow(const TOperators1& Operators1, int32_t userid);
    // sender is a row or a part of one; anything else is ignored.
    void CursorOpWindow(QWidget* sender);
    void CursorOutOpWindow(QWidget* sender);
    // Hands the dialog to the row's operator. The dialog leaves the console (handedOver) only
    // once the service took the request; a failure keeps it and says so in the picker.
    QCoro::Task<> ClickOpWindow(QWidget* sender);
    void FormDeactivate();

    // The rows in the order they were made.
    const QList<PickerRow*>& Rows() const { return rows; }
    // Whether a handover waits for the service.
    bool HandoverRunning() const;

    // Puts an operator's picture into a row's image; the program points it at the picture
    // service. Unset, rows stay without pictures.
    std::function<void(const QString& jpgname, QLabel* im)> DownloadJPG;

    // The visitor whose dialog the picker hands over (TransferUserId).
    int32_t TransferUser() const { return TransferUserId; }

Q_SIGNALS:
    // The service took the handover of the visitor's dialog.
    void handedOver(int32_t userId);
    // The service did not take it; the dialog stays with the operator.
    void handoverFailed(int32_t userId);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    PickerRow* RowOf(QObject* sender) const;

    int32_t TransferUserId = 0;
    QFrame* Panel1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QLabel* HandoverLine = nullptr;

    Session& session;
    QList<PickerRow*> rows;
    std::unique_ptr<Ui::TForm5> ui;
};
