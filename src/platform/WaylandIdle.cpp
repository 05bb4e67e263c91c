// The compositor's idle notifications (KDE, wlroots and others on Wayland). The console may draw
// through XWayland, so it keeps a Wayland connection of its own for them, read as the event loop
// finds its socket readable.

#include "platform/IdleTime.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Goes through three stages: connected, globals listed, watching. The constructor only sends the
// first requests; Listed() sets up the watch once the compositor has answered, and until then
// Ask() says NotYet. A failure at any stage is final, since nothing clears the flag.
class WaylandIdle : public QObject, public IdleSource {
public:
    WaylandIdle(std::chrono::milliseconds notifyAfter, SteadyClock clock)
        : clock(std::move(clock))
        , notifications(notifyAfter)
        , notifyAfter(notifyAfter)
        , display(wl_display_connect(nullptr)) {
        // Without a compositor the object still exists and answers Failed. All the other pointers
        // stay null.
        if (!display) {
            failed = true;
            return;
        }
        // Events are dispatched only in Read(), so the listeners are in place before the first one
        // can arrive.
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        // Answered once the compositor has named all its globals.
        listed = wl_display_sync(display);
        wl_callback_add_listener(listed, &listedListener, this);
        reader = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read, this);
        connect(reader, &QSocketNotifier::activated, this, &WaylandIdle::Read);
        // The requests above are only buffered until this flush. Without it the compositor would
        // see nothing and never answer.
        Flush();
    }

    ~WaylandIdle() override {
        if (!display)
            return;
        // Not watched any more once the connection closes.
        delete reader;
        // The objects go before the connection they belong to, the watch first and the registry
        // last. Only one protocol's pair is set, and neither is when Listed() has not run or has
        // failed.
        if (notification)
            ext_idle_notification_v1_destroy(notification);
        if (notifier)
            ext_idle_notifier_v1_destroy(notifier);
        if (kdeTimeout)
            org_kde_kwin_idle_timeout_release(kdeTimeout);
        if (kdeIdle)
            org_kde_kwin_idle_destroy(kdeIdle);
        if (seat)
            wl_seat_destroy(seat);
        // Still set only when the compositor has not answered the sync request.
        if (listed)
            wl_callback_destroy(listed);
        wl_registry_destroy(registry);
        wl_display_flush(display);
        wl_display_disconnect(display);
    }

    Answer Ask() override {
        // Tested before watching, which stays true when a connection breaks after the watch was
        // set up.
        if (failed)
            return {State::Failed};
        if (!watching)
            return {State::NotYet};
        return {State::Answers, notifications.Idle(clock())};
    }

    QString Name() const override { return QStringLiteral("Wayland idle notifications"); }

private:
    // Dispatching runs the listeners below, so Global(), Listed(), Idled() and Resumed() are all
    // called from here, on the event loop's thread. The flush then sends what they requested, such
    // as the binds made in Listed().
    void Read() {
        if (wl_display_dispatch(display) < 0)
            Fail();
        else
            Flush();
    }

    void Flush() {
        // EAGAIN means that the socket is full for now. The unsent requests stay buffered for the
        // next flush, so it is no failure.
        if (wl_display_flush(display) < 0 && errno != EAGAIN)
            Fail();
    }

    void Fail() {
        failed = true;
        // A closed socket stays readable, so an enabled notifier would fire again and again.
        if (reader)
            reader->setEnabled(false);
    }

    // Only notes the names; nothing is bound before Listed() can choose between the protocols. Of
    // several seats the first one announced is kept. The version is not needed, as every bind asks
    // for version 1, the lowest there is.
    void Global(uint32_t name, const char* interface, uint32_t version) {
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seatName)
            seatName = name;
        else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
            notifierName = name;
        else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
            kdeIdleName = name;
        (void)version;
    }

    // All globals are known: watch through the standard protocol, else KDE's older one.
    void Listed() {
        // The callback fires once. Clearing the pointer keeps the destructor from destroying it a
        // second time.
        wl_callback_destroy(listed);
        listed = nullptr;
        // Both protocols watch a given seat, so a seat and at least one of them are required.
        if (!seatName || (!notifierName && !kdeIdleName)) {
            Fail();
            return;
        }
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, *seatName, &wl_seat_interface, 1));
        // The protocols take unsigned 32-bit milliseconds: one minute is sent as 60000.
        // notifyAfter must not be negative or exceed that range.
        const auto timeout = static_cast<uint32_t>(notifyAfter.count());
        if (notifierName) {
            notifier = static_cast<ext_idle_notifier_v1*>(
                wl_registry_bind(registry, *notifierName, &ext_idle_notifier_v1_interface, 1));
            notification = ext_idle_notifier_v1_get_idle_notification(notifier, timeout, seat);
            ext_idle_notification_v1_add_listener(notification, &notificationListener, this);
        } else {
            kdeIdle = static_cast<org_kde_kwin_idle*>(
                wl_registry_bind(registry, *kdeIdleName, &org_kde_kwin_idle_interface, 1));
            kdeTimeout = org_kde_kwin_idle_get_idle_timeout(kdeIdle, seat, timeout);
            org_kde_kwin_idle_timeout_add_listener(kdeTimeout, &kdeTimeoutListener, this);
        }
        watching = true;
    }

    // The event carries no time of its own, so the clock is read as it arrives, when the seat has
    // already been idle for notifyAfter.
    void Idled() { notifications.Idled(clock()); }
    void Resumed() { notifications.Resumed(); }

    // The data is the pointer given to each add_listener call, so the object must stay at its
    // address while the connection is open.
    static WaylandIdle* Of(void* data) { return static_cast<WaylandIdle*>(data); }

    // Defined after the class, whose members their calls reach.
    static const wl_registry_listener registryListener;
    static const wl_callback_listener listedListener;
    static const ext_idle_notification_v1_listener notificationListener;
    static const org_kde_kwin_idle_timeout_listener kdeTimeoutListener;

    SteadyClock clock;
    IdleNotifications notifications;
    std::chrono::milliseconds notifyAfter;
    // Owned: the destructor disconnects it. Null when no compositor could be reached.
    wl_display* display;
    wl_registry* registry = nullptr;
    wl_callback* listed = nullptr;
    QSocketNotifier* reader = nullptr;
    std::optional<uint32_t> seatName;
    std::optional<uint32_t> notifierName;
    std::optional<uint32_t> kdeIdleName;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    org_kde_kwin_idle* kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
    bool watching = false;
    bool failed = false;
};

// libwayland calls through these tables by position, so the entries follow the protocol's event
// order. The removal of a global needs an entry too, though it does nothing here.
const wl_registry_listener WaylandIdle::registryListener{
    [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
        Of(data)->Global(name, interface, version);
    },
    [](void*, wl_registry*, uint32_t) {},
};
const wl_callback_listener WaylandIdle::listedListener{
    [](void* data, wl_callback*, uint32_t) { Of(data)->Listed(); },
};
// Idled comes first, then resumed. KDE's table below has the same order and leads to the same two
// methods.
const ext_idle_notification_v1_listener WaylandIdle::notificationListener{
    [](void* data, ext_idle_notification_v1*) { Of(data)->Idled(); },
    [](void* data, ext_idle_notification_v1*) { Of(data)->Resumed(); },
};
const org_kde_kwin_idle_timeout_listener WaylandIdle::kdeTimeoutListener{
    [](void* data, org_kde_kwin_idle_timeout*) { Of(data)->Idled(); },
    [](void* data, org_kde_kwin_idle_timeout*) { Of(data)->Resumed(); },
};

} // namespace

// Never returns null: a missing connection or protocol shows up as Failed from Ask().
std::unique_ptr<IdleSource> WaylandIdleSource(std::chrono::milliseconds notifyAfter,
                                              SteadyClock clock) {
    return std::make_unique<WaylandIdle>(notifyAfter, std::move(clock));
}

} // namespace platform
