#pragma once
// The soak's random numbers: a small generator of its own (xoshiro256** seeded by splitmix64),
// so that a model drawn from a seed and an index is the same on every machine and library
// version, and sub-streams that keep one aspect's draws from shifting another's.

#include <cmath>
#include <cstdint>
#include <vector>

namespace brilled::soak {

// One splitmix64 step: a well-mixed 64-bit value of `x`.
inline std::uint64_t mixed(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

class Random {
 public:
  // The stream of (seed, stream): different pairs give unrelated streams.
  Random(std::uint64_t seed, std::uint64_t stream) {
    std::uint64_t x = mixed(seed) ^ mixed(stream + 0x632be59bd9b4e019ULL);
    for (std::uint64_t& s : state_) s = x = mixed(x);
  }

  std::uint64_t bits() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // Uniform in [0, 1), 53 bits.
  double uniform() { return static_cast<double>(bits() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // Uniform in [lo, hi] on a logarithmic scale (lo > 0).
  double log_uniform(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }
  // Uniform integer from lo to hi inclusive.
  int integer(int lo, int hi) {
    const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
    return lo + static_cast<int>(bits() % span);
  }
  bool chance(double p) { return uniform() < p; }
  template <class T>
  T pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(integer(0, static_cast<int>(items.size()) - 1))];
  }
  // The index drawn by weight (weights >= 0, not all zero).
  std::size_t weighted(const std::vector<double>& weights) {
    double total = 0.0;
    for (double w : weights) total += w;
    double x = uniform() * total;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      if (x < weights[i]) return i;
      x -= weights[i];
    }
    return weights.size() - 1;
  }
  // An independent stream for one aspect of a draw.
  Random fork(std::uint64_t tag) { return Random(bits(), tag); }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t state_[4];
};

// `value` rounded to a multiple of `step`; a step of 0.1, 0.01, ... gives the double nearest
// to the decimal (5.31, not 5.3100000000000005).
inline double rounded(double value, double step) {
  if (step < 1.0) {
    const double per_unit = std::nearbyint(1.0 / step);
    return std::nearbyint(value * per_unit) / per_unit;
  }
  return std::nearbyint(value / step) * step;
}

}  // namespace brilled::soak
