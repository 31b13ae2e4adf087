// lumo-demo-input: synthesises the demo's input, plucked strings (Karplus-Strong) on the left and a voice-like
// tone (a pulse train through formant filters) on the right, as a stereo 32-bit float WAV file.
#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kHelp = R"(Usage: lumo-demo-input [--seconds S] [--rate HZ] OUTPUT.wav

Writes a stereo test signal of plucked strings and a sung-vowel-like tone as 32-bit float WAV. The signal is the
same on every run.

Options:
  --seconds S   length in seconds, 0.1 to 3600 (default 4)
  --rate HZ     sample rate, 8000 to 192000 (default 44100)
  -h, --help    print this text

Exit status: 0 success; 1 the file could not be written; 2 usage error.
)";

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Each side is scaled to this peak before the two are mixed. The mixing weights add up to 1, so
// the result does not go above it, rounding aside.
constexpr double kPeak = 0.7;

// A small fixed-seed generator, so the file is the same everywhere.
class Noise {
 public:
  // The top 24 bits run from 0 to 2^24 - 1; divided by 2^23, less 1, they give -1 up to just below
  // 1. The high bits are used because the low bits of such a generator repeat after short periods.
  // Unsigned overflow wraps by definition.
  float next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<float>(static_cast<double>(state >> 40) / static_cast<double>(1ULL << 23) - 1.0);
  }

 private:
  std::uint64_t state = 0x5EED5EEDULL;
};

// Each note fills a loop one period long with noise and plays it round and round, smoothing it a
// little on every pass. Notes are added to the output because they overlap: with 2 s of ringing
// and 0.3 s spacing, up to seven sound at once.
void addPlucks(std::vector<float>& out, double rate) {
  // A minor pentatonic figure, one note every 0.3 s, each string ringing for up to 2 s.
  constexpr double kNotes[] = {220.0, 261.63, 329.63, 392.0, 440.0, 392.0, 329.63, 293.66};
  constexpr double kSpacing = 0.3;
  constexpr double kRing = 2.0;
  // Shared by all notes, so each pluck starts from different noise.
  Noise noise;
  const auto total = static_cast<std::int64_t>(out.size());
  // Stops at the first note that would start past the end: for 4 s, note 13 starts at 3.9 s and
  // note 14, at 4.2 s, is not played.
  for (int note = 0; note * kSpacing * rate < static_cast<double>(total); ++note) {
    const auto start = static_cast<std::int64_t>(note * kSpacing * rate);
    const double frequency = kNotes[note % std::size(kNotes)];
    // The loop length sets the pitch: 220 Hz at 44100 Hz gives 200.45, rounded to 200 samples.
    std::vector<float> string(static_cast<std::size_t>(std::max(2.0, std::round(rate / frequency))));
    for (float& sample : string) sample = noise.next();
    const std::int64_t end = std::min(total, start + static_cast<std::int64_t>(kRing * rate));
    std::size_t at = 0;
    for (std::int64_t i = start; i < end; ++i) {
      const std::size_t following = at + 1 == string.size() ? 0 : at + 1;
      out[static_cast<std::size_t>(i)] += string[at];
      // Averaging with the neighbour wears down high partials fastest, and the factor 0.996 makes
      // the low ones fade too.
      string[at] = 0.996f * 0.5f * (string[at] + string[following]);
      at = following;
    }
  }
}

// Band-pass biquad with 0 dB peak gain, transposed direct form II.
class Bandpass {
 public:
  // Sets the coefficients only and keeps s1 and s2, so a filter can be retuned while it runs
  // without a break in its output.
  void tune(double frequency, double bandwidth, double rate) {
    const double w = kTwoPi * frequency / rate;
    const double alpha = std::sin(w) * bandwidth / (2.0 * frequency);  // sin(w) / 2Q with Q = frequency / bandwidth
    const double a0 = 1.0 + alpha;
    b0 = alpha / a0;
    a1 = -2.0 * std::cos(w) / a0;
    a2 = (1.0 - alpha) / a0;
  }
  double run(double x) {
    const double y = b0 * x + s1;
    // s1 must take the old s2 before the next line replaces it. A band-pass has b1 = 0 and b2 =
    // -b0, hence no fields for them.
    s1 = -a1 * y + s2;
    s2 = -b0 * x - a2 * y;
    return y;
  }

 private:
  double b0 = 0.0, a1 = 0.0, a2 = 0.0, s1 = 0.0, s2 = 0.0;
};

// Sends one pulse train through three parallel filters whose centre frequencies glide from vowel
// to vowel, and adds their outputs by kGains.
void addVoice(std::vector<float>& out, double rate) {
  struct Vowel {
    double f1, f2, f3;
  };
  // The highest formant, 3010 Hz, stays below 4000 Hz, half the lowest sample rate main accepts.
  constexpr Vowel kVowels[] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}};
  constexpr double kGains[] = {1.0, 0.5, 0.25};
  constexpr double kBandwidths[] = {80.0, 90.0, 120.0};
  constexpr double kPhrase = 1.5;  // seconds per vowel: 1.2 s sung, 0.3 s rest
  // Retuning only every 64 samples, about 1.5 ms at 44100 Hz, saves a sine and a cosine per filter
  // on the samples between.
  constexpr int kRetune = 64;
  Bandpass formants[3];
  double phase = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // At t = 3.2 s this is phrase 2, with 0.2 s of it gone.
    const int phrase = static_cast<int>(t / kPhrase);
    const double inPhrase = t - phrase * kPhrase;
    if (i % kRetune == 0) {
      // Glide from this phrase's vowel to the next one.
      const Vowel& from = kVowels[phrase % std::size(kVowels)];
      const Vowel& to = kVowels[(phrase + 1) % std::size(kVowels)];
      // Reaches 1 at 1.2 s and stays there through the rest, so the next phrase starts on the
      // vowel where this one ended. Halfway, at 0.6 s, the first glide has f1 = 730 + 0.5 * (270 -
      // 730) = 500.
      const double mix = std::clamp(inPhrase / 1.2, 0.0, 1.0);
      const double f[3] = {from.f1 + mix * (to.f1 - from.f1), from.f2 + mix * (to.f2 - from.f2),
                           from.f3 + mix * (to.f3 - from.f3)};
      for (int k = 0; k < 3; ++k) formants[k].tune(f[k], kBandwidths[k], rate);
    }
    // 130 Hz with a vibrato of 2% five times a second; odd phrases lie a whole tone higher, around
    // 146 Hz.
    const double pitch = 130.0 * (1.0 + 0.02 * std::sin(kTwoPi * 5.0 * t)) * (phrase % 2 == 0 ? 1.0 : 1.125);
    // The phase is summed up step by step rather than computed from t, so a change of pitch bends
    // the wave without a jump. It stays within 0 to 1.
    phase += pitch / rate;
    phase -= std::floor(phase);
    // A raised-cosine glottal pulse over the first 10% of each period.
    const double pulse = phase < 0.1 ? 0.5 - 0.5 * std::cos(kTwoPi * phase / 0.1) : 0.0;
    // Rises and falls over 50 ms: 0.5 at 25 ms into the phrase, and 0 from 1.2 s on, where the
    // second term is negative. The filters keep running in the rest, so their tails ring out.
    const double envelope = std::clamp(std::min(inPhrase, 1.2 - inPhrase) / 0.05, 0.0, 1.0);
    double sample = 0.0;
    for (int k = 0; k < 3; ++k) sample += kGains[k] * formants[k].run(pulse * envelope);
    out[i] = static_cast<float>(sample);
  }
}

void normalise(std::vector<float>& signal) {
  float peak = 0.0f;
  for (float sample : signal) peak = std::max(peak, std::abs(sample));
  // A silent signal is left alone, since dividing by a zero peak would give NaN.
  if (peak > 0.0f) {
    for (float& sample : signal) sample = static_cast<float>(sample * kPeak / peak);
  }
}

bool parseNumber(std::string_view text, double low, double high, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "4s" is refused. NaN fails both comparisons and infinity
  // exceeds `high`.
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

int usage(const std::string& message) {
  std::fprintf(stderr, "lumo-demo-input: %s (see --help)\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 4.0;
  double rate = 44100.0;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--seconds" || arg == "--rate") {
      if (i + 1 >= argc) return usage(arg + " needs a value");
      const bool isSeconds = arg == "--seconds";
      const std::string value = argv[++i];
      // The last argument picks the variable itself, so parseNumber writes directly into `seconds`
      // or `rate`.
      if (!parseNumber(value, isSeconds ? 0.1 : 8000.0, isSeconds ? 3600.0 : 192000.0, isSeconds ? seconds : rate)) {
        return usage("bad " + arg + " '" + value + "'");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option " + arg);
    } else if (output.empty()) {
      output = arg;
    } else {
      return usage("give one OUTPUT file");
    }
  }
  if (output.empty()) return usage("give an OUTPUT file");
  if (!output.ends_with(".wav")) return usage("OUTPUT must be a .wav file");

  // Rounded before the frame count is taken, so that the count and the header's whole-number rate
  // agree.
  rate = std::round(rate);
  const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
  std::vector<float> left(frames), right(frames);
  addPlucks(left, rate);
  addVoice(right, rate);
  // Each side is scaled on its own, so neither source drowns the other in the mix.
  normalise(left);
  normalise(right);
  // A little of each side in the other, as a mixed recording would have.
  std::vector<float> interleaved(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // A left sample of 0.7 against a silent right one gives 0.595 on the left and 0.105 on the
    // right.
    interleaved[2 * i] = 0.85f * left[i] + 0.15f * right[i];
    interleaved[2 * i + 1] = 0.15f * left[i] + 0.85f * right[i];
  }

  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(output.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "lumo-demo-input: cannot write %s: %s\n", output.c_str(), sf_strerror(nullptr));
    return 1;
  }
  const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
  // sf_close stands first in the condition, so the file is closed even after a short write; the
  // incomplete file is then removed.
  if (sf_close(file) != 0 || written != static_cast<sf_count_t>(frames)) {
    std::fprintf(stderr, "lumo-demo-input: cannot write %s\n", output.c_str());
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
