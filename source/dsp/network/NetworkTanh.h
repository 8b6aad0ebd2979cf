// The networks' tanh on lanes: Eigen's vectorised float tanh, a 13/6 rational approximation whose
// argument is first clamped to +-L::tanhClamp and which returns its argument below 0.0004, written
// once over any lane type of our dialect (Lanes.h, WideLanes.h). The networks were trained with
// exactly this function; the four-wide lanes reproduce Eigen's operations one for one, so the bits
// are Eigen's, and the wide kernels evaluate the same polynomials in fused steps.
//
// Deliberately without an include guard: NetworkMath.h includes it for the four-wide lanes, and the
// wide kernels (LstmKernelsX86.cpp) include it again inside each of their instruction-set regions,
// into a namespace of their own, because a template defined outside such a region could not call
// that region's instructions. It includes nothing, so that nothing else is compiled for the wider
// instruction sets.

// The approximation's constants: the numerator's coefficients in x^2 from the highest power down
// (times x at the end), the denominator's likewise, and the magnitude below which x is returned.
constexpr float tanhNumerator[] = {-2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f,
                                   5.12229709037114e-08f,  1.48572235717979e-05f, 6.37261928875436e-04f,
                                   4.89352455891786e-03f};
constexpr float tanhDenominator[] = {1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f,
                                     4.89352518554385e-03f};
constexpr float tanhTiny = 0.0004f;

// The tanh on several lane vectors at once, stage by stage, so that the processor always has
// independent work at hand instead of one long chain per vector. min (clamp, x) then max (-clamp, .)
// in this operand order lets a NaN through, as Eigen's does.
template <typename L, int count>
inline void tanhEach(L (&values)[count]) noexcept
{
    const L plusClamp = L::broadcast(L::tanhClamp), minusClamp = L::broadcast(-L::tanhClamp);
    const L tiny = L::broadcast(tanhTiny);
    L x[count], x2[count], p[count], q[count];
    decltype(lessThan(values[0], tiny)) tinyMask[count];
    for (int k = 0; k < count; ++k)
    {
        x[k] = max(minusClamp, min(plusClamp, values[k]));
        tinyMask[k] = lessThan(abs(values[k]), tiny);
        x2[k] = x[k] * x[k];
        p[k] = mulAdd(x2[k], L::broadcast(tanhNumerator[0]), L::broadcast(tanhNumerator[1]));
        q[k] = mulAdd(x2[k], L::broadcast(tanhDenominator[0]), L::broadcast(tanhDenominator[1]));
    }
    for (int stage = 2; stage < 7; ++stage)
        for (int k = 0; k < count; ++k)
            p[k] = mulAdd(x2[k], p[k], L::broadcast(tanhNumerator[stage]));
    for (int k = 0; k < count; ++k)
    {
        q[k] = mulAdd(x2[k], q[k], L::broadcast(tanhDenominator[2]));
        q[k] = mulAdd(x2[k], q[k], L::broadcast(tanhDenominator[3]));
        p[k] = x[k] * p[k];
    }
    for (int k = 0; k < count; ++k)
        values[k] = select(tinyMask[k], x[k], p[k] / q[k]);
}
