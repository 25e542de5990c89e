// Track titles from the desktop's media players: every MPRIS player on the
// session bus is followed (appearing, vanishing, metadata and playback
// changes), and the track of the one that most recently started playing is
// handed on; none playing hands on an empty track.
#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>

#include "listen/track_text.h"

namespace morva::listen {

// Exposed for tests: the track an MPRIS metadata map names (title from
// "xesam:title", else the file name of "xesam:url"; artists joined by ", ").
TrackInfo TrackFromMetadata(const QVariantMap& metadata);

class MprisWatcher : public QObject {
  Q_OBJECT
 public:
  using Sink = std::function<void(const TrackInfo&)>;
  MprisWatcher(QDBusConnection bus, Sink sink, QObject* parent = nullptr);
  bool Connected() const { return connected_; }
  // No more tracks handed on (before the sink's target goes away).
  void Stop() { sink_ = nullptr; }

 private slots:
  void OnNameOwnerChanged(const QString& name, const QString& old_owner, const QString& new_owner);
  void OnPropertiesChanged(const QDBusMessage& message);

 private:
  struct Player {
    bool playing = false;
    uint64_t playingSince = 0;
    TrackInfo track;
  };
  void AddPlayer(const QString& unique_name);
  void Apply(const QString& unique_name, const QVariantMap& properties);
  void Publish();

  QDBusConnection bus_;
  Sink sink_;
  bool connected_ = false;
  uint64_t sequence_ = 0;
  QHash<QString, Player> players_;  // by unique bus name
};

}  // namespace morva::listen
