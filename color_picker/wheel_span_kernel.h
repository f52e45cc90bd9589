// The wheel's hue and saturation written once for any vector width: each instruction set's file
// includes this after its own lane operations `L` and instantiates it. Internal linkage, so that
// the AVX2 file's copy never stands in for the baseline's. Include after <cstdint>.
#pragma once

namespace {

// atan(u) = u + u z P(z), z = u x u, for |u| <= 0.41422 (a little beyond tan(pi/8)): Chebyshev
// fit; absolute error below 1.5e-15, below 1.8e-15 with the octant steps around it (checked
// against 40-digit arithmetic on 200000 points, the disc's integer pairs among them).
constexpr double kAtanCoefficients[] = {
    -0.02723235712011012, 0.0516880095043303,  -0.06550898439335966,
    0.076810440034003,    -0.09090255863318648, 0.11111089645617192,
    -0.1428571393030812,  0.19999999997724366, -0.3333333333333093,
};
constexpr double kTanEighthPi = 0.41421356237309503;
constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 57.29577951308232;

// The approximate hue in degrees is within 4e-13 of the library expression's (the fit's error
// times 57.3, the library's ulp, and the roundings of both scalings to 0..360). A hue this near
// a whole degree is left to the library: a margin 250 times that bound.
constexpr double kHueMargin = 1e-10;

template <class L>
typename L::D AtanOfRatio(typename L::D small, typename L::D large) {
  using D = typename L::D;
  // Above tan(pi/8), atan(t) = pi/4 + atan((t - 1) / (t + 1)): one division either way.
  const D beyond = L::Greater(small, L::Mul(L::Set(kTanEighthPi), large));
  const D numerator = L::Select(beyond, L::Sub(small, large), small);
  // The centre (0 / 0) gets 0, whose hue 180 lies on a whole degree and goes to the library.
  const D denominator = L::Max(L::Select(beyond, L::Add(small, large), large), L::Set(1.0));
  const D u = L::Div(numerator, denominator);
  const D z = L::Mul(u, u);
  D p = L::Set(0.0);
  for (const double c : kAtanCoefficients) p = L::Add(L::Mul(p, z), L::Set(c));
  const D atan = L::Add(u, L::Mul(L::Mul(u, z), p));
  return L::Add(atan, L::Select(beyond, L::Set(kPi / 4), L::Set(0.0)));
}

// atan2(dy, dx) for a whole vector of dx and one dy.
template <class L>
typename L::D ApproximateAtan2(typename L::D x, double dy) {
  using D = typename L::D;
  const D ax = L::Abs(x), ay = L::Abs(L::Set(dy));
  D angle = AtanOfRatio<L>(L::Min(ax, ay), L::Max(ax, ay));
  angle = L::Select(L::Greater(ay, ax), L::Sub(L::Set(kPi / 2), angle), angle);
  angle = L::Select(L::Greater(L::Set(0.0), x), L::Sub(L::Set(kPi), angle), angle);
  return dy < 0 ? L::Sub(L::Set(0.0), angle) : angle;
}

template <class L>
void HueAndSaturation(int32_t firstDx, int32_t count, int32_t dy, int32_t radius, int32_t* hue,
                      int32_t* saturation) {
  using D = typename L::D;
  const D dySquared = L::Set(static_cast<double>(dy) * dy);  // exact: |dy| < 2^25
  const D r = L::Set(radius);
  D x = L::Add(L::Set(firstDx), L::LaneIndices());
  for (int32_t i = 0; i < count; i += L::kLanes) {
    // The plain rule's own operations, in its order: the same bits.
    const D root = L::Sqrt(L::Add(L::Mul(x, x), dySquared));
    L::StoreTruncated(saturation + i, L::Div(L::Mul(root, L::Set(255.0)), r));

    const D degrees =
        L::Add(L::Mul(ApproximateAtan2<L>(x, dy), L::Set(kDegreesPerRadian)), L::Set(180.0));
    L::StoreTruncated(hue + i, L::Sub(degrees, L::Set(kHueMargin)));
    int32_t near = L::DifferentTruncations(L::Sub(degrees, L::Set(kHueMargin)),
                                           L::Add(degrees, L::Set(kHueMargin)));
    for (int32_t lane = 0; near != 0; ++lane, near >>= 1) {
      if ((near & 1) != 0 && i + lane < count) {
        hue[i + lane] = LibraryWheelHue(static_cast<double>(firstDx + i + lane), dy);
      }
    }
    x = L::Add(x, L::Set(L::kLanes));
  }
}

}  // namespace
