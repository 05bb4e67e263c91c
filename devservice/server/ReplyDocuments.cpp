/*
 * Turns the view structs into the JSON text of the replies, writing straight through a JsonWriter
 * without building a tree first. A builder opens the outer object, writes its members in a fixed
 * order and hands the text over with Take. Helpers write the parts that several documents or lists
 * share. Lists with nothing in them are still written, as empty arrays, so a reader finds the
 * member either way.
 */
#include "ReplyDocuments.h"

#include "JsonWriter.h"

namespace devservice {
namespace {

// Holds the run of members that "users" and both dialog lists have in common. The "id" is left to
// the callers, because the dialog lists put "newmsgcnt" between it and this run.
void WriteVisitorHead(JsonWriter& json, const VisitorView& visitor) {
    json.Member("name", visitor.name);
    json.Member("phone", visitor.phone);
    json.Member("email", visitor.email);
    json.Member("comment", visitor.comment);
    json.Member("ip", visitor.ip);
    // Member names are part of the document's format, so the spelling cannot be changed on this
    // side alone.
    json.Member("refferer", visitor.refferer);
    json.Member("urlsite", visitor.urlsite);
    json.Member("watch", visitor.watch);
    json.Member("onsitetime", visitor.onsitetime);
    json.Member("pageviews", visitor.pageviews);
    json.Member("visits", visitor.visits);
}

// Wraps each text in an object of its own: array "depts", member "dept" and the texts "A" and "B"
// give "depts":[{"dept":"A"},{"dept":"B"}].
void WriteTexts(JsonWriter& json, const char* array, const char* member,
                const std::vector<std::string>& texts) {
    json.Key(array);
    json.BeginArray();
    for (const std::string& text : texts) {
        json.BeginObject();
        json.Member(member, text);
        json.EndObject();
    }
    json.EndArray();
}

// The two dialog lists differ only by the requests flag. A request carries messages of both sides,
// so each needs "toop" to tell who wrote it; ServiceState::Update puts only the visitor's messages
// into the other list, where the member would say the same each time.
void WriteDialogs(JsonWriter& json, const char* key, const std::vector<DialogView>& dialogs,
                  bool requests) {
    json.Key(key);
    json.BeginArray();
    for (const DialogView& dialog : dialogs) {
        json.BeginObject();
        json.Member("id", dialog.visitor.id);
        json.Member("newmsgcnt", dialog.newmsgcnt);
        WriteVisitorHead(json, dialog.visitor);
        json.Member("lastmsgtime", dialog.visitor.lastmsgtime);
        if (requests)
            json.Member("lastvisittime", dialog.visitor.lastvisittime);
        json.Key("msgs");
        json.BeginArray();
        for (const MessageView& message : dialog.msgs) {
            json.BeginObject();
            json.Member("dtime", message.dtime);
            if (requests)
                json.Member("toop", message.toop ? "1" : "0");
            json.Member("msg", message.msg);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
}

} // namespace

std::string SignInReplyJson(const SignInView& view) {
    JsonWriter json;
    json.BeginObject();
    json.Member("cookies", view.cookie);
    // The cookie "0" stands for a sign-in that failed, and the document then ends after this one
    // member.
    if (view.cookie != "0") {
        json.Member("id", view.id);
        json.Member("jpgname", view.jpgname);
        json.Member("name", view.name);
        json.Key("sites");
        json.BeginArray();
        for (const SiteView& site : view.sites) {
            json.BeginObject();
            json.Member("id", site.id);
            json.Member("site", site.site);
            // Array and member share one name here, giving "department":[{"department":"A"}],
            // while the update reply uses "depts" and "dept".
            WriteTexts(json, "department", "department", site.departments);
            json.EndObject();
        }
        json.EndArray();
    }
    json.EndObject();
    return json.Take();
}

std::string UpdateReplyJson(const UpdateView& view) {
    JsonWriter json;
    json.BeginObject();
    json.Key("ops");
    json.BeginArray();
    for (const OperatorView& op : view.ops) {
        json.BeginObject();
        json.Member("id", op.id);
        json.Member("name", op.name);
        json.Member("jpgname", op.jpgname);
        json.Member("status", op.status);
        json.Key("sitesdepts");
        json.BeginArray();
        for (const SiteDeptsView& site : op.sitesdepts) {
            json.BeginObject();
            json.Member("domain", site.domain);
            WriteTexts(json, "depts", "dept", site.depts);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();

    json.Key("users");
    json.BeginArray();
    for (const VisitorView& visitor : view.users) {
        json.BeginObject();
        json.Member("id", visitor.id);
        WriteVisitorHead(json, visitor);
        json.Member("dialogscnt", visitor.dialogscnt);
        json.Member("opname", visitor.opname);
        json.Member("opjpg", visitor.opjpg);
        json.Member("lastmsgtime", visitor.lastmsgtime);
        json.Member("lastvisittime", visitor.lastvisittime);
        json.EndObject();
    }
    json.EndArray();

    // The flag must agree with the key: true adds the members that belong to requests alone.
    WriteDialogs(json, "dialogs", view.dialogs, false);
    WriteDialogs(json, "requestdialogs", view.requestdialogs, true);
    json.EndObject();
    return json.Take();
}

std::string TypingReplyJson(const TypingView& view) {
    JsonWriter json;
    json.BeginObject();
    json.Key("usertyping");
    json.BeginArray();
    // Without a known visitor the reply is {"usertyping":[]}, which differs from a visitor who is
    // there but not typing, whose entry has "usrtyping" in it.
    if (view.known) {
        json.BeginObject();
        json.Member("watch", view.watch);
        json.Member("onsitetime", view.onsitetime);
        json.Member("pageviews", view.pageviews);
        json.Member("visits", view.visits);
        json.Member("usrtyping", view.usrtyping);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.Take();
}

// Keeps the order of the vector it is given. Here "msg" comes before "dtime", the other way round
// from WriteDialogs, so the two loops cannot simply be merged.
std::string HistoryReplyJson(const std::vector<MessageView>& history) {
    JsonWriter json;
    json.BeginObject();
    json.Key("dialogs");
    json.BeginArray();
    for (const MessageView& message : history) {
        json.BeginObject();
        json.Member("msg", message.msg);
        json.Member("dtime", message.dtime);
        json.Member("toop", message.toop ? "1" : "0");
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.Take();
}

std::string ActionReplyJson(bool done) {
    // The value is the text "1" or "0", not a JSON number or boolean, in line with "toop" above.
    return done ? R"({"done":"1"})" : R"({"done":"0"})";
}

} // namespace devservice
