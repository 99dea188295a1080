#include "ChannelChain.h"

namespace onyx::dsp
{

//==============================================================================
void ChannelCompressor::prepare (double sampleRate) noexcept
{
    detectorCoefficient = timeCoefficient (0.03, sampleRate);
    attackCoefficient = timeCoefficient (0.03, sampleRate);
    releaseCoefficient = timeCoefficient (0.12, sampleRate);
    reset();
}

void ChannelCompressor::reset() noexcept
{
    power = 1.0e-12f;
    envelope = 0.0f;
    gainReductionDb = 0.0f;
}

namespace
{
    /** powerToDb (p), bit for bit, with the mantissa's fold as a select instead of a branch so
        that loops over runs of powers vectorise. */
    inline float powerToDbSelect (float power) noexcept
    {
        const auto bits = bitCast<std::uint32_t> (power + 1.0e-20f);
        const auto e = static_cast<int> ((bits >> 23) & 0xFFu) - 127;
        const auto m = bitCast<float> ((bits & 0x7FFFFFu) | 0x3F800000u); // [1, 2)
        const auto fold = m > 1.41421356f;
        const auto mf = fold ? m * 0.5f : m;
        const auto ef = fold ? e + 1 : e;

        const auto s = (mf - 1.0f) / (mf + 1.0f);
        const auto s2 = s * s;
        const auto logM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
        return (static_cast<float> (ef) * 0.693147180559945f + logM) * (10.0f / kLn10);
    }

    /** The reduction wanted for a detector power, with the decibels taken by ToDb. */
    template <float (*ToDb) (float) noexcept>
    inline float kneeReduction (float detectorPower, float threshold) noexcept
    {
        const auto over = ToDb (detectorPower) - threshold;

        // 1.5:1 above a 6 dB soft knee centred on the threshold: 0 below the knee, (over + 3)^2 / 36
        // inside it, over / 3 above it. Written without branches: on a noisy detector a mispredicted
        // branch here waits for the logarithm and costs more than the arithmetic.
        const auto inKnee = std::clamp (over + 3.0f, 0.0f, 6.0f);
        return inKnee * inKnee * (1.0f / 36.0f) + std::max (over - 3.0f, 0.0f) * (1.0f / 3.0f);
    }
} // namespace

float ChannelCompressor::wantedReduction (float detectorPower, float threshold) noexcept
{
    return kneeReduction<powerToDb> (detectorPower, threshold);
}

float ChannelCompressor::trackEnvelope (float detectorInput) noexcept
{
    power += (detectorInput - power) * detectorCoefficient;
    return followEnvelope (wantedReduction (power, thresholdDb));
}

void ChannelCompressor::trackEnvelopes (float* detectorInputs, float* envelopes, int m) noexcept
{
    // Locals: the stores into the runs could otherwise alias the members.
    const auto detector = detectorCoefficient;
    const auto threshold = thresholdDb;
    const auto attack = attackCoefficient;
    const auto release = releaseCoefficient;
    auto p = power;
    auto e = envelope;

    // In pieces of kPiece: the detector of one piece runs in the same loop as the envelope of
    // the piece before, so that the two serial chains overlap; the wanted reduction of each
    // piece is computed between them, over the whole piece.
    constexpr int kPiece = 64;
    // followEnvelope's step, max (diff, 0) x attack + min (diff, 0) x release, is one product
    // plus a zero: the product alone is the same number. (Where the zero is -0.0 the sum is +0.0
    // instead of -0.0, and either added to the envelope, never -0.0 itself, gives the envelope.)
    // Choosing the product after both are formed keeps the compare off the serial chain.
    const auto step = [attack, release] (float diff) noexcept {
        const auto up = diff * attack;
        const auto down = diff * release;
        return diff > 0.0f ? up : down;
    };
    const auto followPiece = [&] (int from, int to) noexcept {
        for (int j = from; j < to; ++j)
        {
            e += step (envelopes[j] - e);
            envelopes[j] = e;
        }
    };

    for (int start = 0; start < m; start += kPiece)
    {
        const auto len = std::min (kPiece, m - start);
        auto* in = detectorInputs + start;

        if (start == 0)
        {
            for (int j = 0; j < len; ++j)
            {
                p += (in[j] - p) * detector;
                in[j] = p;
            }
        }
        else
        {
            // The previous piece is always whole.
            auto* previous = envelopes + start - kPiece;

            for (int j = 0; j < len; ++j)
            {
                p += (in[j] - p) * detector;
                in[j] = p;

                e += step (previous[j] - e);
                previous[j] = e;
            }

            followPiece (start - kPiece + len, start);
        }

        auto* wanted = envelopes + start;

        for (int j = 0; j < len; ++j)
            wanted[j] = kneeReduction<powerToDbSelect> (in[j], threshold);
    }

    followPiece (((m - 1) / kPiece) * kPiece, m);
    power = p;
    envelope = e;
}

float ChannelCompressor::releaseEnvelope() noexcept
{
    envelope -= envelope * releaseCoefficient;

    if (! isReleasing())
        envelope = 0.0f;

    return envelope;
}

//==============================================================================
namespace
{
    /** sanitised (x, kSampleLimit) in a form the compiler vectorises: the same value for every x. */
    inline float withinSampleLimit (float x) noexcept
    {
        return std::abs (x) < kSampleLimit ? x : 0.0f;
    }

    // The saturation's input low pass (46 Hz at the lowest lane corner) forgets its state to
    // below 2^-40 of it within 0.1 s: the last 0.125 s of input rebuild it to a float's
    // resolution.
    constexpr double kCornerMemorySeconds = 0.125;

    // The slowest filter of the harmonics, the 10 Hz DC block, falls by e every 16 ms: from the
    // loudest state the stage can hold (about 1e7) to the 1e-20 under which it clears its
    // filters takes about 1 s. Three leave a wide margin.
    constexpr double kHarmonicsSettleSeconds = 3.0;

    constexpr int kRun = 64;

    // The compressor's gains are computed ahead for up to this many samples at a time.
    constexpr int kGainRun = 512;
} // namespace

void ChannelChain::prepare (double sampleRate, int numChannels)
{
    saturation.prepare (sampleRate);
    const auto fs = saturation.getSampleRate(); // the last valid rate
    compressor.prepare (fs);
    channels = std::clamp (numChannels, 1, 2);
    drive.setGlide (kDriveGlideSeconds, fs);
    gain.setGlide (kMuteGlideSeconds, fs);
    trimGain.setGlide (kTrimGlideSeconds, fs);
    harmonicsSettleSamples = (int) std::ceil (kHarmonicsSettleSeconds * fs);
    historyCapacity = std::max ((int) std::ceil (kCornerMemorySeconds * fs), kRun);

    for (auto& h : history)
        h.assign ((size_t) historyCapacity, 0.0f);

    reset();
}

void ChannelChain::reset() noexcept
{
    saturation.reset();
    compressor.reset();
    drive.unset();
    gain.unset();
    trimGain.unset();
    compAmount = kUnset;
    gainReductionMeter = 0.0f;

    // The saturation's filters are clear: its harmonics are at rest at once.
    skipping = false;
    skippedSamples = 0;
    historyWrite = 0;
    restSamples = harmonicsSettleSamples;
}

void ChannelChain::applyVariant (int index) noexcept
{
    if (index == appliedVariant || index < 0)
        return;

    // The samples skipped so far ran through the old corner.
    if (skipping)
        catchUpSaturation();

    appliedVariant = index;
    saturation.setVariant (kLaneVariants[(size_t) std::clamp (index, 0, (int) kLaneVariants.size() - 1)]);
}

void ChannelChain::recordSkipped (const float* const* x, int m) noexcept
{
    for (int c = 0; c < skippedChannels; ++c)
    {
        auto* h = history[(size_t) c].data();
        const auto first = std::min (m, historyCapacity - historyWrite);
        std::copy (x[c], x[c] + first, h + historyWrite);
        std::copy (x[c] + first, x[c] + m, h);
    }

    advanceHistory (m);
}

void ChannelChain::advanceHistory (int m) noexcept
{
    historyWrite = (historyWrite + m) % historyCapacity;
    skippedSamples += m;
}

bool ChannelChain::skipRun (float* data, int c, int m, const float* gains, float level) noexcept
{
    auto* h = history[(size_t) c].data();
    auto changed = gains != nullptr || level != 1.0f;

    // In pieces: up to the end of the history, then from its start, round again for a chunk
    // longer than the history.
    for (int done = 0, at = historyWrite; done < m; at = 0)
    {
        const auto piece = std::min (m - done, historyCapacity - at);
        auto* d = data + done;
        auto* to = h + at;

        auto outside = 0;

        if (gains == nullptr && level == 1.0f)
        {
            // x * 1 is x, bit for bit: unless a sample is beyond the limit the output is the
            // input as it is, and only the history is written.
            for (int j = 0; j < piece; ++j)
            {
                to[j] = d[j];
                outside |= std::abs (d[j]) < kSampleLimit ? 0 : 1;
            }
        }

        if (gains != nullptr)
        {
            for (int j = 0; j < piece; ++j)
            {
                const auto x = withinSampleLimit (d[j]) * gains[done + j];
                to[j] = x;
                d[j] = x * level;
            }
        }
        else if (level != 1.0f || outside != 0)
        {
            changed = true;

            for (int j = 0; j < piece; ++j)
            {
                const auto x = withinSampleLimit (d[j]);
                to[j] = x;
                d[j] = x * level;
            }
        }

        done += piece;
    }

    return changed;
}

void ChannelChain::catchUpSaturation() noexcept
{
    const auto count = (int) std::min<std::int64_t> (skippedSamples, historyCapacity);

    // More was skipped than kept: what came before the kept part is forgotten anyway.
    if (skippedSamples > historyCapacity)
        saturation.reset();

    auto sat = saturation; // a local copy keeps the filter states in registers

    for (int k = 0, i = (historyWrite - count + historyCapacity) % historyCapacity; k < count; ++k, i = (i + 1) % historyCapacity)
        for (int c = 0; c < skippedChannels; ++c)
            sat.process (c, history[(size_t) c][(size_t) i], 0.0f);

    saturation = sat;
    skipping = false;
    skippedSamples = 0;
    historyWrite = 0;
}

bool ChannelChain::compressorGains (const float* left, const float* right, int m, bool compActive, bool compReleasing,
                                    float* gains) noexcept
{
    // The compressor runs in runs of samples: first its envelope, a short serial chain, then
    // the gains of the whole run, which have no dependency between samples and vectorise.
    if (compActive)
    {
        alignas (16) float detector[kGainRun];

        for (int j = 0; j < m; ++j)
        {
            const auto xl = withinSampleLimit (left[j]);
            const auto xr = withinSampleLimit (right[j]);
            detector[j] = 0.5f * (xl * xl + xr * xr);
        }

        compressor.trackEnvelopes (detector, gains, m);
    }
    else if (compReleasing)
    {
        for (int j = 0; j < m; ++j)
            gains[j] = compressor.releaseEnvelope();
    }
    else
    {
        return false;
    }

    for (int j = 0; j < m; ++j)
        gains[j] = ChannelCompressor::gainForEnvelope (gains[j]);

    return true;
}

bool ChannelChain::process (float* const* channelData, int numChannels, int n, const Targets& targets) noexcept
{
    const auto cc = std::min (numChannels, channels);

    if (cc < 1 || n < 1)
        return true;

    const auto driveTarget = std::clamp (targets.toneFraction * targets.busSaturation, 0.0f, kMaxSaturationDrive);
    const auto gainTarget = (targets.mute || targets.soloExcluded) ? 0.0f : 1.0f;
    const auto trimTarget = dbToGain (std::clamp (targets.trimDb, -kTrimRangeDb, kTrimRangeDb)); // exactly 1 at 0 dB
    const auto compTarget = std::clamp (targets.compFraction, 0.0f, 1.0f);

    drive.settleIfUnset (driveTarget);
    gain.settleIfUnset (gainTarget);
    trimGain.settleIfUnset (trimTarget);
    settleIfUnset (compAmount, compTarget);

    smoothPerBlock (compAmount, compTarget, n);
    compressor.amount = std::clamp (compAmount, 0.0f, 1.0f);
    compressor.thresholdDb = -8.0f - 24.0f * compressor.amount;
    const auto compActive = compressor.amount > kActiveThreshold;
    const auto compReleasing = ! compActive && compressor.isReleasing();

    auto* left = channelData[0];
    auto* right = channelData[cc > 1 ? 1 : 0];

    // The drive is monotonic within a chunk: at rest at its start and end, it rested throughout.
    const auto driveRestedBefore = drive.value <= kActiveThreshold;

    // Settled glides take no step: their values are the factors of every sample.
    const auto driveSettled = drive.value == driveTarget;
    const auto levelSettled = trimGain.value == trimTarget && gain.value == gainTarget;
    const auto skip = ! plainPath && driveSettled && driveTarget <= kActiveThreshold && restSamples >= harmonicsSettleSamples
                      && historyCapacity > 0;

    if (skipping && (! skip || cc != skippedChannels))
        catchUpSaturation();

    if (skip && ! skipping)
    {
        skipping = true;
        skippedChannels = cc;
    }

    auto untouched = false;

    if (plainPath)
    {
        processPlain (left, right, cc, n, driveTarget, gainTarget, trimTarget, compActive, compReleasing);
    }
    else if (skip && levelSettled && trimGain.value * gain.value == 1.0f && ! compActive && ! compReleasing)
    {
        // A neutral Channel at rest: the whole chunk passes as it came, in one pass per channel
        // that only keeps it in the history (and limits what lies beyond the sample limit).
        untouched = ! skipRun (left, 0, n, nullptr, 1.0f);

        if (cc > 1)
            untouched = ! skipRun (right, 1, n, nullptr, 1.0f) && untouched;

        advanceHistory (n);
    }
    else
    {
        alignas (16) float gainsAhead[kGainRun];
        alignas (16) float x[2][kRun];
        const float* const xs[2] = { x[0], x[1] };
        auto sat = saturation; // a local copy keeps the filter states in registers
        const auto levelNow = trimGain.value * gain.value;
        auto compressed = false;

        for (int start = 0; start < n; start += kRun)
        {
            const auto m = std::min (kRun, n - start);
            auto* l = left + start;
            auto* r = right + start;

            if (start % kGainRun == 0)
                compressed = compressorGains (l, r, std::min (kGainRun, n - start), compActive, compReleasing, gainsAhead);

            const auto* gains = gainsAhead + start % kGainRun;

            if (skip && levelSettled)
            {
                // The harmonics are exactly zero: the output is the input times the level, and
                // the input goes to the history on the way.
                skipRun (l, 0, m, compressed ? gains : nullptr, levelNow);

                if (cc > 1)
                    skipRun (r, 1, m, compressed ? gains : nullptr, levelNow);

                advanceHistory (m);
                continue;
            }

            // A mono Channel's second row is never read.
            for (int c = 0; c < cc; ++c)
            {
                const auto* in = c == 0 ? l : r;

                for (int j = 0; j < m; ++j)
                    x[c][j] = withinSampleLimit (in[j]);

                if (compressed)
                    for (int j = 0; j < m; ++j)
                        x[c][j] *= gains[j];
            }

            if (skip)
            {
                recordSkipped (xs, m);

                for (int j = 0; j < m; ++j)
                {
                    const auto g = trimGain.advance (trimTarget) * gain.advance (gainTarget);
                    l[j] = x[0][j] * g;

                    if (cc > 1)
                        r[j] = x[1][j] * g;
                }

                continue;
            }

            // The glides first, then the saturation's serial filters on their own, then the
            // levels, which vectorise.
            alignas (16) float drives[kRun];
            alignas (16) float levels[kRun];

            for (int j = 0; j < m; ++j)
                drives[j] = driveSettled ? driveTarget : drive.advance (driveTarget);

            for (int j = 0; j < m; ++j)
                levels[j] = levelSettled ? levelNow : trimGain.advance (trimTarget) * gain.advance (gainTarget);

            if (cc > 1)
            {
                // Both channels share each sample's drive: their filters run side by side in
                // lanes, each lane exactly the arithmetic of one channel's process(). As pairs
                // each sample goes in and out of the lanes in one piece.
                alignas (16) float pairs[2 * kRun];
                alignas (16) float h[2 * kRun];

                for (int j = 0; j < m; ++j)
                {
                    pairs[2 * j] = x[0][j];
                    pairs[2 * j + 1] = x[1][j];
                }

                sat.pairHarmonics (pairs, h, m, drives);

                // Adding a zero would turn -0.0 into +0.0: the neutral path must stay bit-exact.
                for (int j = 0; j < m; ++j)
                    l[j] = (h[2 * j] != 0.0f ? x[0][j] + h[2 * j] : x[0][j]) * levels[j];

                for (int j = 0; j < m; ++j)
                    r[j] = (h[2 * j + 1] != 0.0f ? x[1][j] + h[2 * j + 1] : x[1][j]) * levels[j];

                continue;
            }

            alignas (16) float h[kRun];

            // A settled drive is one number for the whole run: the stage's tests on it leave the loop.
            if (driveSettled)
            {
                const auto d = driveTarget;

                for (int j = 0; j < m; ++j)
                    h[j] = sat.process (0, x[0][j], d);
            }
            else
            {
                for (int j = 0; j < m; ++j)
                    h[j] = sat.process (0, x[0][j], drives[j]);
            }

            // Adding a zero would turn -0.0 into +0.0: the neutral path must stay bit-exact.
            for (int j = 0; j < m; ++j)
                l[j] = (h[j] != 0.0f ? x[0][j] + h[j] : x[0][j]) * levels[j];
        }

        saturation = sat;
    }

    if (driveRestedBefore && drive.value <= kActiveThreshold)
        restSamples = (int) std::min<std::int64_t> ((std::int64_t) restSamples + n, std::numeric_limits<int>::max());
    else
        restSamples = 0;

    compressor.gainReductionDb = (compActive || compReleasing) ? ChannelCompressor::cappedReduction (compressor.envelope) : 0.0f;
    gainReductionMeter = compressor.gainReductionDb;
    return untouched;
}

void ChannelChain::processPlain (float* left, float* right, int cc, int n, float driveTarget, float gainTarget, float trimTarget,
                                 bool compActive, bool compReleasing) noexcept
{
    float gains[kRun];

    for (int start = 0; start < n; start += kRun)
    {
        const auto m = std::min (kRun, n - start);

        if (compActive)
        {
            for (int j = 0; j < m; ++j)
            {
                const auto xl = sanitised (left[start + j], kSampleLimit);
                const auto xr = sanitised (right[start + j], kSampleLimit);
                gains[j] = compressor.trackEnvelope (0.5f * (xl * xl + xr * xr));
            }
        }
        else if (compReleasing)
        {
            for (int j = 0; j < m; ++j)
                gains[j] = compressor.releaseEnvelope();
        }

        if (compActive || compReleasing)
            for (int j = 0; j < m; ++j)
                gains[j] = ChannelCompressor::gainForEnvelope (gains[j]);

        for (int j = 0; j < m; ++j)
        {
            const auto i = start + j;
            const auto driveNow = drive.advance (driveTarget);
            const auto g = trimGain.advance (trimTarget) * gain.advance (gainTarget);

            auto xl = sanitised (left[i], kSampleLimit);
            auto xr = sanitised (right[i], kSampleLimit);

            if (compActive || compReleasing)
            {
                xl *= gains[j];
                xr *= gains[j];
            }

            // Adding a zero would turn -0.0 into +0.0: the neutral path must stay bit-exact.
            const auto hl = saturation.process (0, xl, driveNow);
            left[i] = (hl != 0.0f ? xl + hl : xl) * g;

            if (cc > 1)
            {
                const auto hr = saturation.process (1, xr, driveNow);
                right[i] = (hr != 0.0f ? xr + hr : xr) * g;
            }
        }
    }
}

} // namespace onyx::dsp
