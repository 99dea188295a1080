/*
 * Designs the filter sections: float low- and high-pass sections for the Butterworth cascades, and
 * double shelves and peaking sections for the equaliser. Each limits its corner with limitCorner,
 * takes w0 = 2 pi f / fs, and returns coefficients already divided by a0 with the delay state at
 * zero.
 */
#include "Primitives.h"

namespace onyx::dsp
{

namespace
{
    struct SectionTrig
    {
        float cosW0, alpha;
    };

    // Gives cos w0 and alpha = sin w0 / twiceQ, which is sin w0 / 2Q because the caller passes
    // twice the Q.
    SectionTrig sectionTrig (double hz, double sampleRate, float twiceQ) noexcept
    {
        const auto w0 = static_cast<float> (2.0 * kPi * (limitCorner (hz, sampleRate) / sampleRate));
        return { std::cos (w0), std::sin (w0) / twiceQ };
    }
}

Biquad makeLowPass (double hz, double sampleRate, float twiceQ) noexcept
{
    const auto [cosW0, alpha] = sectionTrig (hz, sampleRate, twiceQ);
    const auto a0 = 1.0f + alpha;

    Biquad s;
    // At fs / 4 with twiceQ 1.4142, cos w0 = 0 and alpha = 0.7071, so b0 = b2 = 0.2929, b1 =
    // 0.5858, a1 = 0 and a2 = 0.1716; the b's and 1 + a2 both sum to 1.1716, giving unity gain at
    // DC.
    s.b0 = s.b2 = (1.0f - cosW0) / 2.0f / a0;
    s.b1 = (1.0f - cosW0) / a0;
    s.a1 = -2.0f * cosW0 / a0;
    s.a2 = (1.0f - alpha) / a0;
    return s;
}

Biquad makeHighPass (double hz, double sampleRate, float twiceQ) noexcept
{
    const auto [cosW0, alpha] = sectionTrig (hz, sampleRate, twiceQ);
    const auto a0 = 1.0f + alpha;

    Biquad s;
    // The b's sum to zero, so DC is removed entirely.
    s.b0 = s.b2 = (1.0f + cosW0) / 2.0f / a0;
    s.b1 = -(1.0f + cosW0) / a0;
    s.a1 = -2.0f * cosW0 / a0;
    s.a2 = (1.0f - alpha) / a0;
    return s;
}

namespace
{
    struct ShelfTerms
    {
        double a, cosW0, k;
    };

    // A = 10^(gain/40), and with slope 1 alpha = sin(w0)/2 x sqrt(2), so k = 2 sqrt(A) alpha.
    ShelfTerms shelfTerms (double hz, double gainDb, double sampleRate) noexcept
    {
        const auto a = std::pow (10.0, gainDb / 40.0);
        const auto w0 = (limitCorner (hz, sampleRate) / sampleRate) * 2.0 * kPi;
        const auto alpha = std::sin (w0) / 2.0 * std::sqrt (2.0);
        return { a, std::cos (w0), 2.0 * std::sqrt (a) * alpha };
    }
}

PreciseBiquad makeLowShelf (double hz, double gainDb, double sampleRate) noexcept
{
    const auto [a, c, k] = shelfTerms (hz, gainDb, sampleRate);
    // Before division the b's sum to 4A^2(1 - c) and the a's to 4(1 - c), so the DC gain is A^2;
    // at 0 dB numerator and denominator match and the section passes the signal unchanged.
    const auto a0 = (a + 1.0) + (a - 1.0) * c + k;

    PreciseBiquad s;
    s.b0 = a * ((a + 1.0) - (a - 1.0) * c + k) / a0;
    s.b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0;
    s.b2 = a * ((a + 1.0) - (a - 1.0) * c - k) / a0;
    s.a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0;
    s.a2 = ((a + 1.0) + (a - 1.0) * c - k) / a0;
    return s;
}

PreciseBiquad makeHighShelf (double hz, double gainDb, double sampleRate) noexcept
{
    const auto [a, c, k] = shelfTerms (hz, gainDb, sampleRate);
    // Mirror of the low shelf: unity gain at DC, with A^2 reached toward Nyquist.
    const auto a0 = (a + 1.0) - (a - 1.0) * c + k;

    PreciseBiquad s;
    s.b0 = a * ((a + 1.0) + (a - 1.0) * c + k) / a0;
    s.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
    s.b2 = a * ((a + 1.0) + (a - 1.0) * c - k) / a0;
    s.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0;
    s.a2 = ((a + 1.0) - (a - 1.0) * c - k) / a0;
    return s;
}

PreciseBiquad makePeakingEq (double hz, double q, double gainDb, double sampleRate) noexcept
{
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto w0 = (limitCorner (hz, sampleRate) / sampleRate) * 2.0 * kPi;
    const auto alpha = std::sin (w0) / (2.0 * q);
    const auto a0 = 1.0 + alpha / a;

    PreciseBiquad s;
    s.b0 = (1.0 + alpha * a) / a0;
    // Numerator and denominator differ only in alpha x A against alpha / A, so at 0 dB the section
    // is the identity.
    s.b1 = s.a1 = -2.0 * std::cos (w0) / a0;
    s.b2 = (1.0 - alpha * a) / a0;
    s.a2 = (1.0 - alpha / a) / a0;
    return s;
}

} // namespace onyx::dsp
