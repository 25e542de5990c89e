// Track titles from MPRIS players on a private session bus of the test's own.
#include "listen/qt/mpris_watcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>

#include "link/player_link.h"
#include "listen/block_writer.h"
#include "listen/test_servers.h"

namespace morva::listen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
// Calls and signals travel on the Properties interface; this name goes along only as the first
// argument of PropertiesChanged, telling whose properties changed.
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");

// A small MPRIS player on a connection of its own: answers Get and GetAll of
// the Player interface and announces changes as players do.
class TestPlayer : public QDBusVirtualObject {
 public:
  // The object is registered before the service name, so a watcher that reacts to the name finds
  // something there to answer. `name` serves twice: as Qt's name for the connection, which must
  // differ between players in one process, and as the end of the bus name, so "one" becomes
  // org.mpris.MediaPlayer2.one.
  TestPlayer(const QString& address, const QString& name) : name_(name) {
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, name));
    bus_->registerVirtualObject(kPath, this);
    bus_->registerService(QStringLiteral("org.mpris.MediaPlayer2.") + name);
  }
  ~TestPlayer() override { Vanish(); }
  // Stores the new state before announcing it, so a Get or GetAll that follows the signal returns
  // the same values. It needs a live connection and so must not be called after Vanish.
  void Set(const QString& status, const QVariantMap& metadata) {
    status_ = status;
    metadata_ = metadata;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kProps, QStringLiteral("PropertiesChanged"));
    // The empty list is the signal's third argument, the properties invalidated without a new
    // value.
    signal << kPlayer << Properties() << QStringList();
    bus_->send(signal);
  }
  // Leaves the bus without announcing a stop; the bus daemon drops the service name when the
  // connection closes. The handle is released first because Qt keeps a connection open while a
  // copy of it remains. A second call, such as the destructor's after a test's own, does nothing.
  void Vanish() {
    if (!bus_) return;
    bus_->unregisterObject(kPath);
    bus_.reset();
    QDBusConnection::disconnectFromBus(name_);
  }
  // Takes calls without answering them, as a player that hangs or dies
  // mid-call does.
  void Mute() { mute_ = true; }
  int Calls() const { return calls_; }
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    if (m.interface() != kProps) return false;
    ++calls_;
    // True tells Qt the message was handled, so no error reply goes out and the caller is left
    // waiting. The call is counted before this, which lets a test see that it arrived.
    if (mute_) return true;
    if (m.member() == QStringLiteral("GetAll")) {
      c.send(m.createReply(QVariant::fromValue(Properties())));
      return true;
    }
    if (m.member() == QStringLiteral("Get") && m.arguments().size() == 2) {
      // Get returns a single D-Bus variant, hence the QDBusVariant around the value; the map sent
      // for GetAll needs no such wrapping.
      c.send(m.createReply(QVariant::fromValue(QDBusVariant(Properties().value(m.arguments()[1].toString())))));
      return true;
    }
    return false;
  }

 private:
  QVariantMap Properties() const {
    return {{QStringLiteral("PlaybackStatus"), status_}, {QStringLiteral("Metadata"), metadata_}};
  }
  QString name_;
  std::unique_ptr<QDBusConnection> bus_;
  QString status_ = QStringLiteral("Stopped");
  bool mute_ = false;
  int calls_ = 0;
  QVariantMap metadata_;
};

QVariantMap Track(const QString& title, const QStringList& artists, const QString& album) {
  return {{QStringLiteral("xesam:title"), title},
          {QStringLiteral("xesam:artist"), artists},
          {QStringLiteral("xesam:album"), album}};
}

template <typename F>
bool Until(F ready) {
  // Runs Qt's events between checks, because the players live in this thread and answer calls
  // through its event loop. A plain WaitFor would hold up the very replies it waits for.
  return testing::WaitFor([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return ready();
  });
}

class MprisWatcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QCoreApplication keeps a reference to argc for as long as it lives. The
    // instance is not deleted, so later suites in the same process find and share it.
    static int argc = 1;
    static char arg0[] = "mpris_watcher_test";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    const std::string tag = std::to_string(::getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("morva-mpris-" + tag);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ::setenv("MORVA_SHM_NAME", ("/morva-mpris-" + tag).c_str(), 1);
    std::string why;
    mapped_ = link::MapSharedBlock(&why);
    ASSERT_TRUE(mapped_) << why;
    b = mapped_->Block();
    writer_ = std::make_unique<BlockWriter>(*b, clock_);
    writer_->Start();
    int out = -1;
    bus_ = std::make_unique<testing::Child>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
        std::map<std::string, std::string>{}, (dir_ / "dbus.log").string(), &out);
    // Reading byte by byte blocks until the daemon has printed its address and a newline. If it
    // ends without printing, read stops the loop and the line stays empty, which the assertion
    // below catches.
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out);
    ASSERT_FALSE(line.empty()) << "no private session bus";
    address_ = QString::fromStdString(line);
  }
  void TearDown() override {
    // The watcher goes first because its callback uses writer_; writer_ was built on the block
    // that mapped_ holds, so it goes before the mapping.
    watcher_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    bus_.reset();
    writer_.reset();
    mapped_.reset();
    ::unsetenv("MORVA_SHM_NAME");
    fs::remove_all(dir_);
  }
  void Watch() {
    watcher_ = std::make_unique<MprisWatcher>(QDBusConnection::connectToBus(address_, QStringLiteral("watcher")),
                                              [this](const TrackInfo& t) { writer_->WriteTrack(t); });
    // A failed ASSERT here returns from Watch only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(watcher_->Connected());
  }
  std::string Line(int n) {
    return link::LoadText(n == 1 ? b->InfoLine1 : n == 2 ? b->InfoLine2 : b->InfoLine3);
  }
  uint32_t Serial() { return link::Load(b->InfoSerial); }

  fs::path dir_;
  std::unique_ptr<testing::Child> bus_;
  QString address_;
  std::unique_ptr<link::MappedBlock> mapped_;
  link::SharedBlock* b = nullptr;
  platform::VirtualClock clock_;
  std::unique_ptr<BlockWriter> writer_;
  std::unique_ptr<MprisWatcher> watcher_;
};

TEST_F(MprisWatcherTest, EachNewTrackReachesTheBlockAndAVanishedPlayerClearsIt) {
  Watch();
  TestPlayer player(address_, QStringLiteral("one"));
  uint32_t serial = Serial();
  struct Step { QString title, album; const char* line1; const char* line3; } steps[] = {
      {QStringLiteral("First song"), QStringLiteral("Album A"), "First song", "Album A"},
      {QStringLiteral("Second song"), QStringLiteral("Album B"), "Second song", "Album B"},
  };
  for (const auto& s : steps) {
    player.Set(QStringLiteral("Playing"), Track(s.title, {QStringLiteral("Ann"), QStringLiteral("Bo")}, s.album));
    ASSERT_TRUE(Until([&] { return Line(1) == s.line1; })) << s.line1;
    EXPECT_EQ(Line(2), "Ann, Bo");
    EXPECT_EQ(Line(3), s.line3);
    EXPECT_NE(Serial(), serial);
    serial = Serial();
  }
  // The player's last status is still Playing, so the clearing has to come from its leaving the
  // bus.
  player.Vanish();
  ASSERT_TRUE(Until([&] { return Line(1).empty(); }));
  EXPECT_EQ(Line(2), "");
  EXPECT_NE(Serial(), serial);
}

TEST_F(MprisWatcherTest, APlayerAlreadyPlayingIsFoundAndHugeTitlesAreCut) {
  TestPlayer player(address_, QStringLiteral("early"));
  // In UTF-8 this is 1 + 200000 bytes. A limit of 63 leaves room for the x and 31 whole é, 1 + 62
  // = 63, so the cut falls between characters and the full length is used.
  const QString huge = QStringLiteral("x") + QString(100000, QChar(0x00E9));  // é: two bytes each
  // Sent before the watcher exists. The bus does not keep signals for latecomers, so the watcher
  // has to ask the player for its state.
  player.Set(QStringLiteral("Playing"), Track(huge, {QStringLiteral("Ann")}, QStringLiteral("Album")));
  Watch();
  ASSERT_TRUE(Until([&] { return !Line(1).empty(); }));
  EXPECT_EQ(Line(1), FitText(huge.toStdString(), 63));
  EXPECT_EQ(Line(1).size(), 63u);
}

TEST_F(MprisWatcherTest, APlayerThatVanishesMidCallIsForgotten) {
  Watch();
  {
    TestPlayer hung(address_, QStringLiteral("hung"));
    hung.Mute();
    ASSERT_TRUE(Until([&] { return hung.Calls() > 0; }));  // the watcher asked, no answer came
  }
  // The hung player left the bus at the end of the block above with its call unanswered; that must
  // not keep the watcher from showing the next one.
  TestPlayer next(address_, QStringLiteral("next"));
  next.Set(QStringLiteral("Playing"), Track(QStringLiteral("After"), {}, {}));
  ASSERT_TRUE(Until([&] { return Line(1) == "After"; }));
}

TEST_F(MprisWatcherTest, TheLatestPlayerToStartPlayingIsShown) {
  Watch();
  TestPlayer a(address_, QStringLiteral("a")), c(address_, QStringLiteral("c"));
  a.Set(QStringLiteral("Playing"), Track(QStringLiteral("From A"), {}, {}));
  ASSERT_TRUE(Until([&] { return Line(1) == "From A"; }));
  c.Set(QStringLiteral("Playing"), Track(QStringLiteral("From C"), {}, {}));
  ASSERT_TRUE(Until([&] { return Line(1) == "From C"; }));
  // Player "a" sends nothing at this point, so the watcher must return to it unprompted once "c"
  // is no longer playing.
  c.Set(QStringLiteral("Paused"), Track(QStringLiteral("From C"), {}, {}));
  ASSERT_TRUE(Until([&] { return Line(1) == "From A"; }));
  a.Set(QStringLiteral("Stopped"), Track(QStringLiteral("From A"), {}, {}));
  ASSERT_TRUE(Until([&] { return Line(1).empty(); }));
}

// The program itself: its own block writer, fed from the session bus.
TEST_F(MprisWatcherTest, TheListenerProgramShowsThePlayingTrack) {
  writer_->Stop();  // the program plays the player's part now
  ::setenv("PULSE_SERVER", ("unix:" + testing::PulseSocket(dir_)).c_str(), 1);
  auto pulse = testing::StartPulse(dir_, dir_ / "home");
  const std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", address_.toStdString()},
                                                  {"MORVA_CONFIG_DIR", (dir_ / "config").string()}};
  link::Store(b->UserCount, 1);
  ASSERT_TRUE(testing::WaitForPulse());
  testing::Child listener({MORVA_LISTEN_EXE}, env, (dir_ / "listen.log").string());
  ASSERT_TRUE(testing::WaitFor([&] { return link::IsSet(b->PlayerRunning); }));
  // Watch is not called in this test and writer_ is stopped, so the title can only come from the
  // program.
  TestPlayer player(address_, QStringLiteral("prog"));
  const uint32_t serial = Serial();
  player.Set(QStringLiteral("Playing"), Track(QStringLiteral("Live"), {QStringLiteral("Band")}, QStringLiteral("LP")));
  ASSERT_TRUE(Until([&] { return Line(1) == "Live"; }));
  EXPECT_EQ(Line(2), "Band");
  EXPECT_EQ(Line(3), "LP");
  EXPECT_NE(Serial(), serial);
  // An orderly exit must also clear the running flag and the track, so no old title stays in the
  // block.
  EXPECT_EQ(listener.End(), 0);
  EXPECT_FALSE(link::IsSet(b->PlayerRunning));
  EXPECT_EQ(Line(1), "");
  ::unsetenv("PULSE_SERVER");
}

TEST(MprisMetadataTest, TitlesArtistsAndAlbumsFromTheMetadata) {
  // The second case has no title, so the last part of the URL stands in, percent-decoded:
  // My%20Tune.ogg becomes "My Tune.ogg". The third gives the artist as a plain string instead of a
  // list, and an empty map yields an empty track.
  struct Case { QVariantMap metadata; TrackInfo track; } cases[] = {
      {Track(QStringLiteral("Song"), {QStringLiteral("Ann")}, QStringLiteral("LP")), {"Song", "Ann", "LP"}},
      {{{QStringLiteral("xesam:url"), QStringLiteral("file:///music/My%20Tune.ogg")}}, {"My Tune.ogg", "", ""}},
      {{{QStringLiteral("xesam:title"), QStringLiteral("Solo")}, {QStringLiteral("xesam:artist"), QStringLiteral("One")}},
       {"Solo", "One", ""}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TrackFromMetadata(c.metadata), c.track) << c.track.title;
}

TEST(MprisMetadataTest, NoBusMeansNotConnected) {
  static int argc = 1;
  static char arg0[] = "mpris_watcher_test";
  static char* argv[] = {arg0, nullptr};
  // This test does not use the fixture, so it must create the application itself when it is run
  // alone.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  // With no bus at that address connectToBus still returns an object, only an unconnected one, and
  // the watcher's constructor has to cope with it.
  MprisWatcher w(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")),
                 [](const TrackInfo&) {});
  EXPECT_FALSE(w.Connected());
  QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

}  // namespace
}  // namespace morva::listen
