// Prints what the drive core derives for every network sound across the Drive range, and its post
// filters, for check_training_voicing.py to hold the training scripts' copy of the same mappings
// (training/voicing.py) to. One line per setting:
//   settings <network 1..5> <Drive> <knob position> <conditioning> <input gain> <excess dB>
//            <tanh-stage boost dB> <level dB> <clip ceiling>
//   postfilter <network 1..5> <rate> <b0> <b1> <b2> <a1> <a2>
#include "dsp/drive/DriveCore.h"
#include "processor/ParameterIds.h"
#include "processor/QuillmarkProcessor.h"

#include <cmath>
#include <cstdio>
#include <vector>

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    QuillmarkProcessor processor;
    auto* driveParameter = processor.parameterState.getParameter(ParameterIds::drive);

    for (int network = 0; network < Sounds::numNetworks; ++network)
    {
        const Sound sound = Sounds::ofNetwork(network);
        for (int step = 0; step <= 120; ++step)
        {
            const float drive = DriveRange::start + 0.5f * (float)step;
            const float position = driveParameter->convertTo0to1(drive);
            DriveCore core;
            core.prepare({44100.0, 64, 2});
            std::vector<float> left(64, 0.0f), right(64, 0.0f);
            core.process(left.data(), right.data(), 64, position, drive, sound, 0.5f, 0.0f);
            const auto& s = core.getLastSettings();
            const double boostDb = s.tanhStage ? 20.0 * std::log10((double)s.inGain) : 0.0;
            std::printf("settings %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", network + 1, (double)drive,
                        (double)position, (double)s.conditioning, (double)s.preGain, (double)s.excess,
                        boostDb, (double)s.levelDb, (double)s.ceiling);
            // The pedals' networks run at their one trained rate whatever the Drive (the synth
            // sounds glide from theirs with Wah).
            if (step == 0 && !Sounds::isSynth(sound))
                std::printf("modelrate %d %.17g\n", network + 1, s.modelRate);
        }
    }

    DriveCore core;
    for (const double rate : {44100.0, 8000.0})
    {
        core.prepare({rate, 64, 2});
        for (int network = 0; network < Sounds::numNetworks; ++network)
        {
            const Sound sound = Sounds::ofNetwork(network);
            if (!core.isPostFilterEnabled(sound))
                continue;
            const auto& c = core.getPostFilter(sound);
            std::printf("postfilter %d %.17g %.17g %.17g %.17g %.17g %.17g\n", network + 1, rate, c.b0, c.b1,
                        c.b2, c.a1, c.a2);
        }
    }
    return 0;
}
