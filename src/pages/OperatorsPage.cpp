/*
 * Keeps the operators of the last update and shows those that pass the site and department
 * filters. The two filter labels hold the current choice as their text, so a menu choice first
 * writes its label and then filters again. A reply goes into opsList, through ShownOperators into
 * the Cards model, and the model's signals repaint the grid. ShowCards then asks for the pictures
 * that are missing, and PictureArrived repaints the cards that use one when it comes. The session
 * and the picture service are held by reference and must outlive the page.
 */
#include "pages/OperatorsPage.h"

#include "pages/OperatorCards.h"
#include "pages/OperatorGrid.h"
#include "pages/PictureService.h"
#include "pages/SiteFilterMenu.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QAccessible>

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

// The page's fixed controls: the filter captions (a 15-pixel character cell) on white.
void Dress(QWidget* tabSheet) {
    const QColor white(0xFF, 0xFF, 0xFF);
    SetPanelColour(TakeControl<QWidget>(tabSheet, "Panel15"), white);
    for (const char* caption : {"Label27", "Label34"}) {
        auto* label = TakeControl<QLabel>(tabSheet, caption);
        label->setFont(PixelFont(u"Arial"_s, 13));
        SetFontColour(label, QColor(0x8B, 0x8B, 0x8B));
        // adjustSize measures the text in the label's present font, so it has to follow setFont.
        label->adjustSize();
    }
    for (const char* filter : {"Label28", "Label35"}) {
        auto* label = TakeControl<QLabel>(tabSheet, filter);
        label->setFont(PixelFont(u"Arial"_s, 13, true));
        SetFontColour(label, QColor(0x4E, 0xA8, 0xDD));
        label->adjustSize();
    }
    auto* box = TakeControl<QScrollArea>(tabSheet, "ScrollBox2");
    SetPanelColour(box->viewport(), white);
    SetPanelColour(box->widget(), white);
}

} // namespace

// The menus belong to tabSheet, but their handlers call this page, so no item may be chosen once
// the page is gone.
OperatorsPage::OperatorsPage(QWidget* tabSheet, const Session& session, PictureService& pictures,
                             QObject* parent)
    : QObject(parent)
    , Label28(TakeControl<ClickableLabel>(tabSheet, "Label28"))
    , Label35(TakeControl<ClickableLabel>(tabSheet, "Label35"))
    , ScrollBox2(TakeControl<QScrollArea>(tabSheet, "ScrollBox2"))
    , Grid(TakeControl<OperatorGrid>(tabSheet, "ScrollBox2Contents"))
    , OpsSites(new SiteFilterMenu(
          u"OpsSites"_s, AllSitesChoice, [this](QAction* item) { HandleOpsSites(item); }, tabSheet))
    , Departments(new QMenu(tabSheet))
    , Cards(new OperatorsModel(this))
    , session(session)
    , pictures(pictures)
    , cardPainter(new OperatorCardDelegate(pictures, this)) {
    Dress(tabSheet);
    Departments->setObjectName(u"Departments"_s);
    MakeOwnerDrawn(Departments);
    Label28->setAccessibleName(u"Фильтр по сайту"_s);
    Label35->setAccessibleName(u"Фильтр по отделу"_s);
    ExposeAsPressable(Label28, QAccessible::ButtonMenu);
    ExposeAsPressable(Label35, QAccessible::ButtonMenu);
    connect(Label28, &ClickableLabel::clicked, this, &OperatorsPage::Label28Click);
    connect(Label35, &ClickableLabel::clicked, this, &OperatorsPage::Label35Click);

    // The grid takes the client width and the height of its rows itself; the scroll box only
    // scrolls it.
    ScrollBox2->setWidgetResizable(false);
    Grid->SetModel(Cards);
    Grid->SetDelegate(cardPainter);
    ScrollBox2->viewport()->installEventFilter(this);
    // The event filter hears only of later resizes, so the first width is passed on by hand.
    ScrollBox2Resize();
    connect(&pictures, &PictureService::downloadEnded, this, &OperatorsPage::PictureArrived);
}

// The update is kept apart from opsList: ClearUpdate empties opsUpdate alone, and the operators
// and their cards stay until the next reply.
void OperatorsPage::TakeUpdate(const TOperators& ops) {
    opsUpdate = ops;
    ShowOperators(opsUpdate);
}

void OperatorsPage::ShowOperators(const TOperators& reply) {
    opsList = reply;
    HandleOpsSitesDepartments();
}

void OperatorsPage::InsertOpToScrollBox(int32_t id, const QString& name, const QString& status,
                                        const QString& jpgname, const TSitesDepts& sitesdepts) {
    const TOperator op{id, name, status, jpgname, sitesdepts};
    // Recorded before the filter test, so an operator hidden now appears when the choice changes.
    opsList.append(op);
    if (!OperatorShown(op, Label28->text(), Label35->text()))
        return;
    // A copy, because Update compares the new rows with the model's own while it changes those. If
    // the id is shown already, the list holds it twice and Update resets the whole model.
    TOperators shown = Cards->Records();
    shown.append(op);
    ShowCards(shown);
}

void OperatorsPage::HandleOpsSitesDepartments() {
    ShowCards(ShownOperators(opsList, Label28->text(), Label35->text()));
}

void OperatorsPage::ShowCards(const TOperators& shown) {
    // The model comes first because PictureArrived looks for a picture's name among its records.
    // Two operators with the same picture cause one request: the second call finds the name
    // waiting.
    Cards->Update(shown);
    // Each shown card's picture: nothing for one cached, one request for one that is not (a
    // name whose download failed is asked for again here, at the next rebuild).
    for (const TOperator& op : shown) {
        if (!op.jpgname.isEmpty() && !pictures.Cached(op.jpgname))
            pictures.DownloadJPG(op.jpgname, nullptr);
    }
}

void OperatorsPage::PictureArrived(const QString& name, bool ok) {
    // A failed download leaves the cards as they are.
    if (!ok)
        return;
    const TOperators& shown = Cards->Records();
    for (qsizetype row = 0; row < shown.size(); ++row) {
        // Several cards may share a picture, so the search does not stop at the first match. The
        // service caches a picture before it reports it, so the repaint finds it there.
        if (shown.at(row).jpgname == name)
            Grid->UpdateCard(int(row));
    }
}

void OperatorsPage::HandleOpsSites(QAction* sender) {
    // Set before anything else, since both the search for the site below and the filter read the
    // choice from the label.
    Label28->setText(ItemCaption(sender));
    Label28->adjustSize();

    // A choice that names no site of the session leaves only the separator and the "all" item. The
    // sender is an item of OpsSites, so clearing this menu does not delete it.
    Departments->clear();
    // With the same domain listed twice, the last entry's departments stay.
    for (const TSite& site : session.SitesList) {
        if (site.site != Label28->text())
            continue;
        Departments->clear();
        for (const TDepartment& department : site.department)
            AddDepartmentItem(department.department);
    }
    AddDepartmentItem(u"-"_s);
    AddDepartmentItem(AllDepartmentsChoice);
    HandleOpsSitesDepartments();
}

void OperatorsPage::HandleDepartments(QAction* sender) {
    Label35->setText(ItemCaption(sender));
    Label35->adjustSize();
    HandleOpsSitesDepartments();
}

void OperatorsPage::Label28Click() {
    OpsSites->PopUpBelow(Label28);
}

void OperatorsPage::Label35Click() {
    // Just below the row of both filter labels, at Label35's left edge.
    const QPoint corner(Label35->x(), Label28->y() + Label35->height());
    // The labels' positions are relative to their parent, so the parent maps them. With Label35 at
    // x 200 and 16 high and Label28 at y 10, the menu opens at (200, 26) of the parent.
    PopupUnrolling(Departments, Label35->parentWidget()->mapToGlobal(corner));
}

void OperatorsPage::ScrollBox2Resize() {
    Grid->SetClientWidth(ScrollBox2->viewport()->width());
}

bool OperatorsPage::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is the client area: it changes with the box and with its scroll bars.
    if (watched == ScrollBox2->viewport() && event->type() == QEvent::Resize)
        ScrollBox2Resize();
    // The resize is only watched: the base class returns false, so the viewport still gets the
    // event.
    return QObject::eventFilter(watched, event);
}

void OperatorsPage::AddSiteItem(const QString& domain) {
    OpsSites->AddSite(domain);
}

void OperatorsPage::RemoveSiteItems(const QString& domain) {
    OpsSites->RemoveSite(domain);
}

void OperatorsPage::ClearFilterMenus() {
    Departments->clear();
    OpsSites->clear();
}

// Departments gets no names here; it offers only "all" until HandleOpsSites fills it for a chosen
// site.
void OperatorsPage::EndFilterMenus() {
    AddDepartmentItem(u"-"_s);
    AddDepartmentItem(AllDepartmentsChoice);
    OpsSites->EndWithAllSites();
}

void OperatorsPage::AddDepartmentItem(const QString& caption) {
    // The handler receives the chosen item itself, whose caption becomes the text of Label35.
    AddOwnerDrawnItem(Departments, caption, [this](QAction* item) { HandleDepartments(item); });
}
