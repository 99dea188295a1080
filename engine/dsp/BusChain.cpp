#include "BusChain.h"

#include "BlockPeaks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace onyx::dsp
{

namespace
{
    constexpr float kMaxBusDrive = 0.6f; // drive per unit of ALL SATURATION; 1.2 at 200 %
    constexpr double kCorrelationSeconds = 0.3;

    /** Cleans n samples in place (see sanitised). */
    void cleanInPlace (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = sanitised (x[i], kSampleLimit);
    }

    /** n values of a glide; one that rests on its target holds its value. */
    void glideRun (LinearRamp& ramp, float target, float* values, int n) noexcept
    {
        if (ramp.value == target)
        {
            std::fill (values, values + n, ramp.value);
            return;
        }

        for (int i = 0; i < n; ++i)
            values[i] = ramp.advance (target);
    }

    /** The sums of L^2, R^2 and L x R of the correlation meter, each in two lanes (even and odd
        samples). A product of two floats is exact in double; only the order of the additions
        differs from one running sum, a difference far below the meter's float value. */
    struct ProductSums
    {
        double ll[2] = {}, rr[2] = {}, lr[2] = {};
    };

    void addProducts (const float* l, const float* r, int n, ProductSums& sums) noexcept
    {
        int i = 0;

#if defined(__SSE2__)
        auto ll = _mm_loadu_pd (sums.ll), rr = _mm_loadu_pd (sums.rr), lr = _mm_loadu_pd (sums.lr);

        const auto add = [&ll, &rr, &lr] (__m128d a, __m128d b) {
            ll = _mm_add_pd (ll, _mm_mul_pd (a, a));
            rr = _mm_add_pd (rr, _mm_mul_pd (b, b));
            lr = _mm_add_pd (lr, _mm_mul_pd (a, b));
        };

        for (; i + 4 <= n; i += 4)
        {
            const auto a = _mm_loadu_ps (l + i), b = _mm_loadu_ps (r + i);
            add (_mm_cvtps_pd (a), _mm_cvtps_pd (b));
            add (_mm_cvtps_pd (_mm_movehl_ps (a, a)), _mm_cvtps_pd (_mm_movehl_ps (b, b)));
        }

        _mm_storeu_pd (sums.ll, ll);
        _mm_storeu_pd (sums.rr, rr);
        _mm_storeu_pd (sums.lr, lr);
#endif

        for (; i < n; ++i)
        {
            sums.ll[0] += (double) l[i] * l[i];
            sums.rr[0] += (double) r[i] * r[i];
            sums.lr[0] += (double) l[i] * r[i];
        }
    }
}

void BusChain::prepare (double sampleRate, int maxBlockSize, int numChannels)
{
    channels = std::clamp (numChannels, 1, 2);
    saturation.prepare (sampleRate);
    saturation.setVariant (kBusVariant);
    const auto fs = saturation.getSampleRate(); // the last valid rate

    eq.prepare (fs);
    push.prepare (fs);
    width.prepare (fs);
    space.prepare (fs);

    const auto size = (size_t) std::max (maxBlockSize, 16);

    if (dryLeft.capacity() < size)
        dryLeft.reserve (size);

    if (dryRight.capacity() < size)
        dryRight.reserve (size);

    dryLeft.assign (size, 0.0f);
    dryRight.assign (size, 0.0f);

    drive.setGlide (kDriveGlideSeconds, fs);
    widthAmount.setGlide (kWidthGlideSeconds, fs);
    spaceAmount.setGlide (kSpaceGlideSeconds, fs);
    mix.setGlide (kMixGlideSeconds, fs);
    outputGain.setGlide (kTrimGlideSeconds, fs);
    correlationCoefficient = blockTimeCoefficient (kCorrelationSeconds, fs);
    reset();
}

void BusChain::reset() noexcept
{
    saturation.reset();
    eq.reset();
    push.reset();
    width.reset();
    space.reset();

    drive.unset();
    widthAmount.unset();
    spaceAmount.unset();
    mix.unset();
    outputGain.unset();
    pushAmount = kUnset;
    saturationResting = false;

    std::fill (dryLeft.begin(), dryLeft.end(), 0.0f);
    std::fill (dryRight.begin(), dryRight.end(), 0.0f);
    inputPeak = 0.0f;
    gainReductionMeter = 0.0f;
    correlation = 1.0f;
}

void BusChain::setSpaceVariance (const SpaceVariance& v) noexcept
{
    space.setVariance (v);
}

BusChain::SubChunkTargets BusChain::clampTargets (const Targets& t) noexcept
{
    SubChunkTargets s;
    s.drive = kMaxBusDrive * std::clamp (t.allSaturation, 0.0f, kMaxSaturationDrive);
    s.push = t.pushOn ? std::clamp (t.push, 0.0f, 1.0f) : 0.0f;
    s.width = t.widthOn ? std::clamp (t.width, 0.0f, 1.0f) : 0.0f;
    s.space = t.spaceOn ? std::clamp (t.space, 0.0f, 1.0f) : 0.0f;
    s.mix = std::clamp (t.mix, 0.0f, 1.0f);
    s.outputGain = dbToGain (std::clamp (t.outputDb, -kTrimRangeDb, kTrimRangeDb)); // exactly 1 at 0 dB
    return s;
}

bool BusChain::process (float* const* channelData, int numChannels, int n, const Targets& targets) noexcept
{
    const auto capacity = (int) dryLeft.size();

    if (capacity < 1 || n < 1 || numChannels < 1)
        return true;

    auto* left = channelData[0];
    auto* right = (numChannels > 1 && channels > 1) ? channelData[1] : nullptr;
    auto peak = 0.0f;
    auto untouched = true;

    for (int offset = 0; offset < n;)
    {
        const auto m = std::min (n - offset, capacity);
        auto subChunkPeak = 0.0f;
        untouched = processSubChunk (left + offset, right != nullptr ? right + offset : nullptr, m, targets, subChunkPeak) && untouched;
        peak = std::max (peak, subChunkPeak);
        offset += m;
    }

    inputPeak = peak;
    return untouched;
}

bool BusChain::processSubChunk (float* left, float* right, int m, const Targets& targets, float& peak) noexcept
{
    const auto t = clampTargets (targets);

    if (isUnset (drive.value))
    {
        drive.value = t.drive;
        widthAmount.value = t.width;
        spaceAmount.value = t.space;
        mix.value = t.mix;
        outputGain.value = t.outputGain;
        pushAmount = t.push;
    }

    eq.setTargets (targets.eqGainDb, targets.eqOn);

    smoothPerBlock (pushAmount, t.push, m);
    push.setTargets (pushAmount, targets.flood);

    auto untouched = cleanAndKeepDry (left, right, m, t.mix, peak);
    untouched = saturateAndEqualise (left, right, m, t.drive) && untouched;

    // Off and with nothing left to release, PUSH neither reads nor writes a sample.
    untouched = push.passesUntouched() && untouched;
    push.process (left, right, m);

    untouched = widenMixAndTrim (left, right, m, t) && untouched;

    gainReductionMeter = push.getGainReductionMeter();
    return untouched;
}

bool BusChain::cleanAndKeepDry (float* left, float* right, int m, float mixTarget, float& peak) noexcept
{
    // MIX resting at 100 % never reads the dry signal in this sub-chunk.
    const auto keepDry = ! (mix.value == 1.0f && mixTarget == 1.0f);
    auto untouched = ! plainPath;

    const auto clean = [&] (float* x, float* dry) {
        const auto cleanPeak = plainPath ? -1.0f : peakIfBelow (x, m, kSampleLimit, peak);

        if (cleanPeak < 0.0f)
        {
            cleanInPlace (x, m);
            peak = peakOf (x, m, peak);
            untouched = false;
        }
        else
        {
            peak = cleanPeak;
        }

        if (dry != nullptr)
            std::copy (x, x + m, dry);
    };

    peak = 0.0f;
    clean (left, keepDry ? dryLeft.data() : nullptr);

    if (right != nullptr)
        clean (right, keepDry ? dryRight.data() : nullptr);

    return untouched;
}

bool BusChain::saturateAndEqualise (float* left, float* right, int m, float driveTarget) noexcept
{
    // At a drive resting at zero with its harmonics path empty, the saturation returns zero
    // harmonics for every sample: nothing to add, so nothing to compute. The low pass feeding the
    // saturator is all that would have moved; it starts cleared when the drive returns, which
    // the drive's glide from zero keeps inaudible.
    const auto resting = drive.value == 0.0f && driveTarget == 0.0f && saturation.isSilentAtZeroDrive (0)
                         && (right == nullptr || saturation.isSilentAtZeroDrive (1));

    if (resting)
    {
        saturationResting = true;
    }
    else
    {
        if (saturationResting)
        {
            saturation.clearInputFilters();
            saturationResting = false;
        }

        if (right != nullptr)
        {
            float drives[kRun];

            for (int start = 0; start < m; start += kRun)
            {
                const auto n = std::min (kRun, m - start);

                for (int i = 0; i < n; ++i)
                    drives[i] = drive.advance (driveTarget);

                saturation.addHarmonics (left + start, right + start, n, drives);
            }
        }
        else
        {
            // One channel gains nothing from the lanes. Adding a zero would turn -0.0 into +0.0:
            // the neutral path must stay bit-exact.
            for (int i = 0; i < m; ++i)
            {
                const auto hl = saturation.process (0, left[i], drive.advance (driveTarget));
                left[i] = hl != 0.0f ? left[i] + hl : left[i];
            }
        }
    }

    // The equaliser runs in its own loop: each stage is causal per sample and per channel, so
    // this equals running it inside the loop above. Settled with no band in, it writes nothing.
    const auto eqUntouched = ! eq.isGliding() && ! eq.isActive();
    eq.process (left, right, m);
    return resting && eqUntouched;
}

bool BusChain::widenMixAndTrim (float* left, float* right, int m, const SubChunkTargets& t) noexcept
{
    // In runs: each glide's values for the run, then WIDTH and SPACE over the whole run (each is
    // causal per sample, so this equals the sample-by-sample order), then MIX and OUTPUT.
    const auto widthEngaged = t.width > 0.0f;
    ProductSums sums;
    float widthNow[kRun], spaceNow[kRun], mixNow[kRun], gainNow[kRun];
    auto untouched = true;

    // A glide resting on its target only repeats its value, so its values are written out only
    // for a stage that reads them. WIDTH reads none while it rests disengaged. SPACE resting with
    // its amount resting off would rest again on every run, untouched, so it is not called; both
    // hold for the whole sub-chunk once they hold at its start, as nothing moves them.
    const auto widthReads = plainPath || (right != nullptr && ! width.restsWhen (widthEngaged));
    const auto spaceSkips = ! plainPath && spaceAmount.value == t.space && space.staysAtRest (t.space, right != nullptr);

    for (int start = 0; start < m; start += kRun)
    {
        const auto n = std::min (kRun, m - start);
        auto* l = left + start;
        auto* r = right != nullptr ? right + start : nullptr;
        const auto* dryL = dryLeft.data() + start;
        const auto* dryR = dryRight.data() + start;

        if (widthReads || widthAmount.value != t.width)
            glideRun (widthAmount, t.width, widthNow, n);

        if (! spaceSkips)
            glideRun (spaceAmount, t.space, spaceNow, n);

        // MIX resting at 100 % and OUTPUT at exactly 1 leave the wet signal as it is.
        const auto wetAsItIs = mix.value == 1.0f && t.mix == 1.0f && outputGain.value == 1.0f && t.outputGain == 1.0f;

        if (plainPath || ! wetAsItIs)
        {
            glideRun (mix, t.mix, mixNow, n);
            glideRun (outputGain, t.outputGain, gainNow, n);
        }

        if (r != nullptr)
        {
            width.processBlock (l, r, n, widthNow, widthEngaged);
            untouched = untouched && width.isResting();
        }

        if (! spaceSkips)
        {
            space.processBlock (l, r, n, spaceNow);
            untouched = untouched && space.isResting();
        }

        // MIX 100 % is the chain's own output and MIX 0 % the cleaned input, bit for bit.
        if (! wetAsItIs)
        {
            untouched = false;

            for (int i = 0; i < n; ++i)
                l[i] = crossfade (dryL[i], l[i], mixNow[i]) * gainNow[i];

            if (r != nullptr)
                for (int i = 0; i < n; ++i)
                    r[i] = crossfade (dryR[i], r[i], mixNow[i]) * gainNow[i];
        }

        if (r != nullptr)
            addProducts (l, r, n, sums);
    }

    const auto sumLL = sums.ll[0] + sums.ll[1], sumRR = sums.rr[0] + sums.rr[1], sumLR = sums.lr[0] + sums.lr[1];

    // A mono sub-chunk, or one too quiet to measure, reads as fully correlated.
    const auto root = std::sqrt (sumLL * sumRR);
    const auto c = (right != nullptr && root > 1.0e-12) ? static_cast<float> (sumLR / root) : 1.0f;

    // A follower already on its input would step by a zero, which leaves any value but a zero as
    // it is: the step's power need not be computed.
    if (plainPath || c != correlation || correlation == 0.0f)
        correlation += (c - correlation) * blockStep (correlationCoefficient, m);

    return untouched;
}

} // namespace onyx::dsp
