#include "pages/VisitorsPage.h"

#include "pages/PictureService.h"
#include "pages/SiteFilterMenu.h"
#include "pages/VisitorRowsModel.h"
#include "pages/VisitorRowsView.h"
#include "service/VisitorText.h"
#include "widgets/UiHelpers.h"

#include <QAccessible>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QScrollArea>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// The page's fixed controls: the filter captions and the column headers on white.
void Dress(QWidget* tabSheet) {
    const QColor white(0xFF, 0xFF, 0xFF);
    for (const char* panel : {"Panel20", "Panel21"})
        SetPanelColour(TakeControl<QWidget>(tabSheet, panel), white);
    const auto text = [tabSheet](std::initializer_list<const char*> names, const QColor& colour) {
        for (const char* name : names) {
            auto* label = TakeControl<QLabel>(tabSheet, name);
            label->setFont(PixelFont(u"Arial"_s, 13));
            SetFontColour(label, colour);
            label->adjustSize();
        }
    };
    text({"Label25", "Label26"}, QColor(0x54, 0x57, 0x69));
    text({"Label29", "Label30", "Label31", "Label32"}, QColor(0x44, 0x91, 0xC2));
    auto* box = TakeControl<QScrollArea>(tabSheet, "ScrollBox4");
    SetPanelColour(box->viewport(), white);
    SetPanelColour(box->widget(), white);
}

} // namespace

VisitorsPage::VisitorsPage(QWidget* tabSheet, const VisitorStateIcons& icons,
                           const VisitorStatePictures& pictures, PictureService& pictureService,
                           QObject* parent)
    : QObject(parent)
    , Label25(TakeControl<ClickableLabel>(tabSheet, "Label25"))
    , Label26(TakeControl<ClickableLabel>(tabSheet, "Label26"))
    , ScrollBox4(TakeControl<QScrollArea>(tabSheet, "ScrollBox4"))
    , AllUsers(new QMenu(tabSheet))
    , UsersSites(new SiteFilterMenu(
          u"UsersSites"_s, u"Все сайты"_s, [this](QAction* item) { N5Click(item); }, tabSheet))
    , Rows(new VisitorRowsModel(this))
    , pictureService(pictureService) {
    Dress(tabSheet);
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

    // Thousands of rows are painted, not made of widgets: the scroll box shows one painted view.
    RowsView = new VisitorRowsView(Rows, pictures);
    ScrollBox4->setWidgetResizable(true);
    ScrollBox4->setWidget(RowsView);

    Label25->setAccessibleName(u"Фильтр посетителей"_s);
    Label26->setAccessibleName(u"Фильтр по сайту"_s);
    ExposeAsPressable(Label25, QAccessible::ButtonMenu);
    ExposeAsPressable(Label26, QAccessible::ButtonMenu);
    connect(Label25, &ClickableLabel::clicked, this, &VisitorsPage::Label25Click);
    connect(Label26, &ClickableLabel::clicked, this, &VisitorsPage::Label26Click);
    connect(RowsView, &VisitorRowsView::rowClicked, this, &VisitorsPage::UserPanelClick);
    connect(&pictureService, &PictureService::downloadEnded, this, &VisitorsPage::PictureArrived);
}

void VisitorsPage::ShowVisitors(const TUsersSB& reply) {
    const QString now = Now();
    ShowEvery(reply, [&now] { return now; });
    heldReading = 0;
}

void VisitorsPage::ShowVisitors(const TUsersSB& reply, const VisitorChanges& changes) {
    const QString now = Now();
    const ServiceClock tickClock = [&now] { return now; };
    if (changes.since != 0 && changes.since == heldReading)
        ShowChanged(reply, changes, tickClock);
    else
        ShowEvery(reply, tickClock);
    // Entries are never two for one visitor, and none is left of a visitor the reply does not
    // bring: as many as the reply's visitors means each of them has its own, as it came.
    heldReading = users.size() == reply.size() ? changes.reading : 0;
}

void VisitorsPage::ShowEvery(const TUsersSB& reply, const ServiceClock& now) {
    for (const TUserSB& usb : reply)
        Insert(usb, now);
    AddMadeRows();
    RemoveAbsent(reply);
}

// The page holds the reading the changes are counted from: a visitor not among them has its
// entry, equal to it, and a row if the filters left one.
void VisitorsPage::ShowChanged(const TUsersSB& reply, const VisitorChanges& changes,
                               const ServiceClock& now) {
    auto nextChanged = changes.changed.cbegin();
    for (qsizetype at = 0; at < reply.size(); ++at) {
        if (nextChanged != changes.changed.cend() && *nextChanged == at) {
            ++nextChanged;
            Insert(reply.at(at), now);
        } else {
            Recheck(reply.at(at), now);
        }
    }
    AddMadeRows();
    if (changes.left.isEmpty())
        return;
    const QSet<int32_t> gone(changes.left.cbegin(), changes.left.cend());
    if (users.removeIf([&gone](const TUserSB& usb) { return gone.contains(usb.id); }) > 0)
        IndexEntries();
    Rows->RemoveIds(gone);
}

void VisitorsPage::InsertUserToScrollBox(const TUserSB& usb) {
    heldReading = 0;
    Insert(usb, Now);
    AddMadeRows();
}

void VisitorsPage::Recheck(const TUserSB& usb, const ServiceClock& now) {
    if (madeRowById.contains(usb.id))
        AddMadeRows(); // the same visitor twice in one reply
    const bool timed = usb.opname.isEmpty() && usb.dialogscnt != QStringView(u"0");
    if (!timed && usb.opjpg.isEmpty())
        return;
    const int row = Rows->RowOf(usb.id);
    if (row < 0)
        return;
    const VisitorRow& current = Rows->At(row);
    if (usb.opjpg.isEmpty() || !current.operatorPicture.isNull()) {
        // Only the clock can change such a row: a dialog request becomes a missed one.
        const VisitorState state = StateOf(usb, now);
        if (state != current.state) {
            VisitorRow shown = current;
            shown.state = state;
            Rows->Change(row, shown);
        }
        return;
    }
    RefreshRow(row, usb, now, usb);
}

void VisitorsPage::Insert(const TUserSB& usb, const ServiceClock& now) {
    const auto listed = entryById.constFind(usb.id);
    if (listed == entryById.cend()) {
        // Not listed and filtered out: no row, no entry; the next tick tries again.
        if (!PassesSiteFilter(usb, Label26->text()) ||
            !PassesStateFilter(usb, Label25->text(), now))
            return;
        users.append(usb);
        entryById.insert(usb.id, users.size() - 1);
        MakeRow(usb, now);
        Q_EMIT noticeRaised(u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s);
        return;
    }

    TUserSB& entry = users[*listed];
    // Most visitors come back as they were; their strings are then shared with the entry's, so
    // this costs little.
    if (entry == usb) {
        Recheck(usb, now);
        return;
    }
    if (madeRowById.contains(usb.id))
        AddMadeRows(); // the same visitor twice in one reply: the second refreshes the first
    // Listed: the row, if a filter left it one, follows without the filters being applied.
    const int row = Rows->RowOf(usb.id);
    if (row >= 0)
        RefreshRow(row, usb, now, entry);
    entry = usb;
}

void VisitorsPage::RefreshRow(int row, const TUserSB& usb, const ServiceClock& now,
                              const TUserSB& shownFrom) {
    VisitorRow shown = Rows->At(row);
    ShowVisitor(shown, usb, now, &shownFrom);
    const bool newRequest = usb.opname.isEmpty() && shown.dialogscnt != Rows->At(row).dialogscnt;
    Rows->Change(row, shown);
    if (newRequest)
        Q_EMIT noticeRaised(u"ЗАПРОС ДИАЛОГА"_s);
}

void VisitorsPage::RemoveAbsent(const TUsersSB& reply) {
    heldReading = 0;
    QSet<int32_t> present;
    present.reserve(reply.size());
    for (const TUserSB& usb : reply)
        present.insert(usb.id);

    QSet<int32_t> gone;
    for (int row = 0; row < Rows->rowCount(); ++row) {
        if (!present.contains(Rows->At(row).id))
            gone.insert(Rows->At(row).id);
    }
    // Entries hidden by a filter go too: a visitor who left must not come back as new at the
    // next filter change, and the list must not grow all day.
    if (users.removeIf([&present](const TUserSB& usb) { return !present.contains(usb.id); }) > 0)
        IndexEntries();
    Rows->RemoveIds(gone);
}

void VisitorsPage::HandleUsersSites() {
    Rows->Clear();
    const QString now = Now();
    const ServiceClock clock = [&now] { return now; };
    for (const TUserSB& entry : std::as_const(users)) {
        if (!PassesSiteFilter(entry, Label26->text()) ||
            !PassesStateFilter(entry, Label25->text(), clock))
            continue;
        MakeRow(entry, clock);
        Q_EMIT noticeRaised(u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s);
    }
    AddMadeRows();
}

void VisitorsPage::DeleteUser(int pos) {
    if (pos < 0 || pos >= users.size())
        return;
    users.remove(pos);
    heldReading = 0;
    IndexEntries();
}

void VisitorsPage::UserPanelClick(int32_t id) {
    TUsersSB entries;
    for (const TUserSB& entry : std::as_const(users)) {
        if (entry.id == id)
            entries.append(entry);
    }
    Q_EMIT cardRequested(entries);
}

void VisitorsPage::N4Click(QAction* sender) {
    Label25->setText(ItemCaption(sender));
    Label25->adjustSize();
    HandleUsersSites();
}

void VisitorsPage::N5Click(QAction* sender) {
    Label26->setText(ItemCaption(sender));
    Label26->adjustSize();
    HandleUsersSites();
}

void VisitorsPage::Label25Click() {
    PopupUnrolling(AllUsers, Label25->mapToGlobal(QPoint(0, Label25->height())));
}

void VisitorsPage::Label26Click() {
    UsersSites->PopUpBelow(Label26);
}

void VisitorsPage::AddSiteItem(const QString& domain) {
    UsersSites->AddSite(domain);
}

void VisitorsPage::RemoveSiteItems(const QString& domain) {
    UsersSites->RemoveSite(domain);
}

void VisitorsPage::ClearFilterMenus() {
    UsersSites->clear();
}

void VisitorsPage::EndFilterMenus() {
    UsersSites->EndWithAllSites();
}

// Rows made by a filter change get their state from the same rule as every other row, not an
// empty picture until the next tick.
void VisitorsPage::MakeRow(const TUserSB& usb, const ServiceClock& now) {
    VisitorRow row;
    // The first row is grey, then every other one.
    row.grey = (Rows->rowCount() + madeRows.size()) % 2 == 0;
    ShowVisitor(row, usb, now);
    madeRowById.insert(usb.id, madeRows.size());
    madeRows.append(row);
}

void VisitorsPage::AddMadeRows() {
    if (madeRows.isEmpty())
        return;
    Rows->Append(madeRows);
    madeRows.clear();
    madeRowById.clear();
}

// Every text a row shows came from a visitor or the service: none may reorder its neighbours.
void VisitorsPage::ShowVisitor(VisitorRow& row, const TUserSB& usb, const ServiceClock& now,
                               const TUserSB* shownFrom) {
    const auto differs = [&usb, shownFrom](QString TUserSB::*member) {
        return !shownFrom || (!(usb.*member).isSharedWith(shownFrom->*member) &&
                              usb.*member != shownFrom->*member);
    };
    const auto show = [&](QString VisitorRow::*text, QString TUserSB::*member) {
        if (differs(member))
            row.*text = ShownVisitorText(usb.*member);
    };
    row.id = usb.id;
    if (differs(&TUserSB::name) || differs(&TUserSB::ip))
        row.name = ShownVisitorText(NameOrIp(usb.name, usb.ip));
    row.state = StateOf(usb, now);
    show(&VisitorRow::view, &TUserSB::view);
    show(&VisitorRow::onsitetime, &TUserSB::onsitetime);
    row.opjpg = usb.opjpg;
    if (usb.opjpg.isEmpty()) {
        row.operatorPicture = QPixmap();
    } else {
        // While the picture is on its way (or failed) the row keeps what it showed.
        const QPixmap picture = pictureService.Picture(usb.opjpg);
        if (!picture.isNull())
            row.operatorPicture = picture;
    }
    show(&VisitorRow::opname, &TUserSB::opname);
    show(&VisitorRow::dialogscnt, &TUserSB::dialogscnt);
    show(&VisitorRow::pageviews, &TUserSB::pageviews);
    show(&VisitorRow::visits, &TUserSB::visits);
}

void VisitorsPage::PictureArrived(const QString& url, bool ok) {
    if (!ok || !pictureService.Cached(url))
        return;
    const QPixmap picture = pictureService.Picture(url);
    for (int row = 0; row < Rows->rowCount(); ++row) {
        if (Rows->At(row).opjpg != url)
            continue;
        VisitorRow shown = Rows->At(row);
        shown.operatorPicture = picture;
        Rows->Change(row, shown);
    }
}

void VisitorsPage::IndexEntries() {
    entryById.clear();
    for (qsizetype pos = 0; pos < users.size(); ++pos)
        entryById.insert(users.at(pos).id, pos);
}
