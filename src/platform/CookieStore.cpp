#include "platform/CookieStore.h"

#include "platform/OnPool.h"

#include <QThreadPool>

namespace platform {
namespace {

// One thread, so operations run in the order they were asked for.
QThreadPool& CookieStorePool() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

} // namespace

QCoro::Task<StoredSignIn> LoadStoredSignIn() {
    return OnPool(CookieStorePool(), [] {
        // Read in one go, so that the pair belongs together.
        return StoredSignIn{ReadStoredCookie(), ReadStoredLogedin()};
    });
}

QCoro::Task<CookieWrite> SaveStoredSignIn(QString cookie, std::optional<bool> remember) {
    return OnPool(CookieStorePool(), [cookie = std::move(cookie), remember] {
        if (remember)
            WriteStoredLogedin(*remember);
        return WriteStoredCookie(cookie);
    });
}

void FinishCookieStoreWork() {
    CookieStorePool().waitForDone();
}

} // namespace platform
