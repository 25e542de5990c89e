/*
 * Checks the sound analysis with generated sine windows whose right answers are known in advance.
 * The same helper feeds the band and level tests, so expected values follow directly from the
 * amplitude and the channels chosen. Other tests cover the band limits, damaged or short input,
 * and the gain and scales derived from the adjust level.
 */
#include "listen/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morva::listen {
namespace {

// One analysis window of a sine on the chosen channels.
std::vector<float> Sine(float hz, float amplitude, bool left, bool right) {
  // Samples are interleaved, left at even indices and right at odd ones. A channel that is not
  // chosen stays at exact zero.
  std::vector<float> v(kWindowFrames * kChannels, 0.0f);
  for (std::size_t i = 0; i < kWindowFrames; ++i) {
    const float s = amplitude * float(std::sin(2 * M_PI * hz * double(i) / kSampleRate));
    if (left) v[i * 2] = s;
    if (right) v[i * 2 + 1] = s;
  }
  return v;
}

TEST(AnalysisTest, BandsFollowTheSaversNamedFrequencies) {
  // The range includes its lower end and excludes its upper: 20 Hz is in band 0, while 20000 Hz
  // gives -1.
  struct Case { float hz; int band; } cases[] = {
      {20, 0}, {150, 0}, {400, 1}, {1000, 4}, {1200, 4}, {1250, 5}, {18000, 15}, {19999, 15},
      {19.9f, -1}, {20000, -1}, {23000, -1}};
  for (const auto& c : cases) EXPECT_EQ(BandOf(c.hz), c.band) << c.hz << " Hz";
  const auto edges = BandEdges();
  for (int b = 0; b < kBandCount; ++b) {
    EXPECT_LT(edges[b], kBandCentres[b]);
    EXPECT_GT(edges[b + 1], kBandCentres[b]);
  }
}

TEST(AnalysisTest, ASineLightsItsBandAndNotBandsTwoAway) {
  Analyser analyser;
  for (float hz : {150.0f, 600.0f, 1000.0f, 2500.0f, 8000.0f, 12500.0f}) {
    const int band = BandOf(hz);
    const SoundLevels l = analyser.Analyse(Sine(hz, 0.5f, true, true));
    for (int c = 0; c < kChannels; ++c) {
      const auto& bands = l.bands[std::size_t(c)];
      // A band reads as the sine's amplitude, so 0.45 to 0.55 passes here. The direct neighbours
      // are left unchecked below.
      EXPECT_NEAR(bands[std::size_t(band)], 0.5f, 0.05f) << hz << " Hz";
      for (int b = 0; b < kBandCount; ++b)
        if (std::abs(b - band) >= 2) {
          EXPECT_LT(bands[std::size_t(b)], 0.01f) << hz << " Hz, band " << b;
        }
    }
  }
}

TEST(AnalysisTest, LevelsReadPerChannelAndSilenceReadsZero) {
  struct Case { bool left, right; float expectLeft, expectRight; } cases[] = {
      {true, false, 0.8f, 0}, {false, true, 0, 0.8f}, {true, true, 0.8f, 0.8f}, {false, false, 0, 0}};
  // One analyser serves all the cases, so the silent one, run straight after a loud one, also
  // shows that nothing carries over.
  Analyser analyser;
  for (const auto& c : cases) {
    const SoundLevels l = analyser.Analyse(Sine(1000, 0.8f, c.left, c.right));
    EXPECT_NEAR(l.left, c.expectLeft, 0.01f);
    EXPECT_NEAR(l.right, c.expectRight, 0.01f);
    for (int b = 0; b < kBandCount; ++b) {
      if (!c.left) {
        EXPECT_EQ(l.bands[0][std::size_t(b)], 0.0f);
      }
      if (!c.right) {
        EXPECT_EQ(l.bands[1][std::size_t(b)], 0.0f);
      }
    }
  }
}

TEST(AnalysisTest, ShortNonFiniteOrEmptyInputReadsSafely) {
  Analyser analyser;
  std::vector<float> bad(kWindowFrames * kChannels, NAN);
  bad[0] = INFINITY;
  const SoundLevels nan = analyser.Analyse(bad);
  // NaN compares unequal to everything, so this also proves the result is a number.
  EXPECT_EQ(nan.left, 0.0f);
  EXPECT_EQ(nan.bands[1][4], 0.0f);
  const SoundLevels none = analyser.Analyse({});
  EXPECT_EQ(none.right, 0.0f);
  std::vector<float> shortWindow = Sine(1000, 1, true, true);
  // Ten floats are five stereo frames. The first is sin(0), so the level has to come from the
  // later ones.
  shortWindow.resize(10);
  EXPECT_GT(analyser.Analyse(shortWindow).left, 0.0f);
}

TEST(AnalysisTest, AdjustLevelStepsTheSensitivityTwoDecibelsAStep) {
  EXPECT_FLOAT_EQ(SensitivityGain(10), 1.0f);
  // Ten steps above 10 make 20 dB, a factor of 10; a single step is 10^0.1, about 1.26.
  EXPECT_NEAR(SensitivityGain(20), 10.0f, 1e-4);
  EXPECT_NEAR(SensitivityGain(11) / SensitivityGain(10), std::pow(10.0f, 0.1f), 1e-5);
  for (uint32_t outside : {0u, 21u, 0xFFFFFFFFu}) EXPECT_FLOAT_EQ(SensitivityGain(outside), 1.0f);
  for (uint32_t a = 1; a <= 20; ++a) {
    const Scales s = ScalesFor(a);
    EXPECT_FLOAT_EQ(s.LevelScale, 1.0f / SensitivityGain(a));
    EXPECT_FLOAT_EQ(s.BandScale, s.LevelScale);
    EXPECT_EQ(s.GainDivisor, 1u);
  }
}

}  // namespace
}  // namespace morva::listen
