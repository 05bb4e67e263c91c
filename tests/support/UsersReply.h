/*
 * Builds the JSON text of a reply with one object per visitor record, in the order of the
 * container. An empty container still gives the "users" key, with an empty array.
 */
#pragma once

// The "users" list of an update reply, as the service writes it, from visitor records.
#include "service/Records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

inline QString UsersReply(const TUsersSB& users) {
    using namespace Qt::StringLiterals;
    QJsonArray array;
    for (const TUserSB& u : users) {
        // Some keys differ from the field they carry: urlfrom goes out as "refferer", urlto as
        // "urlsite", view as "watch" and msgtime as "lastmsgtime". A reader finds values by these
        // exact keys, so renaming a field must leave them alone.
        array.append(QJsonObject{{u"id"_s, u.id},
                                 {u"name"_s, u.name},
                                 {u"phone"_s, u.phone},
                                 {u"email"_s, u.email},
                                 {u"comment"_s, u.comment},
                                 {u"ip"_s, u.ip},
                                 {u"refferer"_s, u.urlfrom},
                                 {u"urlsite"_s, u.urlto},
                                 {u"watch"_s, u.view},
                                 {u"onsitetime"_s, u.onsitetime},
                                 {u"pageviews"_s, u.pageviews},
                                 {u"visits"_s, u.visits},
                                 {u"dialogscnt"_s, u.dialogscnt},
                                 {u"opname"_s, u.opname},
                                 {u"opjpg"_s, u.opjpg},
                                 {u"lastmsgtime"_s, u.msgtime},
                                 {u"lastvisittime"_s, u.visittime}});
    }
    // toJson() returns UTF-8 bytes, so decoding them as UTF-8 keeps Cyrillic names whole.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"users"_s, array}}).toJson());
}
