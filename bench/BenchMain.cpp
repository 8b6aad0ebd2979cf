// Benchmark entry point. The framework is brought up for the whole run (and shut down before the
// program's own statics go) so that the display benchmarks can create components and images.
//
// --network-path=SSE2|AVX2|AVX512 runs everything on that network path instead of the one this
// processor picks, so that one machine can show what a processor with less would spend (its clock
// and vector units aside). The processor's name and the path in use are written into the run's
// context, where the tables of docs/performance.md take them from.
#include "dsp/network/PedalNetwork.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
// The processor as the system names it ("model name" on Linux), or empty.
std::string processorName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0)
            if (const auto colon = line.find(':'); colon != std::string::npos)
                return line.substr(line.find_first_not_of(' ', colon + 1));
    return {};
}

// Takes --network-path out of the arguments and applies it; false when it names no path this
// processor runs.
bool applyNetworkPath(int& argc, char** argv)
{
    const char* const flag = "--network-path=";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0)
            continue;
        const std::string wanted = argv[i] + std::strlen(flag);
        bool applied = false;
        for (const auto path : PedalNetwork::availablePaths())
            if (wanted == PedalNetwork::pathName(path))
                applied = PedalNetwork::setPath(path);
        if (!applied)
        {
            std::fprintf(stderr, "this processor has no network path \"%s\"\n", wanted.c_str());
            return false;
        }
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (!applyNetworkPath(argc, argv))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (const auto name = processorName(); !name.empty())
        benchmark::AddCustomContext("processor", name);
    benchmark::AddCustomContext("network path", PedalNetwork::pathName(PedalNetwork::activePath()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
