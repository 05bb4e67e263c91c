// The compositor's idle notifications, from a compositor stand-in on a Wayland socket of the
// test's own that offers a seat and either idle-notification protocol.
#include "platform/IdleTime.h"

#include "ProcessUntil.h"
#include "ScopedEnvironment.h"

#include "ext-idle-notify-v1-server-protocol.h"
#include "kde-idle-server-protocol.h"

#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <wayland-server.h>

#include <memory>
#include <optional>

using namespace std::chrono;
using State = platform::IdleSource::State;

namespace {

// Offers the globals it is told to and tells the console's watch when the user idles and resumes.
class CompositorStandIn {
public:
    // The tests fill this by position, so the order of the fields matters: {true, false, true} is
    // a seat with KDE's protocol only.
    struct Globals {
        bool seat = true;
        bool notifier = false;
        bool kdeIdle = false;
    };

    // Runs the server on the test's own thread: Qt watches the descriptor of the Wayland event
    // loop, and each activation handles what has arrived. Client and server therefore take turns,
    // and the server moves only while Qt events are processed. The display must be created before
    // the socket, which is added to it.
    explicit CompositorStandIn(Globals globals)
        : display(wl_display_create())
        , socket(wl_display_add_socket_auto(display)) {
        // Only a global created here is announced to clients, so leaving one out makes the
        // compositor look as if it lacked that protocol.
        if (globals.seat)
            wl_global_create(display, &wl_seat_interface, 1, this, &BindSeat);
        if (globals.notifier)
            wl_global_create(display, &ext_idle_notifier_v1_interface, 1, this, &BindNotifier);
        if (globals.kdeIdle)
            wl_global_create(display, &org_kde_kwin_idle_interface, 1, this, &BindKdeIdle);
        wl_event_loop* loop = wl_display_get_event_loop(display);
        reader =
            std::make_unique<QSocketNotifier>(wl_event_loop_get_fd(loop), QSocketNotifier::Read);
        QObject::connect(reader.get(), &QSocketNotifier::activated, [this, loop] {
            // A timeout of 0 handles what is ready without blocking the thread that the client
            // needs too. Events wait in libwayland's buffers until they are flushed.
            wl_event_loop_dispatch(loop, 0);
            wl_display_flush_clients(display);
        });
    }
    ~CompositorStandIn() {
        // The notifier goes first because it watches a descriptor that belongs to the display.
        // Destroying the clients then runs the handlers that clear notification and kdeTimeout,
        // which need this object alive.
        reader.reset();
        wl_display_destroy_clients(display);
        wl_display_destroy(display);
    }

    // The name belongs to the display and is valid only as long as this object.
    const char* Socket() const { return socket; }

    // Does nothing until a client has asked for a notification, so tests wait for one of the two
    // resources first. The flush is needed because the call comes from the test and not from the
    // reader's handler.
    void Idled() {
        if (notification)
            ext_idle_notification_v1_send_idled(notification);
        if (kdeTimeout)
            org_kde_kwin_idle_timeout_send_idle(kdeTimeout);
        wl_display_flush_clients(display);
    }
    void Resumed() {
        if (notification)
            ext_idle_notification_v1_send_resumed(notification);
        if (kdeTimeout)
            org_kde_kwin_idle_timeout_send_resumed(kdeTimeout);
        wl_display_flush_clients(display);
    }

    // The timeout the watch asked for, and through which protocol.
    std::optional<uint32_t> timeout;
    // Both pointers are null until the client makes its request, and null again once the resource
    // is gone, whether by request or by disconnecting.
    wl_resource* notification = nullptr;
    wl_resource* kdeTimeout = nullptr;

private:
    // Works because every resource here gets this object as its user data: the globals hand it to
    // the bind functions, which pass it on. The request handlers are plain function pointers and
    // cannot capture it.
    static CompositorStandIn* Of(wl_resource* resource) {
        return static_cast<CompositorStandIn*>(wl_resource_get_user_data(resource));
    }
    // Destroying the resource also runs its destroy handler, if it was given one, which is how the
    // pointers above are cleared.
    static void Destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

    // The seat is there to be named in idle requests; its requests for input devices are ignored.
    static void BindSeat(wl_client* client, void* data, uint32_t version, uint32_t id) {
        // Static because libwayland keeps the pointer to this table and does not copy it. The same
        // holds for the tables below.
        static const struct wl_seat_interface seat {
            [](wl_client*, wl_resource*, uint32_t) {}, [](wl_client*, wl_resource*, uint32_t) {},
                [](wl_client*, wl_resource*, uint32_t) {}, &Destroy,
        };
        wl_resource* resource = wl_resource_create(client, &wl_seat_interface, int(version), id);
        wl_resource_set_implementation(resource, &seat, data, nullptr);
    }

    static void BindNotifier(wl_client* client, void* data, uint32_t version, uint32_t id) {
        static const struct ext_idle_notifier_v1_interface notifier {
            &Destroy,
                [](wl_client* client, wl_resource* resource, uint32_t id, uint32_t timeout,
                   wl_resource*) {
                    CompositorStandIn* self = Of(resource);
                    // Keeps the request's arguments for the test to compare, then creates the
                    // object under the id chosen by the client.
                    self->timeout = timeout;
                    self->notification =
                        wl_resource_create(client, &ext_idle_notification_v1_interface, 1, id);
                    static const struct ext_idle_notification_v1_interface notification {
                        &Destroy
                    };
                    wl_resource_set_implementation(
                        self->notification, &notification, self,
                        [](wl_resource* gone) { Of(gone)->notification = nullptr; });
                },
        };
        wl_resource* resource =
            wl_resource_create(client, &ext_idle_notifier_v1_interface, int(version), id);
        wl_resource_set_implementation(resource, &notifier, data, nullptr);
    }

    static void BindKdeIdle(wl_client* client, void* data, uint32_t version, uint32_t id) {
        static const struct org_kde_kwin_idle_interface idle {
            // Here the seat comes before the timeout, the reverse of the standard protocol's
            // request.
            [](wl_client* client, wl_resource* resource, uint32_t id, wl_resource*,
               uint32_t timeout) {
                CompositorStandIn* self = Of(resource);
                self->timeout = timeout;
                self->kdeTimeout =
                    wl_resource_create(client, &org_kde_kwin_idle_timeout_interface, 1, id);
                static const struct org_kde_kwin_idle_timeout_interface idleTimeout {
                    &Destroy, [](wl_client*, wl_resource*) {}
                };
                wl_resource_set_implementation(
                    self->kdeTimeout, &idleTimeout, self,
                    [](wl_resource* gone) { Of(gone)->kdeTimeout = nullptr; });
            },
        };
        wl_resource* resource =
            wl_resource_create(client, &org_kde_kwin_idle_interface, int(version), id);
        wl_resource_set_implementation(resource, &idle, data, nullptr);
    }

    wl_display* display;
    const char* socket;
    std::unique_ptr<QSocketNotifier> reader;
};

// Time stands still unless a test moves now, so idle times can be compared exactly.
struct FakeClock {
    steady_clock::time_point now{seconds(1000)};
};

class WaylandIdle : public testing::Test {
protected:
    // The variable has to name the socket before the source is created. The source's clock refers
    // to this fixture, so the source must not outlive it; the tests keep it in a local variable.
    std::unique_ptr<platform::IdleSource> Watch(CompositorStandIn& compositor) {
        environment.Set("WAYLAND_DISPLAY", compositor.Socket());
        return platform::WaylandIdleSource(181s, [this] { return clock.now; });
    }

    ScopedEnvironment environment;
    FakeClock clock;
};

TEST_F(WaylandIdle, WatchesThroughTheStandardProtocolElseKdesAndNeedsASeat) {
    struct Case {
        const char* what;
        CompositorStandIn::Globals globals;
        State state;
        // Tells which protocol should carry the request; it is not looked at when the state is
        // Failed.
        bool standard;
    };
    const Case cases[] = {
        {"standard", {true, true, false}, State::Answers, true},
        {"both: the standard one", {true, true, true}, State::Answers, true},
        {"KDE's only", {true, false, true}, State::Answers, false},
        {"neither", {true, false, false}, State::Failed, false},
        {"no seat", {false, true, true}, State::Failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompositorStandIn compositor(c.globals);
        const auto source = Watch(compositor);
        // The compositor shares this thread and has not had its turn yet, so waiting for it inside
        // Ask would never end.
        EXPECT_EQ(source->Ask().state, State::NotYet) << "the compositor is not waited for";
        ASSERT_TRUE(ProcessUntil([&] { return source->Ask().state != State::NotYet; }));
        EXPECT_EQ(source->Ask().state, c.state);
        if (c.state != State::Answers)
            continue;
        // The source may answer before the compositor has read its request, so the request is
        // waited for separately.
        ASSERT_TRUE(ProcessUntil([&] { return compositor.timeout.has_value(); }));
        // The protocols count in milliseconds: 181 s is 181000.
        EXPECT_EQ(*compositor.timeout, 181000u);
        EXPECT_EQ(compositor.notification != nullptr, c.standard);
        EXPECT_EQ(compositor.kdeTimeout != nullptr, !c.standard);
    }
}

TEST_F(WaylandIdle, IdleFromTheTimeoutOnUntilTheUserResumesAndFailsWhenTheCompositorGoes) {
    for (const bool standard : {true, false}) {
        SCOPED_TRACE(standard ? "standard" : "KDE's");
        // Held by pointer so that it can be destroyed while the source is still alive. Exactly one
        // of the two protocols is offered in each round.
        auto compositor = std::make_unique<CompositorStandIn>(
            CompositorStandIn::Globals{true, standard, !standard});
        const auto source = Watch(*compositor);
        ASSERT_TRUE(ProcessUntil([&] {
            return compositor->notification != nullptr || compositor->kdeTimeout != nullptr;
        }));
        ASSERT_TRUE(ProcessUntil([&] { return source->Ask().state == State::Answers; }));
        // Until the compositor reports idling the answer is zero, not the time since the last
        // input.
        EXPECT_EQ(source->Ask().idle, 0ms);

        compositor->Idled();
        ASSERT_TRUE(ProcessUntil([&] { return source->Ask().idle > 0ms; }));
        // When the event comes the user has already been idle for the whole timeout, so counting
        // starts at 181000 ms. Moving the clock by 2500 ms then gives 183500 ms.
        EXPECT_EQ(source->Ask().idle, 181000ms);
        clock.now += 2500ms;
        EXPECT_EQ(source->Ask().idle, 183500ms);

        compositor->Resumed();
        ASSERT_TRUE(ProcessUntil([&] { return source->Ask().idle == 0ms; }));

        // Closes the connection under the source, which has to notice it and report Failed rather
        // than keep its last answer.
        compositor.reset();
        EXPECT_TRUE(ProcessUntil([&] { return source->Ask().state == State::Failed; }));
    }
}

} // namespace
