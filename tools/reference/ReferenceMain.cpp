// quillmark-reference: renders audio through a reference pedal.
//
//   quillmark-reference [--unlevelled] [--rate 88200] <model 1-5> <conditioning 0..1> <in> <out>
//                       [--features <file>]
//
// --unlevelled leaves out the reference's output level (for working the levels out). --rate 88200
// (models 1-3) writes the output at twice the input's rate, from the same circuit and converters
// (qmref::ReferenceModel::setRateFactor): for a network that runs at 88.2 kHz, and for harmonics
// measured without the 44.1 kHz output's fold of what the converter lets through above 22 kHz.
// <in> and <out> are WAV files (44.1 kHz; read as mono) or raw little-endian float32 (any other
// extension). 1.0 full scale is 1 V at the pedal's input. For the synth models 4 and 5,
// --features also writes the network's extra inputs (L, c, S interleaved, raw float32).
#include "AudioFiles.h"
#include "ReferenceModel.h"
#include "SynthReference.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const bool levelled = !(argc > 1 && std::string(argv[1]) == "--unlevelled");
    if (!levelled)
    {
        --argc;
        ++argv;
    }
    int rateFactor = 1;
    if (argc > 2 && std::string(argv[1]) == "--rate")
    {
        rateFactor = std::string(argv[2]) == "88200" ? 2 : std::string(argv[2]) == "44100" ? 1 : 0;
        if (rateFactor == 0)
        {
            std::fprintf(stderr, "--rate is 44100 or 88200, not %s\n", argv[2]);
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc != 5 && argc != 7)
    {
        std::fprintf(
            stderr,
            "usage: %s [--unlevelled] [--rate 88200] <model 1-5> <conditioning 0..1> <in.wav|in.f32> "
            "<out.wav|out.f32> [--features <file>]\n",
            argv[0]);
        return 2;
    }
    const int modelIndex = std::atoi(argv[1]);
    auto model = qmref::makeReferenceModel(modelIndex, levelled);
    if (model == nullptr)
    {
        std::fprintf(stderr, "unknown model %s (1-5)\n", argv[1]);
        return 2;
    }
    char* end = nullptr;
    const double conditioning = std::strtod(argv[2], &end);
    if (end == argv[2] || *end != '\0' || !(conditioning >= 0.0 && conditioning <= 1.0))
    {
        std::fprintf(stderr, "conditioning must be a number from 0 to 1, not %s\n", argv[2]);
        return 2;
    }
    if (argc == 7 && (std::string(argv[5]) != "--features" || modelIndex < 4))
    {
        std::fprintf(stderr, "--features is for the synth models 4 and 5\n");
        return 2;
    }

    std::vector<float> input;
    std::string error;
    if (!qmref::readAudio(argv[3], input, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!model->setRateFactor(rateFactor))
    {
        std::fprintf(stderr, "model %d renders at 44100 Hz only\n", modelIndex);
        return 2;
    }
    if (rateFactor != 1 && std::string(argv[4]).size() > 4 &&
        std::string(argv[4]).substr(std::string(argv[4]).size() - 4) == ".wav")
    {
        std::fprintf(stderr, "--rate 88200 writes raw float32 only (the WAV writer is 44.1 kHz)\n");
        return 2;
    }
    model->setConditioning(conditioning);
    const auto output = model->process(input);
    if (model->unconvergedSteps() > 0)
        std::fprintf(stderr, "warning: %ld oversampled steps stopped at the Newton iteration cap\n",
                     model->unconvergedSteps());
    if (!qmref::writeAudio(argv[4], output, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (argc == 7 && !qmref::writeFloats(argv[6], qmref::SynthReference::features(input)))
    {
        std::fprintf(stderr, "cannot write %s\n", argv[6]);
        return 1;
    }
    return 0;
}
