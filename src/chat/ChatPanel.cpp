#include "chat/ChatPanel.h"

#include "chat/ChatPage.h"
#include "widgets/UiHelpers.h"

#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

ChatPanel::ChatPanel(QWidget* tabSheet, QObject* parent)
    : QObject(parent)
    , WebBrowser1(TakeControl<chat::ChatPage>(tabSheet, "WebBrowser1"))
    , Memo1(TakeControl<QPlainTextEdit>(tabSheet, "Memo1"))
    , Image2(TakeControl<ClickableLabel>(tabSheet, "Image2"))
    , Image3(TakeControl<ClickableLabel>(tabSheet, "Image3"))
    , Label33(TakeControl<QLabel>(tabSheet, "Label33"))
    , PopupMenu2(new QMenu(tabSheet)) {
    // The quick phrases are put into Memo1 by the chat actions.
    PopupMenu2->setObjectName(u"PopupMenu2"_s);
    N1 = AddMenuItem(PopupMenu2, u"Здравствуйте"_s, {});
    N1->setObjectName(u"N1"_s);
    N2 = AddMenuItem(PopupMenu2, u"До свидания"_s, {});
    N2->setObjectName(u"N2"_s);

    Image3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image3, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu2->popup(Image3->mapToGlobal(at)); });
    Label33->installEventFilter(this);
}

void ChatPanel::SetTypingLine(const QString& text) {
    typingLine = text;
    SetElidedText(Label33, text);
}

bool ChatPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label33 && event->type() == QEvent::Resize)
        SetElidedText(Label33, typingLine);
    return QObject::eventFilter(watched, event);
}

VisitorCardPanel::VisitorCardPanel(QWidget* tabSheet, QObject* parent)
    : QObject(parent)
    , Edit1(TakeControl<QLineEdit>(tabSheet, "Edit1"))
    , Edit2(TakeControl<QLineEdit>(tabSheet, "Edit2"))
    , Edit3(TakeControl<QLineEdit>(tabSheet, "Edit3"))
    , Memo2(TakeControl<QPlainTextEdit>(tabSheet, "Memo2"))
    , Button2(TakeControl<QPushButton>(tabSheet, "Button2"))
    , Label7(TakeControl<QLabel>(tabSheet, "Label7"))
    , Label9(TakeControl<QLabel>(tabSheet, "Label9"))
    , Label11(TakeControl<QLabel>(tabSheet, "Label11"))
    , Label13(TakeControl<QLabel>(tabSheet, "Label13"))
    , Label15(TakeControl<QLabel>(tabSheet, "Label15"))
    , Label17(TakeControl<QLabel>(tabSheet, "Label17"))
    , Label23(TakeControl<QLabel>(tabSheet, "Label23"))
    , Image6(TakeControl<ClickableLabel>(tabSheet, "Image6"))
    , Label18(TakeControl<ClickableLabel>(tabSheet, "Label18"))
    , Image7(TakeControl<ClickableLabel>(tabSheet, "Image7"))
    , Label19(TakeControl<ClickableLabel>(tabSheet, "Label19")) {}
