// Signs in by hand with the login and password given and stores the cookie for the console's
// automatic sign-in at its next start, as the check box "remember" does. For measurements that
// run the real console without typing into it. Uses ULMORA_SERVICE_BASE and ULMORA_CA_FILE.
#include "platform/DataProtection.h"
#include "platform/SettingsStore.h"
#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/ServiceClient.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: remember_signin LOGIN PASSWORD\n");
        return 2;
    }
    try {
        ServiceClient client;
        const QString cookie =
            GetJsonString(PostSignInByHand(client, QString::fromLocal8Bit(argv[1]),
                                           QString::fromLocal8Bit(argv[2])),
                          "cookies");
        if (cookie == QStringLiteral("0")) {
            std::fprintf(stderr, "the service refused the sign-in\n");
            return 1;
        }
        // The key file: the console run beside it is given no session bus either.
        platform::SetKeyStoreForTests(platform::KeyStore::KeyFile);
        if (platform::WriteStoredCookie(cookie) != platform::CookieWrite::Stored) {
            std::fprintf(stderr, "the cookie could not be stored\n");
            return 1;
        }
        platform::WriteStoredLogedin(true);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
