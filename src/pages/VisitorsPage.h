#pragma once

#include "pages/SiteFilterMenu.h"
#include "pages/VisitorRowsModel.h"
#include "pages/VisitorState.h"
#include "service/Readers.h"
#include "service/Records.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>

#include <cstdint>

class ClickableLabel;
class PictureService;
class QAction;
class QMenu;
class QScrollArea;
class QWidget;
class VisitorRowsView;
struct VisitorStatePictures;

// The icons of the visitor states, as the state filter menu shows them.
struct VisitorStateIcons {
    QIcon inChat;
    QIcon dialogRequest;
    QIcon newVisitor;
    QIcon missed;
};

// The visitors page: the visitors on the sites, filtered by state (Label25, menu AllUsers) and
// site (Label26, menu UsersSites). ScrollBox4 shows the rows (Rows, painted by RowsView);
// UsersList keeps every visitor that was given a row, shown or hidden by a later filter change,
// until the visitor is missing from a reply.
class VisitorsPage : public QObject {
    Q_OBJECT

public:
    VisitorsPage(QWidget* tabSheet, const VisitorStateIcons& icons,
                 const VisitorStatePictures& pictures, PictureService& pictureService,
                 QObject* parent = nullptr);

    // A tick's visitors: InsertUserToScrollBox for each in reply order, then RemoveAbsent, with
    // one reading of the clock. New rows are added in one go, and a visitor the reply brings
    // unchanged costs a comparison unless time alone may change its state.
    void ShowVisitors(const TUsersSB& reply);
    // The same, told by the reader what changed since its last reading. When the page holds that
    // reading whole (an entry for each of its visitors, none of them twice), only the new and
    // changed visitors are compared, and the others only looked at where the clock or a missing
    // picture may change their rows; otherwise every visitor is, as above.
    void ShowVisitors(const TUsersSB& reply, const VisitorChanges& changes);
    // For one visitor of the reply: a row for a new visitor the filters let through, or the
    // refresh of a listed one (shown or not).
    void InsertUserToScrollBox(const TUserSB& usb);
    // Then, once per tick: every visitor missing from the reply goes, its row and its entries.
    void RemoveAbsent(const TUsersSB& reply);
    // Makes the rows again from UsersList under the current filters.
    void HandleUsersSites();
    // Removes the UsersList entry at pos, nothing else; nothing when pos is out of range.
    void DeleteUser(int pos);
    // A click on the visitor's row: asks for the card with the visitor's entries.
    void UserPanelClick(int32_t id);

    void N4Click(QAction* sender);
    void N5Click(QAction* sender);
    void Label25Click();
    void Label26Click();

    // The site menu follows the sites page, like the operators page's.
    void AddSiteItem(const QString& domain);
    void RemoveSiteItems(const QString& domain);
    void ClearFilterMenus();
    void EndFilterMenus();

    const TUsersSB& UsersList() const { return users; }

    ClickableLabel* Label25 = nullptr;
    ClickableLabel* Label26 = nullptr;
    QScrollArea* ScrollBox4 = nullptr;
    QMenu* AllUsers = nullptr;
    QAction* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N6 = nullptr;
    QAction* N7 = nullptr;
    QAction* N8 = nullptr;
    SiteFilterMenu* UsersSites = nullptr;

    VisitorRowsModel* Rows = nullptr;
    VisitorRowsView* RowsView = nullptr;
    // The current time for the visitor states; tests set their own.
    ServiceClock Now = &CurrentServiceTime;

Q_SIGNALS:
    // "НОВЫЙ ПОЛЬЗОВАТЕЛЬ" for every row made, "ЗАПРОС ДИАЛОГА" for a new chat request.
    void noticeRaised(const QString& text);
    // The card of a clicked row, with every UsersList entry of its visitor.
    void cardRequested(const TUsersSB& entries);

private:
    void ShowEvery(const TUsersSB& reply, const ServiceClock& now);
    void ShowChanged(const TUsersSB& reply, const VisitorChanges& changes, const ServiceClock& now);
    // A listed visitor the reply brings as it was: the row follows the clock and a picture that
    // arrived.
    void Recheck(const TUserSB& usb, const ServiceClock& now);
    void Insert(const TUserSB& usb, const ServiceClock& now);
    // The row, which shows `shownFrom`, shows the visitor anew; a request the row did not show yet
    // is told.
    void RefreshRow(int row, const TUserSB& usb, const ServiceClock& now, const TUserSB& shownFrom);
    // Rows made during a tick wait here and go into the model together.
    void MakeRow(const TUserSB& usb, const ServiceClock& now);
    void AddMadeRows();
    // With `shownFrom`, what the row shows of it: only the texts of members that differ from it
    // are made again.
    void ShowVisitor(VisitorRow& row, const TUserSB& usb, const ServiceClock& now,
                     const TUserSB* shownFrom = nullptr);
    void PictureArrived(const QString& url, bool ok);
    void IndexEntries();

    PictureService& pictureService;
    TUsersSB users;
    // The last entry of each visitor: a tick looks every visitor up once.
    QHash<int32_t, qsizetype> entryById;
    QList<VisitorRow> madeRows;
    QHash<int32_t, qsizetype> madeRowById;
    // The reader's reading that users holds whole, one entry per visitor just as it came; 0 when
    // none does (a filter kept a visitor out, or the entries changed since).
    quint64 heldReading = 0;
};
