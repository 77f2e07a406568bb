// The input-method switch of the katakana boxes, offscreen: without a
// usable session bus a box's focus costs nothing and shows nothing; on a
// private bus daemon the box asks fcitx5's controller (here a stand-in the
// test registers) to switch on each time it gets the focus, and never has
// the bus start fcitx5 when it is not running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <ostream>

#include "kanaton/edit.h"
#include "kanaton/teikei.h"
#include "kanaton/wabun.h"
#include "support/forms_support.h"
#include "support/xvfb_session.h"
#include "vcl/inputmethod.h"
#include "vcl/testing/message_recorder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable (or removes it, for nullopt) while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Waits (bounded) until no connection to a bus is being made.
bool WaitSettled(int ms = 30000) {
  return QTest::qWaitFor([] { return vcl::test::InputMethodSwitchSettled(); }, ms);
}

// Handles events until every switch-on request timed from a focus given
// before has gone out (the last one 1200 ms after the focus).
bool PastTheLastRequest() { return vcl::testing::PassTimers(1500); }

class ImeSwitch : public kanaton::test::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    Form1->RadioGroup1->SetItemIndex(2);  // shows the answer box, with the focus
    Form1->BitBtn1->setFocus();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitSettled());
    FormsTest::TearDown();
    vcl::test::ResetInputMethodSwitch();
  }

  // The switch takes the environment as it is now (it reads it when it
  // first needs the bus).
  static void TakeEnvironment() {
    ASSERT_TRUE(WaitSettled());
    vcl::test::ResetInputMethodSwitch();
  }

  // Gives the answer box the focus; returns how long that took.
  static std::chrono::milliseconds FocusAnswerBox() {
    QElapsedTimer clock;
    clock.start();
    Form1->Edit1->setFocus(Qt::TabFocusReason);
    const std::chrono::milliseconds took(clock.elapsed());
    std::printf("focusing the answer box took %lld ms\n", static_cast<long long>(took.count()));
    return took;
  }
};

// ---- without a usable bus

// A unix socket that takes connections and never answers: a bus daemon
// that hangs.
class SilentSocket {
 public:
  explicit SilentSocket(const fs::path& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 8) == 0;
  }
  ~SilentSocket() { Close(); }
  bool Ok() const { return ok_; }
  // Closing it ends the connections waiting in it.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

enum class NoBus { Unset, Nonexistent, Silent };

const char* Describe(NoBus bus) {
  switch (bus) {
    case NoBus::Unset: return "NoAddressAnywhere";
    case NoBus::Nonexistent: return "AddressOfNoSocket";
    case NoBus::Silent: return "BusThatNeverAnswers";
  }
  return "?";
}

void PrintTo(NoBus bus, std::ostream* out) { *out << Describe(bus); }

std::string NameOf(const ::testing::TestParamInfo<NoBus>& info) { return Describe(info.param); }

class WithoutBus : public ImeSwitch, public ::testing::WithParamInterface<NoBus> {};

TEST_P(WithoutBus, FocusDoesNothingAndCostsNothing) {
  const fs::path socket = fs::path(dir->Path()) / "bus";
  SilentSocket silent(socket);
  ASSERT_TRUE(silent.Ok());
  std::optional<std::string> address;
  if (GetParam() == NoBus::Nonexistent) address = "unix:path=" + dir->Path() + "/nothing-here";
  if (GetParam() == NoBus::Silent) address = "unix:path=" + socket.string();
  // The runtime folder has no bus socket either way.
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir->Path() + "/runtime");
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
  TakeEnvironment();
  vcl::testing::MessageRecorder log;
  const int before = Form1->Edit1->ImeRequestCount();

  EXPECT_LT(FocusAnswerBox(), 3000ms);  // loose: a call that waits on the bus blocks for 25 s
  EXPECT_EQ(Form1->Edit1->ImeRequestCount(), before + 1);
  EXPECT_TRUE(Form1->Edit1->testAttribute(Qt::WA_InputMethodEnabled));
  // The window thread goes on at once: a timer ticks on time while the
  // requests would go out.
  QElapsedTimer clock;
  clock.start();
  bool ticked = false;
  QTimer::singleShot(50, [&] { ticked = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticked; }, 5000));
  std::printf("the 50 ms timer ticked after %lld ms\n", static_cast<long long>(clock.elapsed()));
  EXPECT_LT(clock.elapsed(), 3000);
  ASSERT_TRUE(PastTheLastRequest());
  EXPECT_EQ(vcl::test::ActivateRequestsSent(), 0);
  EXPECT_TRUE(log.boxes.empty());
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit1);

  silent.Close();  // so the connecting thread ends before the next test
}

INSTANTIATE_TEST_SUITE_P(, WithoutBus, ::testing::Values(NoBus::Unset, NoBus::Nonexistent, NoBus::Silent), NameOf);

// ---- on a private bus daemon

// How the bus daemon refuses a call to a name that nobody owns, when the
// call asks it not to start the name's service.
constexpr const char* kNoOwner = "error_name=org.freedesktop.DBus.Error.NameHasNoOwner";

// fcitx5's controller as the boxes use it: counts Activate calls.
class FakeController : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.fcitx.Fcitx.Controller1")

 public:
  int activations = 0;

 public slots:
  void Activate() { ++activations; }
};

// A session bus daemon of the test's own, in the test folder. Its service
// folder holds an activatable org.fcitx.Fcitx5 (as fcitx5's package
// installs one) that only leaves a mark.
class PrivateBus : public ImeSwitch {
 protected:
  void SetUp() override {
    ImeSwitch::SetUp();
    const fs::path folder = dir->Path();
    fs::create_directory(folder / "services");
    mark_ = folder / "fcitx5-started";
    std::ofstream(folder / "services" / "org.fcitx.Fcitx5.service")
        << "[D-BUS Service]\nName=org.fcitx.Fcitx5\nExec=/usr/bin/touch " << mark_.string() << "\n";
    std::ofstream(folder / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
        << (folder / "bus").string() << "</listen>\n  <servicedir>" << (folder / "services").string()
        << "</servicedir>\n  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    daemon_ = kanaton::test::Spawn({"dbus-daemon", "--nofork", "--config-file=" + (folder / "bus.conf").string()},
                                   folder, folder / "dbus.log");
    ASSERT_GT(daemon_, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(folder / "bus"); }, 10000)) << "no bus daemon";
    address_ = "unix:path=" + (folder / "bus").string();
    bus_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
    TakeEnvironment();
  }
  void TearDown() override {
    if (fake_) {
      fake_->unregisterObject(QStringLiteral("/controller"));
      fake_->unregisterService(QStringLiteral("org.fcitx.Fcitx5"));
      QDBusConnection::disconnectFromBus(QStringLiteral("fake-fcitx5"));
      fake_.reset();
    }
    ImeSwitch::TearDown();
    kanaton::test::Stop(monitor_);
    kanaton::test::Stop(daemon_);
    bus_.reset();
  }

  // Handles events until every request timed from the last focus has gone
  // out and each one sent has reached the stand-in controller.
  bool Settle() {
    return PastTheLastRequest() &&
           QTest::qWaitFor([&] { return controller_.activations == vcl::test::ActivateRequestsSent(); }, 10000);
  }

  // Puts the stand-in controller on the bus under fcitx5's name.
  void StartFakeFcitx5() {
    fake_.emplace(QDBusConnection::connectToBus(QString::fromStdString(address_), QStringLiteral("fake-fcitx5")));
    ASSERT_TRUE(fake_->isConnected());
    ASSERT_TRUE(fake_->registerObject(QStringLiteral("/controller"), &controller_, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake_->registerService(QStringLiteral("org.fcitx.Fcitx5")));
  }

  fs::path mark_;
  std::string address_;
  pid_t daemon_ = -1;
  pid_t monitor_ = -1;
  std::optional<ScopedEnv> bus_;
  std::optional<QDBusConnection> fake_;
  FakeController controller_;
};

TEST_F(PrivateBus, WithoutFcitx5TheBusDoesNotStartIt) {
  // dbus-monitor shows how the daemon answers each request.
  const fs::path watched = fs::path(dir->Path()) / "monitor.log";
  monitor_ = kanaton::test::Spawn({"dbus-monitor", "--address", address_}, dir->Path(), watched);
  ASSERT_GT(monitor_, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return kanaton::test::ReadFile(watched).find("member=NameLost") != std::string::npos; },
                              10000))
      << "dbus-monitor did not start";
  vcl::testing::MessageRecorder log;
  EXPECT_LT(FocusAnswerBox(), 3000ms);  // loose: a call that waits on the bus blocks for 25 s
  ASSERT_TRUE(QTest::qWaitFor([] { return vcl::test::ActivateRequestsSent() > 0; }, 10000))
      << "no request went out on the bus";
  ASSERT_TRUE(PastTheLastRequest());
  // Each request is refused at once as one for a name nobody owns; one that
  // had the bus start fcitx5 would wait for the start and fail otherwise.
  const auto refusals = [&] {
    const std::string text = kanaton::test::ReadFile(watched);
    int count = 0;
    for (std::size_t at = text.find(kNoOwner); at != std::string::npos; at = text.find(kNoOwner, at + 1))
      ++count;
    return count;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return refusals() >= vcl::test::ActivateRequestsSent(); }, 10000))
      << refusals() << " of " << vcl::test::ActivateRequestsSent() << " requests refused:\n"
      << kanaton::test::ReadFile(watched);
  EXPECT_FALSE(fs::exists(mark_)) << "the bus started fcitx5";
  EXPECT_TRUE(log.boxes.empty());
}

TEST_F(PrivateBus, EachFocusOfAKatakanaBoxSwitchesFcitx5On) {
  StartFakeFcitx5();
  FocusAnswerBox();
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller_.activations > 0; }, 10000)) << "no Activate arrived";
  ASSERT_TRUE(Settle()) << controller_.activations << " of " << vcl::test::ActivateRequestsSent() << " arrived";
  const int first = controller_.activations;

  // Away and back: asked again.
  Form1->BitBtn1->setFocus();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(controller_.activations, first) << "asked while another control has the focus";
  FocusAnswerBox();
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller_.activations > first; }, 5000));

  // The phrase editor's input box asks too; the line edit dialog's box,
  // which has no input-method setting, does not.
  const int beforeEditor = controller_.activations;
  Form1->N5->Click();
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() == Form4->Edit1; }, 5000));
  ASSERT_TRUE(Settle());
  const int editor = controller_.activations;
  EXPECT_GT(editor, beforeEditor);
  Form5->Show();
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() == Form5->Edit1; }, 5000));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(controller_.activations, editor) << "the line edit dialog's box asked";
  EXPECT_FALSE(fs::exists(mark_));
  Form4->Close();
}

}  // namespace

#include "test_ime_switch.moc"
