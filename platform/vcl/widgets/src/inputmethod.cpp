// Switching the input method on for the katakana boxes: Qt's input-method
// update, and fcitx5's controller on the session bus.
#include "vcl/inputmethod.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vcl {
namespace {

const QString kFcitxService = QStringLiteral("org.fcitx.Fcitx5");
const QString kFcitxController = QStringLiteral("/controller");
const QString kFcitxInterface = QStringLiteral("org.fcitx.Fcitx.Controller1");

// Delays after the focus arrives at which the switch-on request goes out.
constexpr int kRequestDelaysMs[] = {0, 100, 400, 1200};

// A value for a D-Bus address: bytes outside the plain set as %XX.
QString EscapedAddressValue(const QByteArray& bytes) {
  QString out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-' || u == '_' ||
        u == '/' || u == '.' || u == '\\' || u == '*')
      out += QLatin1Char(c);
    else
      out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0'));
  }
  return out;
}

// The session bus the way the D-Bus library finds it, but never its
// autolaunch (which would start a bus daemon for the display): the
// environment's address, else the per-user socket of the runtime folder.
QString SessionBusAddress() {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address.isEmpty()) return QString::fromLocal8Bit(address);
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return {};
  const QByteArray socket = runtime + "/bus";
  if (!QFileInfo(QFile::decodeName(socket)).exists()) return {};
  return QStringLiteral("unix:path=") + EscapedAddressValue(socket);
}

// One attempt to reach the session bus. The thread that connects fills it
// in; the window thread only reads it.
struct BusLink {
  std::mutex mutex;
  bool settled = false;
  std::optional<QDBusConnection> connection;
};

class Switch {
 public:
  static Switch& Instance() {
    static Switch* instance = new Switch;  // lives as long as the process, like the connecting thread
    return *instance;
  }

  void Request(QWidget* box) {
    if (!link_) Connect();
    for (const int delay : kRequestDelaysMs) {
      const std::shared_ptr<BusLink> link = link_;
      QTimer::singleShot(delay, box, [this, box, link] {
        if (box->hasFocus()) SendActivate(*link);
      });
    }
  }

  void Reset() {
    link_.reset();
    sent_ = 0;
  }

  bool Settled() const {
    if (!link_) return true;
    std::lock_guard<std::mutex> lock(link_->mutex);
    return link_->settled;
  }

  int Sent() const { return sent_; }

 private:
  void Connect() {
    link_ = std::make_shared<BusLink>();
    const QString address = SessionBusAddress();
    if (address.isEmpty()) {
      link_->settled = true;
      return;
    }
    // Each attempt has a name of its own: a name in use returns the
    // connection already made under it.
    static std::atomic<int> attempts{0};
    const QString name = QStringLiteral("kanaton-input-method-%1").arg(++attempts);
    std::thread([link = link_, address, name] {
      QDBusConnection connection = QDBusConnection::connectToBus(address, name);
      const bool connected = connection.isConnected();
      if (!connected) QDBusConnection::disconnectFromBus(name);
      std::lock_guard<std::mutex> lock(link->mutex);
      if (connected) link->connection = connection;
      link->settled = true;
    }).detach();
  }

  void SendActivate(BusLink& link) {
    std::optional<QDBusConnection> connection;
    {
      std::lock_guard<std::mutex> lock(link.mutex);
      connection = link.connection;
    }
    if (!connection) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kFcitxService, kFcitxController, kFcitxInterface,
                                                       QStringLiteral("Activate"));
    // The bus must not start fcitx5 on a desktop that uses another input
    // method (its service file is installed with it).
    call.setAutoStartService(false);
    // No answer is awaited: without fcitx5 the bus's error goes unread.
    if (connection->send(call)) ++sent_;
  }

  std::shared_ptr<BusLink> link_;
  int sent_ = 0;
};

}  // namespace

void RequestKatakanaInput(QWidget* box) {
  box->setAttribute(Qt::WA_InputMethodEnabled, true);
  if (QInputMethod* method = QGuiApplication::inputMethod()) {
    method->update(Qt::ImEnabled | Qt::ImHints);
    method->show();
  }
  Switch::Instance().Request(box);
}

namespace test {

int ActivateRequestsSent() { return Switch::Instance().Sent(); }
void ResetInputMethodSwitch() { Switch::Instance().Reset(); }
bool InputMethodSwitchSettled() { return Switch::Instance().Settled(); }

}  // namespace test
}  // namespace vcl
