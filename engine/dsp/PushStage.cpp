#include "PushStage.h"

namespace onyx::dsp
{

namespace
{
    constexpr float kKneeCentreDb = -18.0f; // the offset at 0 %; the knee sits at -30 x amount dB
    constexpr float kMaxEdgeDb = 12.0f;

    /** The reduction actually applied for an envelope of wanted reduction (dB, >= 0). */
    inline float cappedReduction (float envelopeDb) noexcept
    {
        return kPushMaxReductionDb * tanhPositive (envelopeDb * (1.0f / kPushMaxReductionDb));
    }
}

void PushStage::prepare (double sampleRate) noexcept
{
    detectorCoefficient = timeCoefficient (0.03, sampleRate);
    attackSlowCoefficient = timeCoefficient (0.06, sampleRate);
    attackFastCoefficient = timeCoefficient (0.03, sampleRate);
    releaseFastCoefficient = timeCoefficient (0.08, sampleRate);
    releaseSlowCoefficient = timeCoefficient (0.35, sampleRate);
    averageCoefficient = timeCoefficient (1.5, sampleRate);
    levelFastCoefficient = timeCoefficient (0.005, sampleRate);
    levelSlowCoefficient = timeCoefficient (0.05, sampleRate);
    liftRiseCoefficient = timeCoefficient (0.002, sampleRate);
    liftFallCoefficient = timeCoefficient (0.06, sampleRate);
    floodSign.setGlide (kFloodGlideSeconds, sampleRate, 2.0);
    reset();
}

void PushStage::reset() noexcept
{
    power = 1.0e-12f;
    envelope = 0.0f;
    envelopeAverage = 0.0f;
    gainReductionMeter = 0.0f;
    levelFastDb = -80.0f;
    levelSlowDb = -80.0f;
    liftDb = 0.0f;
    needsSignInit = true;
}

void PushStage::setTargets (float newAmount, bool flood) noexcept
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    offsetDb = 30.0f * amount + kKneeCentreDb;
    floodTarget = flood ? 1.0f : -1.0f;
}

void PushStage::process (float* left, float* right, int n) noexcept
{
    if (n < 1)
        return;

    if (amount > kActiveThreshold)
    {
        if (needsSignInit)
        {
            floodSign.value = floodTarget;
            needsSignInit = false;
        }

        processActive (left, right, n);
        gainReductionMeter = -floodSign.value * cappedReduction (envelope);
        return;
    }

    // Switched off with a reduction (or lift) still in force: release it rather than step.
    if (isReleasing())
    {
        processRelease (left, right, n);
        gainReductionMeter = -floodSign.value * cappedReduction (envelope);

        if (isReleasing())
            return;

        envelope = 0.0f;
        liftDb = 0.0f;
    }

    // Off: nothing advances, and the sign follows its target so that a later start does not glide.
    gainReductionMeter = 0.0f;
    floodSign.value = floodTarget;
}

float PushStage::nextReleaseCoefficient() noexcept
{
    // Sustained reduction slows the release.
    envelopeAverage += (envelope - envelopeAverage) * averageCoefficient;
    const auto sustained = std::min (envelopeAverage * 0.5f, 1.0f);
    return releaseFastCoefficient + sustained * (releaseSlowCoefficient - releaseFastCoefficient);
}

void PushStage::endSample (RunGains& run, int j) noexcept
{
    floodSign.advance (floodTarget);
    run.envelopes[j] = envelope;
    run.lifts[j] = liftDb;
    run.signs[j] = floodSign.value;
}

void PushStage::processActive (float* left, float* right, int n) noexcept
{
    // Per run: the detector's one-pole (a short serial chain), then the levels and the wanted
    // reductions of the whole run (independent per sample, so the logarithms vectorise), then the
    // envelope, followers and lift (serial but cheap), then the gains (vectorised).
    float levels[kRun], wanted[kRun];
    RunGains run;
    const auto liftPerEdgeDb = amount * (kPushMaxLiftDb / kMaxEdgeDb);

    for (int start = 0; start < n; start += kRun)
    {
        const auto m = std::min (kRun, n - start);
        const auto* l = left + start;
        const auto* r = right != nullptr ? right + start : left + start; // a mono Bus detects L^2

        for (int j = 0; j < m; ++j)
        {
            power += (0.5f * (l[j] * l[j] + r[j] * r[j]) - power) * detectorCoefficient;
            levels[j] = power;
        }

        for (int j = 0; j < m; ++j)
        {
            const auto level = powerToDb (levels[j]) + offsetDb;
            const auto over = level - kKneeCentreDb;

            // 2:1 above a 6 dB soft knee: 0 below it, (over + 3)^2 / 24 inside, over / 2 above.
            const auto inKnee = std::clamp (over + 3.0f, 0.0f, 6.0f);
            wanted[j] = inKnee * inKnee * (1.0f / 24.0f) + std::max (over - 3.0f, 0.0f) * 0.5f;
            levels[j] = level;
        }

        // Any bit but the sign marks a wanted reduction (or a NaN); in its own loop, without an
        // early exit, so that this and the loop above vectorise.
        std::uint32_t wantedBits = 0;

        for (int j = 0; j < m; ++j)
            wantedBits |= bitCast<std::uint32_t> (wanted[j]) << 1;

        heldInLastRun = ! plainPath && wantedBits == 0 && envelopeHolds();

        if (heldInLastRun)
        {
            followRunHeld (levels, m, liftPerEdgeDb, run);
            applyHeldGains (left + start, right != nullptr ? right + start : nullptr, m, run);
        }
        else
        {
            followRun (levels, wanted, m, liftPerEdgeDb, run);
            applyGains (left + start, right != nullptr ? right + start : nullptr, m, run);
        }
    }
}

void PushStage::followLift (float level, float liftPerEdgeDb) noexcept
{
    levelFastDb += (level - levelFastDb) * levelFastCoefficient;
    levelSlowDb += (level - levelSlowDb) * levelSlowCoefficient;
    const auto liftTarget = liftPerEdgeDb * std::clamp (levelFastDb - levelSlowDb, 0.0f, kMaxEdgeDb);
    liftDb += (liftTarget - liftDb) * (liftTarget > liftDb ? liftRiseCoefficient : liftFallCoefficient);
}

void PushStage::followRun (const float* levels, const float* wanted, int m, float liftPerEdgeDb, RunGains& run) noexcept
{
    for (int j = 0; j < m; ++j)
    {
        const auto want = wanted[j];
        const auto depth = std::min (want * (1.0f / 6.0f), 1.0f);
        const auto attack = attackSlowCoefficient + depth * (attackFastCoefficient - attackSlowCoefficient);

        const auto release = nextReleaseCoefficient();
        envelope += (want - envelope) * (want > envelope ? attack : release);

        followLift (levels[j], liftPerEdgeDb);
        endSample (run, j);
    }
}

bool PushStage::envelopeHolds() const noexcept
{
    // Wanting nothing, the envelope steps by (0 - envelope) x release. The rounded step shrinks
    // with the coefficient, so where it rounds away at the largest coefficient the release can
    // take (an envelope of +0, or one decayed as far as float arithmetic takes it), it rounds
    // away at every one: the envelope holds through the run, its average stays between its start
    // and the envelope, and the coefficient stays within its two ends.
    if (! (envelope >= 0.0f && envelopeAverage >= 0.0f) || ! std::isfinite (envelope) || ! std::isfinite (envelopeAverage))
        return false;

    const auto slowest = releaseFastCoefficient + 1.0f * (releaseSlowCoefficient - releaseFastCoefficient);
    const auto largest = std::max (releaseFastCoefficient, slowest);
    const auto next = envelope + (0.0f - envelope) * largest;
    return bitCast<std::uint32_t> (next) == bitCast<std::uint32_t> (envelope);
}

void PushStage::followRunHeld (const float* levels, int m, float liftPerEdgeDb, RunGains& run) noexcept
{
    // The envelope's average still follows the envelope (the same arithmetic as in
    // nextReleaseCoefficient); the coefficient it would set scales a step that rounds away.
    for (int j = 0; j < m; ++j)
    {
        envelopeAverage += (envelope - envelopeAverage) * averageCoefficient;
        followLift (levels[j], liftPerEdgeDb);
        endSample (run, j);
    }
}

void PushStage::processRelease (float* left, float* right, int n) noexcept
{
    RunGains run;

    for (int start = 0; start < n; start += kRun)
    {
        const auto m = std::min (kRun, n - start);

        for (int j = 0; j < m; ++j)
        {
            envelope -= envelope * nextReleaseCoefficient();
            liftDb -= liftDb * liftFallCoefficient;
            endSample (run, j);
        }

        applyGains (left + start, right != nullptr ? right + start : nullptr, m, run);
    }
}

void PushStage::applyGains (float* left, float* right, int n, const RunGains& run) noexcept
{
    float gains[kRun];

    for (int j = 0; j < n; ++j)
        gains[j] = dbToGain (cappedReduction (run.envelopes[j]) * run.signs[j] + run.lifts[j]);

    multiply (left, right, n, gains);
}

void PushStage::applyHeldGains (float* left, float* right, int n, const RunGains& run) noexcept
{
    // The envelope held through the run, so its capped reduction is one value.
    float gains[kRun];
    const auto reduction = cappedReduction (envelope);

    for (int j = 0; j < n; ++j)
        gains[j] = dbToGain (reduction * run.signs[j] + run.lifts[j]);

    multiply (left, right, n, gains);
}

void PushStage::multiply (float* left, float* right, int n, const float* gains) noexcept
{
    for (int j = 0; j < n; ++j)
        left[j] *= gains[j];

    if (right != nullptr)
        for (int j = 0; j < n; ++j)
            right[j] *= gains[j];
}

} // namespace onyx::dsp
