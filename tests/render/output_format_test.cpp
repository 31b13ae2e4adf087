// What lumo-render writes: the sample formats of --bits, 16-bit dither that is not truncation, clipping counted and
// told, --gain, and outputs that line up with their inputs under --compensate-latency.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "tests/render/render_test_support.h"
#include "tests/support/plugin_under_test.h"

namespace lumo::render::test {
namespace {

const std::string kProbe = LUMO_PROBE_EFFECT;  // output = input x 2 x parameter; program 0 passes it through
const std::string kLumo = lumo::test::PluginUnderTest::path();

using OutputFormatTest = RenderTest;

Audio mono(std::vector<float> samples, int sampleRate = 44100) {
  return Audio{1, sampleRate, 0, std::move(samples)};
}

TEST_F(OutputFormatTest, BitsChooseTheSampleFormat) {
  struct Case {
    const char* output;
    std::vector<std::string> options;
    int format;
    double tolerance;  // in full scale
  };
  const double step16 = 1.0 / 32768;
  const double step24 = 1.0 / (1 << 23);
  const Case cases[] = {
      {"out.wav", {}, SF_FORMAT_FLOAT, 0.0},
      {"out.wav", {"--bits", "32"}, SF_FORMAT_FLOAT, 0.0},
      {"out.wav", {"--bits", "24"}, SF_FORMAT_PCM_24, step24 / 2},
      {"out.wav", {"--bits", "16"}, SF_FORMAT_PCM_16, 1.5 * step16},  // rounding and dither of up to a step
      {"out.wav", {"--bits", "16", "--no-dither"}, SF_FORMAT_PCM_16, step16 / 2},
      {"out.aiff", {}, SF_FORMAT_FLOAT, 0.0},
      {"out.aif", {"--bits", "24"}, SF_FORMAT_PCM_24, step24 / 2},
      {"out.aiff", {"--bits", "16"}, SF_FORMAT_PCM_16, 1.5 * step16},
      {"out.flac", {}, SF_FORMAT_PCM_24, step24 / 2},
      {"out.flac", {"--bits", "16"}, SF_FORMAT_PCM_16, 1.5 * step16},
  };
  const Audio in = testSignal(2, 3000);
  writeAudio(path("in.wav"), in);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + (c.options.empty() ? "" : " " + c.options[1]));
    std::vector<std::string> args = {"-p", kProbe, "--tail", "0", path("in.wav"), path(c.output)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = render(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Audio out = readAudio(path(c.output));
    EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, c.format);
    ASSERT_EQ(out.samples.size(), in.samples.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < in.samples.size(); ++i) {
      largest = std::max(largest, std::abs(static_cast<double>(out.samples[i]) - in.samples[i]));
    }
    EXPECT_LE(largest, c.tolerance);
  }
}

// The share of the error's power at the harmonics of a sine of `period` frames (the error of plain rounding lies
// there whole, as it repeats with the sine), and the error's mean, variance and correlation with the sine, in steps.
struct ErrorMeasure {
  double harmonicShare = 0.0;
  double mean = 0.0;
  double variance = 0.0;
  double correlation = 0.0;
};

ErrorMeasure measureError(const Audio& out, const std::vector<float>& in, double step, int period) {
  const std::size_t n = in.size();
  std::vector<double> error(n);
  ErrorMeasure measure;
  double signalPower = 0.0;
  double crossed = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    error[i] = (static_cast<double>(out.at(i, 0)) - in[i]) / step;
    measure.mean += error[i] / static_cast<double>(n);
  }
  double power = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    power += error[i] * error[i];
    signalPower += static_cast<double>(in[i]) * in[i] / (step * step);
    crossed += error[i] * in[i] / step;
  }
  measure.variance = power / static_cast<double>(n) - measure.mean * measure.mean;
  measure.correlation = crossed / std::sqrt(power * signalPower);
  std::vector<double> cosines(period);
  std::vector<double> sines(period);
  for (int k = 0; k < period; ++k) {
    cosines[k] = std::cos(2.0 * std::numbers::pi * k / period);
    sines[k] = std::sin(2.0 * std::numbers::pi * k / period);
  }
  double harmonics = 0.0;
  for (int h = 1; h < period / 2; ++h) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = (static_cast<std::size_t>(h) * (i % period)) % period;
      re += error[i] * cosines[k];
      im -= error[i] * sines[k];
    }
    harmonics += 2.0 * (re * re + im * im) / static_cast<double>(n);  // both signs of the frequency
  }
  measure.harmonicShare = harmonics / power;
  return measure;
}

TEST_F(OutputFormatTest, SixteenBitDitherIsNotTruncationsPattern) {
  // A sine of 3.3 steps, 441 Hz, a whole number of periods.
  constexpr int kPeriod = 100;
  constexpr double kStep = 1.0 / 32768;
  std::vector<float> sine(44100);
  for (std::size_t i = 0; i < sine.size(); ++i) {
    sine[i] = static_cast<float>(3.3 * kStep * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / kPeriod));
  }
  writeAudio(path("in.wav"), mono(sine));
  for (const bool dither : {true, false}) {
    SCOPED_TRACE(dither ? "dithered" : "rounded");
    std::vector<std::string> args = {"-p", kProbe, "--tail", "0", "--bits", "16", path("in.wav"), path("out.wav")};
    if (!dither) args.push_back("--no-dither");
    ASSERT_EQ(render(args).exitCode, 0);
    const ErrorMeasure measure = measureError(readAudio(path("out.wav")), sine, kStep, kPeriod);
    if (dither) {
      // Triangular dither of two steps' width: a flat spectrum, no mean, 1/6 + 1/12 of a step squared in all.
      EXPECT_LT(measure.harmonicShare, 0.02);
      EXPECT_LT(std::abs(measure.mean), 0.02);
      EXPECT_NEAR(measure.variance, 0.25, 0.03);
      EXPECT_LT(std::abs(measure.correlation), 0.02);
    } else {
      EXPECT_GT(measure.harmonicShare, 0.95);
      EXPECT_LT(measure.variance, 1.0 / 12 + 0.01);
    }
  }
  // The same noise every time.
  ASSERT_EQ(render({"-p", kProbe, "--tail", "0", "--bits", "16", path("in.wav"), path("again.wav")}).exitCode, 0);
  ASSERT_EQ(render({"-p", kProbe, "--tail", "0", "--bits", "16", path("in.wav"), path("out.wav")}).exitCode, 0);
  EXPECT_EQ(readBytes(path("again.wav")), readBytes(path("out.wav")));
}

TEST_F(OutputFormatTest, ClippedSamplesAreCountedAndThePeakTold) {
  // Doubled by the probe: 37 samples of the left channel go to 1.2 and five to -1.38; everything else stays at 0.6.
  Audio in = testSignal(2, 2000);
  for (float& sample : in.samples) sample = 0.3f;
  for (int i = 0; i < 37; ++i) in.samples[2 * (100 + 7 * i)] = 0.6f;
  for (int i = 0; i < 5; ++i) in.samples[2 * (1500 + i)] = -0.69f;
  writeAudio(path("in.wav"), in);
  struct Case {
    const char* output;
    std::vector<std::string> options;
    bool clips;
    float lowest;  // the sample read back at the most negative input
  };
  const Case cases[] = {
      {"out.flac", {}, true, -1.0f},
      {"out.wav", {"--bits", "16"}, true, -1.0f},
      {"out.aiff", {"--bits", "24"}, true, -1.0f},
      {"out.wav", {}, false, -1.38f},                     // float keeps it
      {"out.flac", {"--gain", "-3"}, false, -0.976965f},  // 10^(-3/20) of it
      {"out.wav", {"--gain", "6.0206"}, false, -2.76f},   // twice as much
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + (c.options.empty() ? "" : " " + c.options[0] + " " + c.options[1]));
    std::vector<std::string> args = {"-p",      kProbe, "--tail",       "0",           "--param", "0=1",
                                     "--param", "1=1",  path("in.wav"), path(c.output)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = render(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio out = readAudio(path(c.output));
    EXPECT_NEAR(out.at(1500, 0), c.lowest, 2e-5);
    if (c.clips) {
      EXPECT_EQ(run.err,
                "lumo-render: warning: clipped 42 samples; peak +2.8 dBFS (lower it with --gain, or write "
                "float .wav or .aif)\n");
      EXPECT_NEAR(out.at(100, 0), 1.0f, 1.0 / 32768);
      EXPECT_NEAR(out.at(101, 0), 0.6f, 1.5 / 32768);
    } else {
      EXPECT_EQ(run.err, "");
      char peak[32];
      std::snprintf(peak, sizeof peak, ", peak %.4f ", -c.lowest);
      EXPECT_NE(run.out.find(peak), std::string::npos) << run.out;
    }
  }
}

TEST_F(OutputFormatTest, CompensatedLatencyLinesTheOutputUpWithTheInput) {
  struct Case {
    const char* latency;
    const char* block;
  };
  // Shorter than a block, and longer than the chunks the files are written in.
  const Case cases[] = {{"300", "128"}, {"20000", "512"}};
  const Audio in = testSignal(2, 30000);
  writeAudio(path("in.wav"), in);
  constexpr std::size_t kTail = 441;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("latency ") + c.latency);
    environment = {std::string("LUMO_PROBE_LATENCY=") + c.latency};
    const std::size_t latency = std::stoul(c.latency);
    for (const bool compensate : {false, true}) {
      std::vector<std::string> args = {"-p",     kProbe, "--block",      c.block,
                                       "--tail", "0.01", path("in.wav"), path("out.wav")};
      if (compensate) args.push_back("--compensate-latency");
      const ToolRun run = render(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_NE(run.out.find("latency " + std::string(c.latency) + " samples" + (compensate ? " (compensated)" : "")),
                std::string::npos)
          << run.out;
      const Audio out = readAudio(path("out.wav"));
      ASSERT_EQ(out.frames(), in.frames() + kTail);
      const std::size_t shift = compensate ? 0 : latency;
      for (std::size_t i = 0; i < out.frames(); ++i) {
        const float expected = i >= shift && i - shift < in.frames() ? in.at(i - shift, 1) : 0.0f;
        ASSERT_EQ(out.at(i, 1), expected) << "frame " << i << (compensate ? ", compensated" : "");
      }
    }
  }
}

TEST_F(OutputFormatTest, CompensatedLatencyOfTheRealPluginIsItsShift) {
  // Program 0 reports 8820 samples: compensated, the render is the plain one without its first 8820 frames.
  constexpr std::size_t kLatency = 8820;
  writeAudio(path("in.wav"), testSignal(2, 20000));
  const ToolRun plain = render({"-p", kLumo, "--program", "0", "--tail", "0.3", path("in.wav"), path("plain.wav")});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_NE(plain.out.find("latency 8820 samples"), std::string::npos) << plain.out;
  const ToolRun compensated = render({"-p", kLumo, "--program", "0", "--tail", "0.1", "--compensate-latency",
                                      path("in.wav"), path("compensated.wav")});
  ASSERT_EQ(compensated.exitCode, 0) << compensated.err;
  const Audio early = readAudio(path("plain.wav"));
  const Audio aligned = readAudio(path("compensated.wav"));
  ASSERT_EQ(aligned.frames(), 20000u + 4410u);
  ASSERT_GE(early.frames(), aligned.frames() + kLatency);
  double energy = 0.0;
  for (std::size_t i = 0; i < aligned.samples.size(); ++i) {
    ASSERT_EQ(aligned.samples[i], early.samples[i + 2 * kLatency]) << "sample " << i;
    energy += static_cast<double>(aligned.samples[i]) * aligned.samples[i];
  }
  EXPECT_GT(energy, 1.0);  // the comparison is not one of silences
}

}  // namespace
}  // namespace lumo::render::test
