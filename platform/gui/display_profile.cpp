// The display's own profile: asked of colord over D-Bus, or read from the X server.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/gui/monitor_profiles.h"

namespace tav::colour {

namespace {
constexpr char kColord[] = "org.freedesktop.ColorManager";
// colord answers at once or not at all; the viewer must not wait for it.
constexpr int kTimeoutMs = 1000;
// A monitor profile is small; anything larger on the root window is not taken.
constexpr uint32_t kMaxProfileBytes = 64u << 20;

QVariant Property(const QString& path, const char* interface, const char* name) {
  QDBusInterface props(kColord, path, "org.freedesktop.DBus.Properties", QDBusConnection::systemBus());
  props.setTimeout(kTimeoutMs);
  QDBusReply<QDBusVariant> r = props.call("Get", QString(interface), QString(name));
  return r.isValid() ? r.value().variant() : QVariant();
}
}  // namespace

std::string ColordDisplayProfilePath() {
  QDBusConnection bus = QDBusConnection::systemBus();
  // Only a running colord is asked: asking an absent service would start or wait for it.
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kColord)) return {};
  QDBusInterface manager(kColord, "/org/freedesktop/ColorManager", "org.freedesktop.ColorManager", bus);
  manager.setTimeout(kTimeoutMs);
  QDBusReply<QList<QDBusObjectPath>> devices = manager.call("GetDevicesByKind", QString("display"));
  if (!devices.isValid() || devices.value().isEmpty()) return {};
  // The device's profiles, the default first.
  const QVariant profiles = Property(devices.value().first().path(), "org.freedesktop.ColorManager.Device", "Profiles");
  QList<QDBusObjectPath> list;
  if (profiles.canConvert<QDBusArgument>()) profiles.value<QDBusArgument>() >> list;
  if (list.isEmpty()) return {};
  const QVariant file = Property(list.first().path(), "org.freedesktop.ColorManager.Profile", "Filename");
  return file.toString().toStdString();
}

std::vector<unsigned char> X11DisplayProfileBytes() {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = app ? app->connection() : nullptr;
  if (!c) return {};
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
  if (!screen.rem) return {};
  static const char kAtom[] = "_ICC_PROFILE";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kAtom - 1, kAtom), nullptr);
  if (!atom) return {};
  const xcb_atom_t name = atom->atom;
  std::free(atom);
  if (name == XCB_ATOM_NONE) return {};
  xcb_get_property_reply_t* prop = xcb_get_property_reply(
      c, xcb_get_property(c, 0, screen.data->root, name, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxProfileBytes / 4), nullptr);
  if (!prop) return {};
  std::vector<unsigned char> bytes;
  const int length = xcb_get_property_value_length(prop);
  if (prop->format == 8 && length > 0) {
    const auto* v = static_cast<const unsigned char*>(xcb_get_property_value(prop));
    bytes.assign(v, v + length);
  }
  std::free(prop);
  return bytes;
}

}  // namespace tav::colour
