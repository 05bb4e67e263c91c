/*
 * Adds Wine's two Tahoma files to Qt's font database, unless a family of that name is already
 * listed there.
 */
#include "platform/FontStandIns.h"

#include <QFileInfo>
#include <QFontDatabase>

using namespace Qt::StringLiterals;

namespace platform {

void RegisterFontStandIns() {
    if (QFontDatabase::families().contains(u"Tahoma"_s))
        return;
    // Debian's fonts-wine puts them outside fontconfig's folders.
    for (const QString& path :
         {u"/usr/share/wine/fonts/tahoma.ttf"_s, u"/usr/share/wine/fonts/tahomabd.ttf"_s}) {
        // A missing file is passed over silently; addApplicationFont returns -1 on failure.
        if (QFileInfo::exists(path) && QFontDatabase::addApplicationFont(path) < 0)
            qWarning("Cannot register the font %s", qPrintable(path));
    }
}

} // namespace platform
