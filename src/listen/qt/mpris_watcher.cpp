/*
 * Follows the media players on the session bus and hands the track to show to a sink. The
 * constructor subscribes to the bus signals and then asks which names already exist; both routes
 * lead to AddPlayer, which requests a player's full properties. Those replies and later change
 * signals meet in Apply, which updates the player's entry and has Publish choose a track again.
 * Calls to the bus are asynchronous, so the answers need a running Qt event loop.
 */
#include "listen/qt/mpris_watcher.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QUrl>

namespace morva::listen {

namespace {
const QString kMprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// Values inside variants arrive either converted or as a raw argument.
QVariantMap AsMap(const QVariant& v) {
  if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
  return v.toMap();
}
QStringList AsStrings(const QVariant& v) {
  if (v.canConvert<QDBusArgument>()) return qdbus_cast<QStringList>(v.value<QDBusArgument>());
  if (v.typeId() == QMetaType::QString) return {v.toString()};
  return v.toStringList();
}
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// A call whose answer is handed to `done` only if it came; an error (a
// player that vanished mid-call) is dropped.
template <typename Done>
void CallAsync(QDBusConnection& bus, QObject* owner, const QDBusMessage& call, Done done) {
  // The owner is both parent and connection context: if it is destroyed before the answer comes,
  // the watcher goes too and `done`, which captures the owner, is not run.
  auto* w = new QDBusPendingCallWatcher(bus.asyncCall(call), owner);
  QObject::connect(w, &QDBusPendingCallWatcher::finished, owner, [w, done] {
    const QDBusMessage reply = w->reply();
    if (reply.type() == QDBusMessage::ReplyMessage) done(reply.arguments());
    // Deleted later because this code runs inside the watcher's own signal.
    w->deleteLater();
  });
}
}  // namespace

TrackInfo TrackFromMetadata(const QVariantMap& m) {
  TrackInfo t;
  QString title = m.value(QStringLiteral("xesam:title")).toString();
  if (title.isEmpty()) {
    const QUrl url(m.value(QStringLiteral("xesam:url")).toString());
    title = url.fileName();
  }
  t.title = Utf8(title);
  t.artist = Utf8(AsStrings(m.value(QStringLiteral("xesam:artist"))).join(QStringLiteral(", ")));
  t.album = Utf8(m.value(QStringLiteral("xesam:album")).toString());
  return t;
}

MprisWatcher::MprisWatcher(QDBusConnection bus, Sink sink, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), sink_(std::move(sink)) {
  if (!bus_.isConnected()) return;
  connected_ = true;
  // Subscribed before ListNames is sent, so a player that starts in between is not missed;
  // AddPlayer ignores the second report.
  bus_.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
               SLOT(OnNameOwnerChanged(QString, QString, QString)));
  // The empty service name accepts this signal from every sender on that path; Apply drops those
  // not in `players_`.
  bus_.connect(QString(), kMprisPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
               SLOT(OnPropertiesChanged(QDBusMessage)));
  const auto list = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("ListNames"));
  CallAsync(bus_, this, list, [this](const QList<QVariant>& args) {
    if (args.isEmpty()) return;
    for (const QString& name : args.first().toStringList()) {
      if (!name.startsWith(kMprisPrefix)) continue;
      // ListNames gives the well-known names, but signals carry the sender's unique name, so the
      // owner is looked up to get the key `players_` uses.
      auto owner = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner"));
      owner << name;
      CallAsync(bus_, this, owner, [this](const QList<QVariant>& a) {
        if (!a.isEmpty()) AddPlayer(a.first().toString());
      });
    }
  });
}

void MprisWatcher::OnNameOwnerChanged(const QString& name, const QString& old_owner, const QString& new_owner) {
  if (!name.startsWith(kMprisPrefix)) return;
  // The old owner is empty when a name appears and the new one when it vanishes; a handover has
  // both, so the old player leaves before the new one is added.
  if (!old_owner.isEmpty() && players_.remove(old_owner)) Publish();
  if (!new_owner.isEmpty()) AddPlayer(new_owner);
}

void MprisWatcher::AddPlayer(const QString& unique_name) {
  if (players_.contains(unique_name)) return;
  // Entered before the answer arrives, so that changes signalled meanwhile already find an entry
  // in Apply.
  players_.insert(unique_name, Player{});
  auto get = QDBusMessage::createMethodCall(unique_name, kMprisPath, kPropertiesInterface, QStringLiteral("GetAll"));
  get << kPlayerInterface;
  CallAsync(bus_, this, get, [this, unique_name](const QList<QVariant>& a) {
    if (!a.isEmpty()) Apply(unique_name, AsMap(a.first()));
  });
}

void MprisWatcher::OnPropertiesChanged(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  // The arguments are the interface name, the changed properties and the invalidated names; the
  // last are not used.
  if (args.size() < 2 || args[0].toString() != kPlayerInterface) return;
  Apply(message.service(), AsMap(args[1]));
}

void MprisWatcher::Apply(const QString& unique_name, const QVariantMap& properties) {
  auto it = players_.find(unique_name);
  if (it == players_.end()) return;  // gone, or not a player we know of
  // A change signal may carry only some properties, so an absent key leaves the stored value
  // alone.
  const auto status = properties.find(QStringLiteral("PlaybackStatus"));
  if (status != properties.end()) {
    const bool playing = status->toString() == QStringLiteral("Playing");
    // Only the change to playing takes a new number. If A starts (1) and then B (2), B is shown; a
    // repeated "Playing" from A keeps it at 1, while a pause and restart of A gives it 3 and puts
    // it in front.
    if (playing && !it->playing) it->playingSince = ++sequence_;
    it->playing = playing;
  }
  const auto metadata = properties.find(QStringLiteral("Metadata"));
  if (metadata != properties.end()) it->track = TrackFromMetadata(AsMap(*metadata));
  Publish();
}

void MprisWatcher::Publish() {
  if (!sink_) return;
  const Player* chosen = nullptr;
  // Numbers given out are distinct, so the hash's arbitrary order cannot affect the choice.
  for (const Player& p : players_)
    if (p.playing && (!chosen || p.playingSince > chosen->playingSince)) chosen = &p;
  sink_(chosen ? chosen->track : TrackInfo{});
}

}  // namespace morva::listen
