/*
 * Loads the demo account from a JSON file and refuses it at the first thing found wrong, with an
 * exception that names the file and the place. Reader does the checked access to single values;
 * LoadDemoData puts them together and checks what ties them to one another, such as ids, pictures
 * and departments. Sites are read before operators, because an operator's sites and departments
 * are looked up among them. The caller gets the complete data or an exception, not a half-read
 * account.
 */
#include "DemoData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace devservice {
namespace {

// This is 4194304 bytes, and a file of just that size still loads. The message in LoadDemoData
// spells the limit out, so the two must change together.
constexpr qint64 MaxDataFileBytes = 4 * 1024 * 1024;

class Reader {
public:
    explicit Reader(std::filesystem::path file)
        : file(std::move(file)) {}

    // As this does not return, the code after a check can rely on what was checked.
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("demo data " + file.string() + ": " + what);
    }

    // A missing key gives an undefined value, which fails like a value of the wrong type. An empty
    // text passes; callers that cannot take one test for it themselves.
    std::string Text(const QJsonObject& object, const char* key, const std::string& where) const {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!value.isString())
            Fail(where + ": \"" + key + "\" is not a text");
        return value.toString().toStdString();
    }

    int Id(const QJsonObject& object, const char* key, const std::string& where) const {
        const QJsonValue value = object.value(QLatin1StringView(key));
        const double number = value.toDouble(-1);
        // The range is tested before the cast, since converting a double that does not fit an int
        // is undefined. A fraction fails the last test: 2.5 becomes 2, which differs.
        if (!value.isDouble() || number < 1 || number > 2147483647 || number != int(number))
            Fail(where + ": \"" + key + "\" is not a positive whole number");
        return int(number);
    }

    QJsonArray Array(const QJsonObject& object, const char* key, const std::string& where) const {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!value.isArray())
            Fail(where + ": \"" + key + "\" is not an array");
        return value.toArray();
    }

    std::vector<std::string> Texts(const QJsonObject& object, const char* key,
                                   const std::string& where) const {
        std::vector<std::string> texts;
        for (const QJsonValue& value : Array(object, key, where)) {
            // Stricter than Text, this refuses empty entries too; an empty array passes.
            if (!value.isString() || value.toString().isEmpty())
                Fail(where + ": \"" + key + "\" holds something that is not a text");
            texts.push_back(value.toString().toStdString());
        }
        return texts;
    }

    const std::filesystem::path file;
};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

DemoData LoadDemoData(const std::filesystem::path& path, DemoSignIn* signIn,
                      int passwordIterations) {
    const Reader reader(path);
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        reader.Fail("cannot be read");
    // Checked before readAll, so an oversized file is not brought into memory.
    if (file.size() > MaxDataFileBytes)
        reader.Fail("larger than 4 MiB");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Broken JSON gives a null document, so this one test covers a parse error as well as a top
    // level of another type.
    if (!document.isObject())
        reader.Fail("not a JSON object (" + error.errorString().toStdString() + ")");
    const QJsonObject root = document.object();

    DemoData data;
    data.passwordIterations = passwordIterations;
    data.account = reader.Text(root, "account", "top level");
    const std::string password = reader.Text(root, "demoPassword", "top level");
    if (password.empty())
        reader.Fail("\"demoPassword\" is empty");
    const std::string pictures = reader.Text(root, "pictures", "top level");
    // Relative to the data file, not to the working directory: "faces" in /srv/demo.json means
    // /srv/faces.
    data.pictureFolder = path.parent_path() / pictures;
    if (!std::filesystem::is_directory(data.pictureFolder))
        reader.Fail("picture folder " + data.pictureFolder.string() + " does not exist");

    std::set<int> siteIds;
    for (const QJsonValue& value : reader.Array(root, "sites", "top level")) {
        // An entry that is not an object turns into an empty one here and then fails at its
        // missing id.
        const QJsonObject object = value.toObject();
        DemoSite site;
        site.id = reader.Id(object, "id", "a site");
        site.site = reader.Text(object, "site", "site " + std::to_string(site.id));
        site.departments = reader.Texts(object, "departments", "site " + site.site);
        if (!siteIds.insert(site.id).second)
            reader.Fail("site id " + std::to_string(site.id) + " is used twice");
        data.sites.push_back(std::move(site));
    }

    std::set<int> operatorIds;
    std::set<std::string> emails;
    for (const QJsonValue& value : reader.Array(root, "operators", "top level")) {
        const QJsonObject object = value.toObject();
        const int id = reader.Id(object, "id", "an operator");
        const std::string where = "operator " + std::to_string(id);
        // The fields are read in the order written, so the first bad one is reported. The password
        // is the same for each operator but is hashed anew each time, so loading takes longer with
        // more operators or iterations.
        DemoOperator op{id,
                        reader.Text(object, "email", where),
                        reader.Text(object, "name", where),
                        reader.Text(object, "picture", where),
                        reader.Text(object, "status", where),
                        {},
                        PasswordHash::Make(password, passwordIterations)};
        if (!operatorIds.insert(id).second)
            reader.Fail(where + " is listed twice");
        if (op.email.empty() || !emails.insert(op.email).second)
            reader.Fail(where + ": e-mail is empty or used twice");
        // A picture is optional. A name with a separator, such as "../a.png", is refused before
        // the disk is asked, so a picture lies directly in the folder.
        if (!op.picture.empty() &&
            (op.picture.find_first_of("/\\") != std::string::npos ||
             !std::filesystem::is_regular_file(data.pictureFolder / op.picture)))
            reader.Fail(where + ": picture " + op.picture + " is not in the picture folder");
        for (const QJsonValue& siteValue : reader.Array(object, "sites", where)) {
            const QJsonObject siteObject = siteValue.toObject();
            DemoOperatorSite opSite{reader.Id(siteObject, "site", where),
                                    reader.Texts(siteObject, "departments", where)};
            const auto site =
                std::find_if(data.sites.begin(), data.sites.end(),
                             [&](const DemoSite& s) { return s.id == opSite.siteId; });
            if (site == data.sites.end())
                reader.Fail(where + ": no site " + std::to_string(opSite.siteId));
            // Names must match exactly, upper and lower case included; an operator may have an
            // empty list.
            for (const std::string& department : opSite.departments)
                if (!Contains(site->departments, department))
                    reader.Fail(where + ": site " + site->site + " has no department " +
                                department);
            op.sites.push_back(std::move(opSite));
        }
        data.operators.push_back(std::move(op));
    }
    // Needed before the call of front() below, which is undefined on an empty vector.
    if (data.operators.empty())
        reader.Fail("no operators");
    // Filled last, so it stays untouched when loading fails. The login is that of the first
    // operator in the file, and reordering the operators there changes it.
    if (signIn)
        *signIn = {data.operators.front().email, password};
    return data;
}

// The folder is a macro fixed when the program is built, not a setting read at run time.
std::filesystem::path DefaultDemoDataFile() {
    return std::filesystem::path(ULMORA_DEVSERVICE_DATA_DIR) / "demo.json";
}

} // namespace devservice
