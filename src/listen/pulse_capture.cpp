#include "listen/pulse_capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include "listen/analysis.h"

namespace morva::listen {

struct PulseCapture::Stream {
  pa_simple* simple = nullptr;
};

std::unique_ptr<PulseCapture> PulseCapture::Connect(std::string* why) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = kSampleRate;
  spec.channels = kChannels;
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
  // Small fragments: the server hands sound over every 10 ms.
  attr.fragsize = uint32_t(kHopFrames * kChannels * sizeof(float));
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "morva-listen", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                               "Morva sound sync", &spec, nullptr, &attr, &error);
  if (!s) {
    if (why) *why = std::string("cannot reach the sound server: ") + pa_strerror(error);
    return nullptr;
  }
  return std::unique_ptr<PulseCapture>(new PulseCapture(new Stream{s}));
}

PulseCapture::~PulseCapture() {
  pa_simple_free(stream_->simple);
  delete stream_;
}

bool PulseCapture::Read(std::span<float> frames, std::string* why) {
  int error = 0;
  if (pa_simple_read(stream_->simple, frames.data(), frames.size_bytes(), &error) < 0) {
    if (why) *why = std::string("lost the sound server: ") + pa_strerror(error);
    return false;
  }
  return true;
}

}  // namespace morva::listen
