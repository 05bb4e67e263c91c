/*
 * Gathers the names that the form files give their widgets, actions and layouts, and tells whether
 * a given name is among them. The folder is read once, at the first question, and later ones use
 * the same set.
 */
#include "DesignControls.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

namespace {

QSet<QString> ReadDesignNames() {
    QSet<QString> names;
    const QDir forms(QStringLiteral(ULMORA_FORMS_DIR));
    for (const QString& form : forms.entryList({QStringLiteral("*.ui")}, QDir::Files)) {
        QFile file(forms.filePath(form));
        // An unreadable form leaves its names out, and every test that asks for one fails.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"widget" || xml.name() == u"action" || xml.name() == u"layout")
                names.insert(xml.attributes().value(QLatin1StringView("name")).toString());
        }
    }
    return names;
}

} // namespace

bool IsDesignName(const QString& name) {
    static const QSet<QString> names = ReadDesignNames();
    // An element without a name attribute puts an empty string in the set, so an empty name is
    // refused separately.
    return !name.isEmpty() && names.contains(name);
}
