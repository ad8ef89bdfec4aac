#include "platform/desktop.h"

#include <dbus/dbus.h>

namespace {

// One blocking method call; returns the reply or null. Errors are dropped on
// purpose: a desktop without the service simply does not get the feature.
DBusMessage* callMethod(DBusConnection* bus, DBusMessage* call)
{
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 5000, &error);
    dbus_error_free(&error);
    dbus_message_unref(call);
    return reply;
}

DBusConnection* connect(DBusBusType type)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(type, &error);
    dbus_error_free(&error);
    if (bus)
        dbus_connection_set_exit_on_disconnect(bus, false);
    return bus;
}

void disconnect(DBusConnection*& bus)
{
    if (!bus)
        return;
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    bus = nullptr;
}

class DbusDesktopServices : public DesktopServices {
public:
    ~DbusDesktopServices() override
    {
        screenSaverOn();
    }

    // The inhibition lasts as long as the connection that asked for it, so
    // the connection is kept open until screenSaverOn().
    void screenSaverOff() override
    {
        if (session_)
            return;
        session_ = connect(DBUS_BUS_SESSION);
        if (!session_)
            return;
        DBusMessage* call = dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                         "org.freedesktop.ScreenSaver", "Inhibit");
        const char* app = "Velmora Converter";
        const char* reason = "Converting a DVD";
        dbus_message_append_args(call, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID);
        DBusMessage* reply = callMethod(session_, call);
        if (!reply) {
            disconnect(session_);
            return;
        }
        dbus_uint32_t cookie = 0;
        DBusError error;
        dbus_error_init(&error);
        if (dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID))
            cookie_ = cookie;
        dbus_error_free(&error);
        dbus_message_unref(reply);
    }

    void screenSaverOn() override
    {
        if (!session_)
            return;
        DBusMessage* call = dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                         "org.freedesktop.ScreenSaver", "UnInhibit");
        dbus_uint32_t cookie = cookie_;
        dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        if (DBusMessage* reply = callMethod(session_, call))
            dbus_message_unref(reply);
        disconnect(session_);
    }

    bool shutdownComputer() override
    {
        DBusConnection* system = connect(DBUS_BUS_SYSTEM);
        if (!system)
            return false;
        DBusMessage* call = dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                                         "org.freedesktop.login1.Manager", "PowerOff");
        dbus_bool_t interactive = false;
        dbus_message_append_args(call, DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID);
        DBusMessage* reply = callMethod(system, call);
        if (reply)
            dbus_message_unref(reply);
        disconnect(system);
        return reply != nullptr;
    }

    void notify(const std::string& summary, const std::string& body) override
    {
        // The library aborts the process on a text that is not UTF-8.
        if (!dbus_validate_utf8(summary.c_str(), nullptr) || !dbus_validate_utf8(body.c_str(), nullptr))
            return;
        DBusConnection* bus = connect(DBUS_BUS_SESSION);
        if (!bus)
            return;
        DBusMessage* call = dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "Notify");
        const char* app = "Velmora Converter";
        const char* icon = "velmora";
        const char* summaryText = summary.c_str();
        const char* bodyText = body.c_str();
        dbus_uint32_t replaces = 0;
        dbus_int32_t timeout = -1; // the server's default
        DBusMessageIter args, array;
        dbus_message_iter_init_append(call, &args);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summaryText);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &bodyText);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array); // no actions
        dbus_message_iter_close_container(&args, &array);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &array); // no hints
        dbus_message_iter_close_container(&args, &array);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
        if (DBusMessage* reply = callMethod(bus, call))
            dbus_message_unref(reply);
        disconnect(bus);
    }

private:
    DBusConnection* session_ = nullptr;
    dbus_uint32_t cookie_ = 0;
};

} // namespace

std::unique_ptr<DesktopServices> makeDesktopServices()
{
    return std::make_unique<DbusDesktopServices>();
}
