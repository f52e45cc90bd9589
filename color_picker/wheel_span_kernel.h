// The wheel's hue and saturation written once for any vector width: each instruction set's file
// includes this after its own lane operations `L` and instantiates it. Internal linkage, so that
// the AVX2 file's copy never stands in for the baseline's. Include after wheel_span.h.
#pragma once

namespace {

// atan(u) = u + u z P(z), z = u x u, for |u| <= 0.41422 (a little beyond tan(pi/8)): a
// Chebyshev fit of degree 7 in z, constant term first. Evaluated as two chains in z x z, its
// absolute error is below 4.2e-14, with the octant steps around it too (checked against 40-digit
// arithmetic on 200000 points of u and on 300000 integer pairs of the disc, in this very order
// of operations).
constexpr double kAtanCoefficients[] = {
    -0.33333333333266185, 0.19999999949844743, -0.1428570810931349,  0.1111081967629723,
    -0.09084101157831999, 0.07604793194731718, -0.06027276100562842, 0.032956234567646785,
};
constexpr double kTanEighthPi = 0.41421356237309503;
constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 57.29577951308232;

// The approximate hue in degrees is within 3e-12 of the library expression's (the fit's error
// times 57.3, the library's ulp, and the roundings of both scalings to 0..360). A hue this near
// a whole degree is left to the library: a margin over 300 times that bound.
constexpr double kHueMargin = 1e-9;

template <class L>
typename L::D AtanOfRatio(typename L::D small, typename L::D large) {
  using D = typename L::D;
  // Above tan(pi/8), atan(t) = pi/4 + atan((t - 1) / (t + 1)): one division either way.
  const D beyond = L::Greater(small, L::Mul(L::Set(kTanEighthPi), large));
  const D numerator = L::Select(beyond, L::Sub(small, large), small);
  // The centre (0 / 0) gets 0, whose hue 180 lies on a whole degree and goes to the library.
  const D denominator = L::Max(L::Select(beyond, L::Add(small, large), large), L::Set(1.0));
  const D u = L::Div(numerator, denominator);
  const D z = L::Mul(u, u), w = L::Mul(z, z);
  const double* c = kAtanCoefficients;
  // Even and odd coefficients side by side: two short chains instead of one long one.
  D even = L::Set(c[6]), odd = L::Set(c[7]);
  for (int k = 4; k >= 0; k -= 2) {
    even = L::Add(L::Mul(even, w), L::Set(c[k]));
    odd = L::Add(L::Mul(odd, w), L::Set(c[k + 1]));
  }
  const D p = L::Add(even, L::Mul(z, odd));
  const D atan = L::Add(u, L::Mul(L::Mul(u, z), p));
  return L::Add(atan, L::Select(beyond, L::Set(kPi / 4), L::Set(0.0)));
}

// atan2(dy, dx) for a whole vector of dx and one dy, from r = atan(small / large): r itself,
// pi/2 - r when |dy| > |dx|, pi - r when dx < 0, pi/2 + r for both; negated when dy < 0. The
// base and the sign come from the comparisons alone, beside the polynomial's longer path.
template <class L>
typename L::D ApproximateAtan2(typename L::D x, double dy) {
  using D = typename L::D;
  const D ax = L::Abs(x), ay = L::Abs(L::Set(dy));
  const D r = AtanOfRatio<L>(L::Min(ax, ay), L::Max(ax, ay));
  const D steep = L::Greater(ay, ax), left = L::Greater(L::Set(0.0), x);
  const D base = L::Select(steep, L::Set(kPi / 2), L::Select(left, L::Set(kPi), L::Set(0.0)));
  const D flip = L::And(L::Xor(steep, left), L::Set(-0.0));  // the sign bit where one holds
  const D angle = L::Add(base, L::Xor(r, flip));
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
    const D below = L::Sub(degrees, L::Set(kHueMargin));
    L::StoreTruncated(hue + i, below);
    int32_t near = L::DifferentTruncations(below, L::Add(degrees, L::Set(kHueMargin)));
    for (int32_t lane = 0; near != 0; ++lane, near >>= 1) {
      if ((near & 1) != 0 && i + lane < count) {
        hue[i + lane] = LibraryWheelHue(static_cast<double>(firstDx + i + lane), dy);
      }
    }
    x = L::Add(x, L::Set(L::kLanes));
  }
}

// HsvToRgb(hue, saturation, 255) for hue 0..360 and saturation 0..254, in float lanes: every
// value on the way is a whole number below 2^17, exact in a float. Each division by a constant
// is a product with the rounded reciprocal after adding a half: the quotient then lies at least
// half a step from a whole number, far beyond the product's rounding. At full value the
// channels' spread is the saturation itself, and the smallest channel 255 - saturation.
template <class L>
void FullValueColours(const int32_t* hue, const int32_t* saturation, int32_t count,
                      uint32_t* bgr) {
  using F = typename L::F;
  for (int32_t i = 0; i < count; i += L::kFloatLanes) {
    const F s = L::LoadInts(saturation + i);
    const F h = L::Truncate(L::Mul(L::Add(L::Mul(L::LoadInts(hue + i), L::SetF(255)), L::SetF(0.5f)),
                                   L::SetF(1.0f / 359)));  // 0..255
    const F m = L::Sub(L::SetF(255), s);
    // The six segments: 0..43, 44..84, 85..128, 129..169, 170..213, 214..255.
    const F from44 = L::Greater(h, L::SetF(43.5f)), from85 = L::Greater(h, L::SetF(84.5f));
    const F from129 = L::Greater(h, L::SetF(128.5f)), from170 = L::Greater(h, L::SetF(169.5f));
    const F from214 = L::Greater(h, L::SetF(213.5f));
    // The hue the ramp runs from or to: 0, 85, 85, 170, 170, 255; it falls in segments 1, 3, 5.
    const F step = L::SetF(85);
    const F base = L::Add(L::And(from44, step), L::Add(L::And(from129, step), L::And(from214, step)));
    const F falling =
        L::Or(L::AndNot(from85, from44), L::Or(L::AndNot(from170, from129), from214));
    const F bias = L::Select(falling, L::SetF(41.5f), L::SetF(42.5f));
    const F inverse = L::Select(falling, L::SetF(1.0f / 42), L::SetF(1.0f / 43));
    const F steps = L::Abs(L::Sub(h, base));
    const F ramp = L::Add(m, L::Truncate(L::Mul(L::Add(L::Mul(steps, s), bias), inverse)));
    const F full = L::SetF(255);
    const F red = L::Select(L::AndNot(from214, from44),
                            L::Select(L::AndNot(from170, from85), m, ramp), full);
    const F green = L::Select(L::AndNot(from129, from44), full, L::Select(from170, m, ramp));
    const F blue =
        L::Select(L::AndNot(from214, from129), full, L::Select(from85, ramp, m));
    L::StoreBgr(bgr + i, blue, green, red);
  }
}

template <class L>
void WheelPixels(int32_t firstDx, int32_t count, int32_t dy, int32_t radius, uint32_t* bgr) {
  // Zero beyond count: the float lanes may be wider than the double lanes that fill them.
  alignas(32) int32_t hue[kWheelBlock] = {}, saturation[kWheelBlock] = {};
  HueAndSaturation<L>(firstDx, count, dy, radius, hue, saturation);
  FullValueColours<L>(hue, saturation, count, bgr);
}

}  // namespace
