#pragma once

#include "service/FixedText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// One open dialog or chat request (element of TUserDialog).
struct TUserDialogEntry {
    int32_t id = 0;
    FixedText<5> newmsgcnt;
    FixedText<255> name;
    FixedText<255> phone;
    FixedText<255> email;
    QString comment;
    FixedText<35> ip;
    FixedText<255> urlfrom;
    FixedText<255> urlto;
    FixedText<255> view;
    FixedText<15> onsitetime;
    FixedText<15> pageviews;
    FixedText<15> visits;
    QString optypemsg; // the operator's unsent reply while another dialog is shown
    QString innerHTML; // the dialog's whole chat markup as last shown
    FixedText<35> msgtime;
    FixedText<35> visittime;
    QString msgs; // blocks of the messages one reply brought
};
using TUserDialog = QList<TUserDialogEntry>;

struct TUsersDialog {
    TUserDialog users;
    int32_t userscount = 0; // dialogs ever added; never decreased
    int32_t curuser = 0;    // 1 while the chat page holds a dialog
};

// One visitor on the visitors page.
struct TUserSB {
    int32_t id = 0;
    QString name;
    QString phone;
    QString email;
    QString comment;
    QString ip;
    QString urlfrom;
    QString urlto;
    QString view;
    QString onsitetime;
    QString pageviews;
    QString visits;
    QString dialogscnt;
    QString opname;
    QString opjpg;
    QString msgtime;
    QString visittime;

    bool operator==(const TUserSB&) const = default;
};
using TUsersSB = QList<TUserSB>;

// How the console names a visitor: by name, or by address while there is none.
inline QString NameOrIp(const QString& name, const QString& ip) {
    return name.isEmpty() ? ip : name;
}
using TUserSB1 = TUserSB; // the visitor as handed to the visitor card

struct TUserTyping {
    QString watch;
    QString onsitetime;
    QString pageviews;
    QString visits;
    QString usrtyping; // "1" while the visitor types
};

struct TDepartment {
    QString department;
};
using TDepartments = QList<TDepartment>;

struct TSite {
    QString id; // decimal text, kept as the service wrote it
    QString site;
    TDepartments department;
};
using TSitesArray = QList<TSite>;

struct TDept {
    FixedText<50> dept;

    bool operator==(const TDept&) const = default;
};
using TDepts = QList<TDept>;

struct TSiteDepts {
    FixedText<50> domain;
    TDepts depts;

    bool operator==(const TSiteDepts&) const = default;
};
using TSitesDepts = QList<TSiteDepts>;

struct TOperator {
    int32_t id = 0;
    QString name;
    QString status;
    QString jpgname;
    TSitesDepts sitesdepts;

    bool operator==(const TOperator&) const = default;
};
using TOperators = QList<TOperator>;

// An operator row of the operator picker.
struct TOperator1 {
    int32_t id = 0;
    QString name;
    QString status;
    QString jpgname;
    QString domain;
};
using TOperators1 = QList<TOperator1>;

// One earlier message of a dialog the operator starts.
struct TStartOTUD {
    QString msg;
    QString dtime;
    QString toop;
};
using TStartOTUD1 = QList<TStartOTUD>;

struct TUrlCashEntry {
    QByteArray jpg;
    // The whole name as requested: the cache is matched by it, so a name cut short would never
    // be found again and would be downloaded anew at every rebuild.
    QString jpgName;
};
using TUrlCash = QList<TUrlCashEntry>;
