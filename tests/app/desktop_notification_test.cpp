// The end-of-job notification as the desktop's notification service gets
// it: a private session bus (dbus-daemon, skipped without one) with a small
// stand-in for org.freedesktop.Notifications that records each call.
#include "platform/desktop.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A bus of the test's own, gone with the object.
class PrivateBus {
public:
    // Runs the daemon with its standard output on a pipe and takes the first line it prints as the
    // address. Whichever step fails, address_ stays empty, and that is what the test skips on.
    PrivateBus()
    {
        const char* daemon = "/usr/bin/dbus-daemon";
        if (access(daemon, X_OK) != 0)
            return;
        testsupport::writeFile(dir_.file("bus.conf"),
                               "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().string() +
                                   "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                                   "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>");
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            std::string config = "--config-file=" + dir_.file("bus.conf");
            execl(daemon, daemon, config.c_str(), "--nofork", "--print-address", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit keeps the forked copy from running the test
            // program's exit handlers or flushing its buffered output a second time.
            _exit(127);
        }
        // The parent has to drop its own write end, or a child that dies without printing would
        // leave fgets waiting for an end of file that cannot come.
        close(out[1]);
        char line[512] = {};
        FILE* reader = fdopen(out[0], "r");
        if (reader && fgets(line, sizeof line, reader))
            address_ = std::string(line).substr(0, std::string(line).find('\n'));
        if (reader)
            fclose(reader);
    }
    ~PrivateBus()
    {
        // pid_ is still -1 when nothing was forked, and kill(-1) would signal every process the
        // user may signal. The wait makes sure the daemon has ended before dir_ is destroyed,
        // which happens after this body.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    testsupport::TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

// Owns org.freedesktop.Notifications on the bus and answers Notify calls
// on a thread of its own until it goes.
class FakeNotifications {
public:
    struct Call {
        std::string signature, app, summary, body;
    };

    explicit FakeNotifications(const std::string& address)
    {
        // A private connection is not shared with other libdbus users in the process, so this
        // service and the code under test are separate clients. It must be closed before its last
        // unref.
        bus_ = dbus_connection_open_private(address.c_str(), nullptr);
        if (!bus_ || !dbus_bus_register(bus_, nullptr))
            return;
        // Asked for before the thread starts, so owned() is settled once the constructor returns.
        // Without queueing, a name already taken leaves owned_ false.
        owned_ = dbus_bus_request_name(bus_, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) ==
                 DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeNotifications()
    {
        // serve() uses bus_, so the thread must be told to stop and joined before the connection
        // is closed.
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        if (bus_) {
            dbus_connection_close(bus_);
            dbus_connection_unref(bus_);
        }
    }
    bool owned() const { return owned_; }
    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void serve()
    {
        // Waits at most 50 ms for traffic, so a cleared running_ is noticed soon; a lost
        // connection ends the loop too. This call does not dispatch, hence the popping below.
        while (running_ && dbus_connection_read_write(bus_, 50)) {
            while (DBusMessage* message = dbus_connection_pop_message(bus_)) {
                if (dbus_message_is_method_call(message, "org.freedesktop.Notifications", "Notify"))
                    answer(message);
                dbus_message_unref(message);
            }
        }
    }
    void answer(DBusMessage* message)
    {
        const char *app = "", *icon = "", *summary = "", *body = "";
        dbus_uint32_t replaces = 0;
        DBusMessageIter args;
        dbus_message_iter_init(message, &args);
        // Steps on even when the type differs, so one wrong argument keeps its default and the
        // later ones are still read from their own places.
        auto take = [&args](int type, void* value) {
            if (dbus_message_iter_get_arg_type(&args) == type)
                dbus_message_iter_get_basic(&args, value);
            dbus_message_iter_next(&args);
        };
        take(DBUS_TYPE_STRING, &app);
        take(DBUS_TYPE_UINT32, &replaces);
        take(DBUS_TYPE_STRING, &icon);
        take(DBUS_TYPE_STRING, &summary);
        take(DBUS_TYPE_STRING, &body);
        {
            std::lock_guard lock(mutex_);
            // Copies the strings, since the pointers belong to the message and serve() releases
            // it. Recording before replying means a caller that waits for the reply finds its call
            // in calls().
            calls_.push_back({dbus_message_get_signature(message), app, summary, body});
        }
        DBusMessage* reply = dbus_message_new_method_return(message);
        dbus_uint32_t id = 1;
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
        dbus_connection_send(bus_, reply, nullptr);
        dbus_connection_flush(bus_);
        dbus_message_unref(reply);
    }

    DBusConnection* bus_ = nullptr;
    bool owned_ = false;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::thread thread_;
};

} // namespace

TEST(DesktopNotification, ReachesTheNotificationServiceAndNothingElseHappensWithoutOne)
{
    PrivateBus bus;
    if (bus.address().empty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // Set before the services are made, so that a lookup of the session bus finds this one and not
    // the user's desktop.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    std::unique_ptr<DesktopServices> desktop = makeDesktopServices();

    auto started = std::chrono::steady_clock::now();
    desktop->notify("Quorin Velmora Converter", "Finished encoding all files!"); // nobody listens yet
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    FakeNotifications service(bus.address());
    ASSERT_TRUE(service.owned());
    desktop->notify("Quorin Velmora Converter", "Finished encoding all files!");
    desktop->notify("Quorin Velmora Converter", "Bad \xff bytes"); // not UTF-8: never sent
    // There is no wait here: the check relies on the valid call being recorded by the time
    // notify() returns.
    std::vector<FakeNotifications::Call> calls = service.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].signature, "susssasa{sv}i");
    EXPECT_EQ(calls[0].app, "Velmora Converter");
    EXPECT_EQ(calls[0].summary, "Quorin Velmora Converter");
    EXPECT_EQ(calls[0].body, "Finished encoding all files!");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
