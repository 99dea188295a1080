#include "WidthStage.h"

namespace onyx::dsp
{

namespace
{
    constexpr double kMonoFloorHz = 130.0;
    constexpr double kSplitHz[] = { 550.0, 2000.0, 8000.0 };
    constexpr double kAttackSeconds[] = { 0.06, 0.03, 0.012, 0.012 };
    constexpr double kReleaseSeconds[] = { 0.15, 0.15, 0.3, 0.15 };
    constexpr double kFastSeconds = 0.03;
    constexpr double kSlowSeconds = 2.5;

    constexpr float kInitialPower = 1.0e-12f;
    constexpr float kQuietDb = -60.0f; // a band this quiet gets no boost

    /** The long-term level is taken 3 dB up, so steady material sits at the bottom of the knee. */
    constexpr float kBoostOffsetDb = 3.0f;
    constexpr float kKneeDb = 3.0f; // half width of the soft knee
    constexpr float kMaxBoostDb = 2.0f;
    constexpr float kWidthScale = 0.3f; // 100 % width: side x 1.3

    /** How long the long-term levels follow the short-term ones after a rest: a few time
        constants of the short-term follower, so both start from the material's own level. */
    constexpr double kWarmSeconds = 0.1;

    /** The boost a band aims at for its two levels; the per-sample and the block paths share it. */
    inline float boostTarget (float fastPower, float slowPower) noexcept
    {
        const auto fastDb = powerToDb (fastPower);
        const auto over = fastDb - (powerToDb (slowPower) + kBoostOffsetDb);
        const auto inKnee = (over + kKneeDb) * (over + kKneeDb) / (4.0f * kKneeDb);
        const auto kneed = over <= -kKneeDb ? 0.0f : (over >= kKneeDb ? over : inKnee);
        const auto boost = kMaxBoostDb * softClip (kneed / kMaxBoostDb);
        return fastDb <= kQuietDb ? 0.0f : boost;
    }

    // The level arithmetic of a run is independent per value and compiled twice on x86-64: for
    // eight lanes where the processor has them, else for four. Fused multiply-adds stay off in
    // both, so every lane rounds exactly as the per-sample code does. The choice is made by an
    // ifunc resolver before any sanitizer runtime is up, which crashes sanitized builds: those
    // keep the one default version.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__) \
    && ! defined(__SANITIZE_ADDRESS__)
#define ONYX_WIDE_LANES __attribute__ ((target_clones ("avx2", "default")))
#else
#define ONYX_WIDE_LANES
#endif

    /** Replaces each short-term level by the boost target it makes with its long-term level. */
    ONYX_WIDE_LANES void boostTargets (float* levels, const float* slowLevels, int count) noexcept
    {
        for (int j = 0; j < count; ++j)
            levels[j] = boostTarget (levels[j], slowLevels[j]);
    }

    /** Replaces each boost by its gain at the width amount beside it. */
    ONYX_WIDE_LANES void boostGains (float* boosts, const float* amounts, int count) noexcept
    {
        for (int j = 0; j < count; ++j)
            boosts[j] = dbToGain (amounts[j] * boosts[j]);
    }

#undef ONYX_WIDE_LANES
}

WidthStage::WidthStage() noexcept
{
    prepare (sampleRate);
}

void WidthStage::prepare (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;

    for (auto& s : lowSections)
        s = makeLowPass (kMonoFloorHz, sampleRate, kButterworth2);

    for (auto& s : highSections)
        s = makeHighPass (kMonoFloorHz, sampleRate, kButterworth2);

    for (size_t i = 0; i < splits.size(); ++i)
        splits[i].setCorner (kSplitHz[i], sampleRate);

    for (size_t k = 0; k < (size_t) kBands; ++k)
    {
        attackCoefficients[k] = timeCoefficient (kAttackSeconds[k], sampleRate);
        releaseCoefficients[k] = timeCoefficient (kReleaseSeconds[k], sampleRate);
    }

    fastCoefficient = timeCoefficient (kFastSeconds, sampleRate);
    slowCoefficient = timeCoefficient (kSlowSeconds, sampleRate);
    engageWeight.setGlide (kWidthGlideSeconds, sampleRate);
    warmSamples = std::max (1, (int) std::lround (kWarmSeconds * sampleRate));
    reset();
}

void WidthStage::reset() noexcept
{
    for (auto& s : lowSections)
        s.reset();

    for (auto& s : highSections)
        s.reset();

    for (auto& p : splits)
        p.reset();

    fastPower.fill (kInitialPower);
    slowPower.fill (kInitialPower);
    boostDb.fill (0.0f);
    engageWeight.unset();
    resting = false;
    warmSamplesLeft = 0;
}

void WidthStage::process (float& left, float& right, float widthAmount, bool engage) noexcept
{
    const auto l = left, r = right;
    const auto mid = (l + r) / 2.0f;
    const auto side = (l - r) / 2.0f;

    const auto low = lowSections[1].process (lowSections[0].process (side));
    const auto high = highSections[1].process (highSections[0].process (side));

    std::array<float, kBands> bands;
    bands[0] = splits[0].process (high);
    const auto rest1 = high - bands[0];
    bands[1] = splits[1].process (rest1);
    const auto rest2 = rest1 - bands[1];
    bands[2] = splits[2].process (rest2);
    bands[3] = rest2 - bands[2];

    // The four bands are independent from here on; written branch-free so the loop runs as one
    // vector of four. The levels use the inline logarithm (powerToDb, floor 1e-20 included): the
    // library's log10 would be eight calls per sample.
    for (size_t k = 0; k < (size_t) kBands; ++k)
    {
        const auto energy = bands[k] * bands[k];
        fastPower[k] += (energy - fastPower[k]) * fastCoefficient;
        slowPower[k] += (energy - slowPower[k]) * slowCoefficient;

        const auto target = boostTarget (fastPower[k], slowPower[k]);

        // Both loaded before choosing: a load that only one side makes would keep the loop scalar.
        const auto attack = attackCoefficients[k], release = releaseCoefficients[k];
        const auto coefficient = target > boostDb[k] ? attack : release;
        boostDb[k] += (target - boostDb[k]) * coefficient;
    }

    const auto engageTarget = engage ? 1.0f : 0.0f;
    engageWeight.settleIfUnset (engageTarget);
    const auto engaged = engageWeight.advance (engageTarget);

    // Disengaged: the samples themselves, not mid + side, which would round.
    if (engaged <= 0.0f)
        return;

    std::array<float, kBands> gains;

    for (size_t k = 0; k < (size_t) kBands; ++k)
        gains[k] = dbToGain (widthAmount * boostDb[k]);

    auto sum = 0.0f;

    for (size_t k = 0; k < (size_t) kBands; ++k)
        sum += bands[k] * gains[k];

    const auto widened = sum * (1.0f + kWidthScale * widthAmount) + low;
    const auto sideOut = crossfade (side, widened, engaged);
    left = mid + sideOut;
    right = mid - sideOut;
}

void WidthStage::processBlock (float* left, float* right, int n, const float* widthAmounts, bool engage) noexcept
{
    const auto engageTarget = engage ? 1.0f : 0.0f;
    engageWeight.settleIfUnset (engageTarget);

    // Resting: the per-sample call would return every sample untouched, so the work is skipped.
    if (! engage && engageWeight.value <= 0.0f)
    {
        resting = true;
        return;
    }

    if (resting)
        restartAfterRest();

    for (int start = 0; start < n; start += kRun)
        processRun (left + start, right + start, std::min (kRun, n - start), widthAmounts + start, engageTarget);
}

void WidthStage::restartAfterRest() noexcept
{
    // The filters held whatever the side was when the rest began; cleared, they start the way a
    // fresh stage does, while the engage glide keeps their first samples out of the output.
    const auto weight = engageWeight.value;
    reset();
    engageWeight.value = weight;
    warmSamplesLeft = warmSamples;
}

void WidthStage::processRun (float* left, float* right, int m, const float* widthAmounts, float engageTarget) noexcept
{
    // The per-sample call's arithmetic in passes: the serial filters; the serial but four-wide
    // followers; the levels and boost targets, independent for every sample and band; the boost
    // followers; then the gains and the output, independent again.
    float mid[kRun], side[kRun], low[kRun], engaged[kRun];
    alignas (16) float bands[kRun][kBands];
    alignas (16) float fastAt[kRun][kBands];
    alignas (16) float slowAt[kRun][kBands];

    {
        auto low0 = lowSections[0], low1 = lowSections[1], high0 = highSections[0], high1 = highSections[1];
        auto split0 = splits[0], split1 = splits[1], split2 = splits[2];

        for (int i = 0; i < m; ++i)
        {
            const auto l = left[i], r = right[i];
            mid[i] = (l + r) / 2.0f;
            side[i] = (l - r) / 2.0f;
            low[i] = low1.process (low0.process (side[i]));
            const auto high = high1.process (high0.process (side[i]));

            auto* b = bands[i];
            b[0] = split0.process (high);
            const auto rest1 = high - b[0];
            b[1] = split1.process (rest1);
            const auto rest2 = rest1 - b[1];
            b[2] = split2.process (rest2);
            b[3] = rest2 - b[2];
        }

        lowSections = { low0, low1 };
        highSections = { high0, high1 };
        splits = { split0, split1, split2 };
    }

    {
        auto fast = fastPower, slow = slowPower;
        const auto fc = fastCoefficient, sc = slowCoefficient;
        const auto warm = std::min (m, warmSamplesLeft);

        for (int i = 0; i < m; ++i)
        {
            for (size_t k = 0; k < (size_t) kBands; ++k)
            {
                const auto energy = bands[i][k] * bands[i][k];
                fast[k] += (energy - fast[k]) * fc;
                slow[k] += (energy - slow[k]) * sc;
                slow[k] = i < warm ? fast[k] : slow[k];
                fastAt[i][k] = fast[k];
                slowAt[i][k] = slow[k];
            }
        }

        warmSamplesLeft -= warm;
        fastPower = fast;
        slowPower = slow;
    }

    // The targets overwrite the short-term levels they are made from.
    boostTargets (&fastAt[0][0], &slowAt[0][0], m * kBands);

    // The boosts overwrite the targets.
    {
        auto boost = boostDb;

        for (int i = 0; i < m; ++i)
        {
            for (size_t k = 0; k < (size_t) kBands; ++k)
            {
                const auto target = fastAt[i][k];
                const auto attack = attackCoefficients[k], release = releaseCoefficients[k];
                const auto coefficient = target > boost[k] ? attack : release;
                boost[k] += (target - boost[k]) * coefficient;
                fastAt[i][k] = boost[k];
            }
        }

        boostDb = boost;
    }

    for (int i = 0; i < m; ++i)
        engaged[i] = engageWeight.advance (engageTarget);

    // The gains overwrite the boosts; the long-term levels are done with and hold the amounts.
    for (int i = 0; i < m; ++i)
        for (size_t k = 0; k < (size_t) kBands; ++k)
            slowAt[i][k] = widthAmounts[i];

    boostGains (&fastAt[0][0], &slowAt[0][0], m * kBands);

    for (int i = 0; i < m; ++i)
    {
        if (engaged[i] <= 0.0f)
            continue; // disengaged: the samples themselves, not mid + side, which would round

        auto sum = 0.0f;

        for (size_t k = 0; k < (size_t) kBands; ++k)
            sum += bands[i][k] * fastAt[i][k];

        const auto widened = sum * (1.0f + kWidthScale * widthAmounts[i]) + low[i];
        const auto sideOut = crossfade (side[i], widened, engaged[i]);
        left[i] = mid[i] + sideOut;
        right[i] = mid[i] - sideOut;
    }
}

} // namespace onyx::dsp
