#include "pages/VisitorsPage.h"

#include "widgets/UiHelpers.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QScrollArea>

using namespace Qt::StringLiterals;

VisitorsPage::VisitorsPage(QWidget* tabSheet, const VisitorStateIcons& icons, QObject* parent)
    : QObject(parent)
    , Label25(TakeControl<ClickableLabel>(tabSheet, "Label25"))
    , Label26(TakeControl<ClickableLabel>(tabSheet, "Label26"))
    , ScrollBox4(TakeControl<QScrollArea>(tabSheet, "ScrollBox4"))
    , AllUsers(new QMenu(tabSheet))
    , UsersSites(new QMenu(tabSheet))
    , Rows(new VisitorsModel(this)) {
    AllUsers->setObjectName(u"AllUsers"_s);
    const auto stateChoice = [this](QAction* item) { N4Click(item); };
    const auto named = [](QAction* item, const QString& name) {
        item->setObjectName(name);
        return item;
    };
    N4 = named(AddMenuItem(AllUsers, u"Все посетители"_s, stateChoice), u"N4"_s);
    N5 = named(AddMenuItem(AllUsers, u"Новые посетители"_s, stateChoice), u"N5"_s);
    N6 = named(AddMenuItem(AllUsers, u"Запрос диалога"_s, stateChoice), u"N6"_s);
    N7 = named(AddMenuItem(AllUsers, u"В чате"_s, stateChoice), u"N7"_s);
    N8 = named(AddMenuItem(AllUsers, u"Пропущенные обращения"_s, stateChoice), u"N8"_s);
    N7->setIcon(icons.inChat);
    N6->setIcon(icons.dialogRequest);
    N5->setIcon(icons.newVisitor);
    N8->setIcon(icons.missed);

    UsersSites->setObjectName(u"UsersSites"_s);
    MakeOwnerDrawn(UsersSites);

    connect(Label25, &ClickableLabel::clicked, this, &VisitorsPage::Label25Click);
    connect(Label26, &ClickableLabel::clicked, this, &VisitorsPage::Label26Click);
}

void VisitorsPage::N4Click(QAction* sender) {
    Label25->setText(ItemCaption(sender));
    Label25->adjustSize();
    // The visitor rows follow the choice once the visitors page is built.
}

void VisitorsPage::N5Click(QAction* sender) {
    Label26->setText(ItemCaption(sender));
    Label26->adjustSize();
    // The visitor rows follow the choice once the visitors page is built.
}

void VisitorsPage::Label25Click() {
    PopupUnrolling(AllUsers, Label25->mapToGlobal(QPoint(0, Label25->height())));
}

void VisitorsPage::Label26Click() {
    PopupUnrolling(UsersSites, Label26->mapToGlobal(QPoint(0, Label26->height())));
}

void VisitorsPage::AddSiteItem(const QString& domain) {
    AddOwnerDrawnItem(UsersSites, domain, [this](QAction* item) { N5Click(item); });
}

void VisitorsPage::RemoveSiteItems(const QString& domain) {
    RemoveItemsWithCaption(UsersSites, domain);
}

void VisitorsPage::ClearFilterMenus() {
    UsersSites->clear();
}

void VisitorsPage::EndFilterMenus() {
    AddSiteItem(u"-"_s);
    AddSiteItem(u"Все сайты"_s);
}
