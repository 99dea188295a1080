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

        const auto fastDb = powerToDb (fastPower[k]);
        const auto over = fastDb - (powerToDb (slowPower[k]) + kBoostOffsetDb);
        const auto inKnee = (over + kKneeDb) * (over + kKneeDb) / (4.0f * kKneeDb);
        const auto kneed = over <= -kKneeDb ? 0.0f : (over >= kKneeDb ? over : inKnee);
        const auto boost = kMaxBoostDb * softClip (kneed / kMaxBoostDb);
        const auto target = fastDb <= kQuietDb ? 0.0f : boost;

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

} // namespace onyx::dsp
