// The octave-down bank's arithmetic, one update per decimated sample, written once over lane
// adaptors: `Bands` for the double-precision resonators (one band, Double2 or Double4) and `Gates`
// for the float gates (one band, Float4 or Float8). Every operation is the plain IEEE one in every
// form, so all forms give the same bits.
//
// Deliberately without an include guard: OctaveDown.cpp includes it twice, into a namespace of
// its own each time, once as the build's baseline and once inside the AVX region of the bank's
// four-band form, because a template defined outside that region could not call its instructions.
// It includes nothing, so that nothing else is compiled for AVX. Everything is always inlined, so
// the AVX form only ever exists inside OctaveDown::runBankWide.

#define QUILLMARK_BANK_INLINE inline __attribute__((always_inline))

// The lane adaptors: one band, and the lane types of Lanes.h and WideLanes.h. A comparison gives
// a bool for one band and a mask of the lane type otherwise.
struct OneBand
{
    using Value = double;
    static constexpr size_t width = 1;
    static QUILLMARK_BANK_INLINE double load(const double* source) noexcept { return *source; }
    static QUILLMARK_BANK_INLINE void store(double* destination, double x) noexcept { *destination = x; }
    static QUILLMARK_BANK_INLINE double broadcast(double x) noexcept { return x; }
    static QUILLMARK_BANK_INLINE double squareRoot(double x) noexcept { return std::sqrt(x); }
    static QUILLMARK_BANK_INLINE double loadFloats(const float* source) noexcept { return *source; }
    static QUILLMARK_BANK_INLINE void storeFloats(float* destination, double x) noexcept
    {
        *destination = (float)x;
    }
    static QUILLMARK_BANK_INLINE bool greater(double a, double b) noexcept { return a > b; }
    static QUILLMARK_BANK_INLINE bool both(bool a, bool b) noexcept { return a && b; }
    static QUILLMARK_BANK_INLINE double choose(bool condition, double whenTrue, double whenFalse) noexcept
    {
        return condition ? whenTrue : whenFalse;
    }
};

struct OneGate
{
    using Value = float;
    static constexpr size_t width = 1;
    static QUILLMARK_BANK_INLINE float load(const float* source) noexcept { return *source; }
    static QUILLMARK_BANK_INLINE void store(float* destination, float x) noexcept { *destination = x; }
    static QUILLMARK_BANK_INLINE float broadcast(float x) noexcept { return x; }
    static QUILLMARK_BANK_INLINE bool less(float a, float b) noexcept { return a < b; }
    static QUILLMARK_BANK_INLINE bool either(bool a, bool b) noexcept { return a || b; }
    static QUILLMARK_BANK_INLINE float choose(bool condition, float whenTrue, float whenFalse) noexcept
    {
        return condition ? whenTrue : whenFalse;
    }
};

// The lane types' own store functions, under names the adaptors below do not hide.
template <typename Value, typename Lanes>
QUILLMARK_BANK_INLINE void storeLanes(Value* destination, Lanes x) noexcept
{
    store(destination, x);
}
template <typename Lanes>
QUILLMARK_BANK_INLINE void storeLanesAsFloats(float* destination, Lanes x) noexcept
{
    storeFloats(destination, x);
}

template <typename Lanes>
struct BandLanes
{
    using Value = Lanes;
    static constexpr size_t width = (size_t)Lanes::width;
    static QUILLMARK_BANK_INLINE Lanes load(const double* source) noexcept { return Lanes::load(source); }
    static QUILLMARK_BANK_INLINE void store(double* destination, Lanes x) noexcept
    {
        storeLanes(destination, x);
    }
    static QUILLMARK_BANK_INLINE Lanes broadcast(double x) noexcept { return Lanes::broadcast(x); }
    static QUILLMARK_BANK_INLINE Lanes squareRoot(Lanes x) noexcept { return sqrt(x); }
    static QUILLMARK_BANK_INLINE Lanes loadFloats(const float* source) noexcept
    {
        return Lanes::loadFloats(source);
    }
    static QUILLMARK_BANK_INLINE void storeFloats(float* destination, Lanes x) noexcept
    {
        storeLanesAsFloats(destination, x);
    }
    static QUILLMARK_BANK_INLINE Lanes greater(Lanes a, Lanes b) noexcept { return greaterThan(a, b); }
    static QUILLMARK_BANK_INLINE Lanes both(Lanes a, Lanes b) noexcept { return a & b; }
    static QUILLMARK_BANK_INLINE Lanes choose(Lanes mask, Lanes whenTrue, Lanes whenFalse) noexcept
    {
        return select(mask, whenTrue, whenFalse);
    }
};

template <typename Lanes>
struct GateLanes
{
    using Value = Lanes;
    static constexpr size_t width = (size_t)Lanes::width;
    static QUILLMARK_BANK_INLINE Lanes load(const float* source) noexcept { return Lanes::load(source); }
    static QUILLMARK_BANK_INLINE void store(float* destination, Lanes x) noexcept
    {
        storeLanes(destination, x);
    }
    static QUILLMARK_BANK_INLINE Lanes broadcast(float x) noexcept { return Lanes::broadcast(x); }
    static QUILLMARK_BANK_INLINE Lanes less(Lanes a, Lanes b) noexcept { return lessThan(a, b); }
    static QUILLMARK_BANK_INLINE Lanes either(Lanes a, Lanes b) noexcept { return bitOr(a, b); }
    // In bit operations: the four-band form is compiled for AVX alone.
    static QUILLMARK_BANK_INLINE Lanes choose(Lanes mask, Lanes whenTrue, Lanes whenFalse) noexcept
    {
        return selectBits(mask, whenTrue, whenFalse);
    }
};

// A band's gate opens as far as it stands out from its louder neighbour, once above the floor.
template <typename Gates>
QUILLMARK_BANK_INLINE typename Gates::Value nextGate(typename Gates::Value own,
                                                     typename Gates::Value neighbour,
                                                     typename Gates::Value gate, float coefficient) noexcept
{
    using Value = typename Gates::Value;
    const Value zero = Gates::broadcast(0.0f), one = Gates::broadcast(1.0f);
    const Value q = (own - Gates::broadcast(neighbourShare) * neighbour) /
                    (Gates::broadcast(gateSpan) * own + Gates::broadcast(gateEpsilon));
    const Value limited = Gates::choose(Gates::less(one, q), one, q); // min (q, 1)
    const Value target = Gates::choose(
        Gates::either(Gates::less(q, zero), Gates::less(own, Gates::broadcast(gateFloor))), zero, limited);
    return gate + (target - gate) * Gates::broadcast(coefficient);
}

// The gates of the inner bands first, first + 1, ...
template <typename Gates>
QUILLMARK_BANK_INLINE void updateGates(OctaveDownBank& bank, size_t first) noexcept
{
    using Value = typename Gates::Value;
    const Value below = Gates::load(&bank.magnitude[first - 1]);
    const Value above = Gates::load(&bank.magnitude[first + 1]);
    const Value neighbour = Gates::choose(Gates::less(below, above), above, below); // max (below, above)
    const Value own = Gates::load(&bank.magnitude[first]);
    Gates::store(&bank.gate[first],
                 nextGate<Gates>(own, neighbour, Gates::load(&bank.gate[first]), bank.gateCoefficient));
}

// The resonators and half phasors of the bands first, first + 1, ...: as many bands as `Bands`
// holds values.
template <typename Bands>
QUILLMARK_BANK_INLINE void updateResonators(OctaveDownBank& bank, size_t first, double input) noexcept
{
    using Value = typename Bands::Value;
    // Two cascaded one-pole complex resonators: s1 = p s1 + x, s2 = p s2 + s1.
    const Value x = Bands::broadcast(input);
    const Value rc = Bands::load(&bank.poleCos[first]), rs = Bands::load(&bank.poleSin[first]);
    const Value s1r = Bands::load(&bank.s1Re[first]), s1i = Bands::load(&bank.s1Im[first]);
    const Value s2r = Bands::load(&bank.s2Re[first]), s2i = Bands::load(&bank.s2Im[first]);
    const Value a = rc * s1r - rs * s1i + x;
    const Value b = rc * s1i + rs * s1r;
    const Value c = rc * s2r - rs * s2i + a;
    const Value d = rc * s2i + rs * s2r + b;
    Bands::store(&bank.s1Re[first], a);
    Bands::store(&bank.s1Im[first], b);
    Bands::store(&bank.s2Re[first], c);
    Bands::store(&bank.s2Im[first], d);

    const Value gain = Bands::load(&bank.bandGain[first]);
    const Value zRe = gain * c, zIm = gain * d;
    const Value m = Bands::squareRoot(zRe * zRe + zIm * zIm);
    const Value smoothed = Bands::loadFloats(&bank.magnitude[first]);
    Bands::storeFloats(&bank.magnitude[first],
                       smoothed + (m - smoothed) * Bands::broadcast((double)bank.magnitudeCoefficient));

    // The half phasor h follows the square root of the band's unit phasor u = z / m: it turns by
    // the half phase step that brings h^2 closest to u, h <- h e / |h e| with e = 1 + u conj (h^2),
    // which is the step h e / |e| followed by the renormalisation of h in one division. It only
    // moves where the band has a phase (m above the floor) and the step is defined (|e| above the
    // floor); elsewhere the lanes compute values that are discarded.
    const Value hr = Bands::load(&bank.halfRe[first]), hi = Bands::load(&bank.halfIm[first]);
    const Value inverseM = Bands::broadcast(1.0) / m;
    const Value uRe = zRe * inverseM, uIm = zIm * inverseM;
    const Value sqRe = hr * hr - hi * hi, sqIm = Bands::broadcast(-2.0) * hr * hi; // conj (h^2)
    const Value eRe = Bands::broadcast(1.0) + (uRe * sqRe - uIm * sqIm);
    const Value eIm = uRe * sqIm + uIm * sqRe;
    const Value nr = hr * eRe - hi * eIm;
    const Value ni = hr * eIm + hi * eRe;
    const Value inverseLength = Bands::broadcast(1.0) / Bands::squareRoot(nr * nr + ni * ni);
    const auto moves =
        Bands::both(Bands::greater(m, Bands::broadcast(trackingFloor)),
                    Bands::greater(eRe * eRe + eIm * eIm, Bands::broadcast(trackingFloor * trackingFloor)));
    Bands::store(&bank.halfRe[first], Bands::choose(moves, nr * inverseLength, hr));
    Bands::store(&bank.halfIm[first], Bands::choose(moves, ni * inverseLength, hi));
}

// One update of the whole bank: `Bands` and `Gates` as far as they go, single bands for the rest.
template <typename Bands, typename Gates>
QUILLMARK_BANK_INLINE double runBank(OctaveDownBank& bank, float input) noexcept
{
    constexpr size_t numBands = (size_t)OctaveDownBank::numBands;
    const double x = input;
    size_t band = 0;
    for (; band + Bands::width <= numBands; band += Bands::width)
        updateResonators<Bands>(bank, band, x);
    for (; band < numBands; ++band)
        updateResonators<OneBand>(bank, band, x);

    // Gates from the new smoothed magnitudes; the two end bands have one neighbour each.
    constexpr size_t lastBand = numBands - 1;
    auto& magnitude = bank.magnitude;
    auto& gate = bank.gate;
    gate[0] = nextGate<OneGate>(magnitude[0], magnitude[1], gate[0], bank.gateCoefficient);
    gate[lastBand] =
        nextGate<OneGate>(magnitude[lastBand], magnitude[lastBand - 1], gate[lastBand], bank.gateCoefficient);
    band = 1;
    for (; band + Gates::width <= lastBand; band += Gates::width)
        updateGates<Gates>(bank, band);
    for (; band < lastBand; ++band)
        updateGates<OneGate>(bank, band);

    // A fading band takes the half-phase sign of its strong lower neighbour, in band order, so
    // that a sign handed up can travel on.
    auto& halfRe = bank.halfRe;
    auto& halfIm = bank.halfIm;
    for (size_t i = 1; i < numBands; ++i)
    {
        if (gate[i] < closedGate && gate[i - 1] > openGate &&
            halfRe[i - 1] * halfRe[i] + halfIm[i - 1] * halfIm[i] < 0.0)
        {
            halfRe[i] = -halfRe[i];
            halfIm[i] = -halfIm[i];
        }
    }

    double y = 0.0;
    for (size_t i = 0; i < numBands; ++i)
        y += halfRe[i] * magnitude[i] * gate[i];
    return y;
}

#undef QUILLMARK_BANK_INLINE
