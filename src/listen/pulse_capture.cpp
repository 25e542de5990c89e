#include "listen/pulse_capture.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "listen/analysis.h"

namespace morva::listen {

// The client library's own main loop, run on the reading thread: one
// wake-up per packet, no hand-over between threads (the simple API's
// threaded loop cost about twice the CPU).
struct PulseCapture::Stream {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::vector<float> pending;  // received, not yet read
  std::size_t start = 0;       // first unread sample of pending

  ~Stream() {
    if (stream) {
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_mainloop_free(loop);
  }
  std::string Error() const { return pa_strerror(context ? pa_context_errno(context) : PA_ERR_INTERNAL); }
  bool Healthy() const {
    return pa_context_get_state(context) == PA_CONTEXT_READY &&
           (!stream || pa_stream_get_state(stream) == PA_STREAM_READY);
  }
  // Runs the loop until `ready` or a failure.
  template <typename Ready, typename Failed>
  bool Await(Ready ready, Failed failed) {
    while (!ready()) {
      if (failed() || pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
    }
    return true;
  }
  // Moves whatever the server has sent into `pending`.
  void Drain() {
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data) {
        const auto* f = static_cast<const float*>(data);
        pending.insert(pending.end(), f, f + bytes / sizeof(float));
      } else {
        pending.insert(pending.end(), bytes / sizeof(float), 0.0f);  // a hole: silence
      }
      pa_stream_drop(stream);
    }
  }
};

std::unique_ptr<PulseCapture> PulseCapture::Connect(std::string* why) {
  auto s = std::make_unique<Stream>();
  auto fail = [&](const std::string& text) {
    if (why) *why = "cannot reach the sound server: " + text;
    return nullptr;
  };
  s->loop = pa_mainloop_new();
  if (!s->loop) return fail("out of memory");
  s->context = pa_context_new(pa_mainloop_get_api(s->loop), "morva-listen");
  if (!s->context) return fail("out of memory");
  if (pa_context_connect(s->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return fail(s->Error());
  const auto context_state = [&] { return pa_context_get_state(s->context); };
  if (!s->Await([&] { return context_state() == PA_CONTEXT_READY; },
                [&] { return !PA_CONTEXT_IS_GOOD(context_state()); }))
    return fail(s->Error());

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = kSampleRate;
  spec.channels = kChannels;
  s->stream = pa_stream_new(s->context, "Morva sound sync", &spec, nullptr);
  if (!s->stream) return fail(s->Error());
  pa_buffer_attr attr{};
  attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
  // Small fragments: the server hands sound over every 10 ms.
  attr.fragsize = uint32_t(kHopFrames * kChannels * sizeof(float));
  if (pa_stream_connect_record(s->stream, "@DEFAULT_MONITOR@", &attr, PA_STREAM_ADJUST_LATENCY) < 0)
    return fail(s->Error());
  const auto stream_state = [&] { return pa_stream_get_state(s->stream); };
  if (!s->Await([&] { return stream_state() == PA_STREAM_READY; },
                [&] { return !PA_STREAM_IS_GOOD(stream_state()) || !PA_CONTEXT_IS_GOOD(context_state()); }))
    return fail(s->Error());
  return std::unique_ptr<PulseCapture>(new PulseCapture(s.release()));
}

PulseCapture::~PulseCapture() { delete stream_; }

bool PulseCapture::Read(std::span<float> frames, std::string* why) {
  Stream& s = *stream_;
  // A server that stops sending (stopped, or hung) must not hold the caller,
  // who also watches for the end: after kStallMs the read gives silence.
  constexpr int kStallMs = 200;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStallMs);
  for (;;) {
    if (!s.Healthy()) {
      if (why) *why = "lost the sound server: " + s.Error();
      return false;
    }
    s.Drain();
    if (s.pending.size() - s.start >= frames.size()) break;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      s.pending.resize(s.start + frames.size(), 0.0f);
      break;
    }
    if (pa_mainloop_prepare(s.loop, int(left.count())) < 0 || pa_mainloop_poll(s.loop) < 0 ||
        pa_mainloop_dispatch(s.loop) < 0) {
      if (why) *why = "lost the sound server: " + s.Error();
      return false;
    }
  }
  std::copy_n(s.pending.begin() + long(s.start), frames.size(), frames.begin());
  s.start += frames.size();
  if (s.start * 2 >= s.pending.size()) {  // keep the buffer small
    s.pending.erase(s.pending.begin(), s.pending.begin() + long(s.start));
    s.start = 0;
  }
  return true;
}

}  // namespace morva::listen
