// The X screen-saver extension's idle time: the X server's own count since the last input.

#include "platform/IdleTime.h"

#include <QGuiApplication>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace platform {

namespace {

// Keeps no state between questions: a failed one is not remembered, and the next asks the server
// afresh.
class X11ScreenSaverIdle : public IdleSource {
public:
    X11ScreenSaverIdle(xcb_connection_t* connection, xcb_window_t root)
        : connection(connection)
        , root(root) {}

    Answer Ask() override {
        xcb_generic_error_t* error = nullptr;
        // Sends the request and waits for its reply, so each call costs a round trip to the
        // server.
        xcb_screensaver_query_info_reply_t* info = xcb_screensaver_query_info_reply(
            connection, xcb_screensaver_query_info(connection, root), &error);
        // xcb leaves both the error and the reply to the caller to free. The error is null on
        // success, which free() accepts.
        std::free(error);
        if (!info)
            return {State::Failed};
        const std::chrono::milliseconds idle(info->ms_since_user_input);
        std::free(info);
        return {State::Answers, idle};
    }

    QString Name() const override { return QStringLiteral("X screen saver"); }

private:
    // Borrowed from Qt and never closed here, so the source must not be asked once the application
    // object is gone.
    xcb_connection_t* connection;
    xcb_window_t root;
};

} // namespace

// Returns null when the idle time cannot be had this way, so callers must test the result.
std::unique_ptr<IdleSource> X11IdleSource() {
    const auto* application = qGuiApp;
    if (!application)
        return nullptr;
    // Null when Qt runs on another platform than X11, such as Wayland.
    const auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    // This reply belongs to xcb's cache and must not be freed, unlike the one in Ask().
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (!extension || !extension->present)
        return nullptr;
    // The idle time is the server's, whichever screen is asked.
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (!screens.rem)
        return nullptr;
    return std::make_unique<X11ScreenSaverIdle>(connection, screens.data->root);
}

} // namespace platform
