// The processor-feature query against what the operating system reports for the same processor
// (Linux's /proc/cpuinfo), and the network kernel paths it allows.
#include "dsp/common/CpuFeatures.h"
#include "dsp/network/PedalNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#if defined(__x86_64__) && defined(__GNUC__)
TEST(CpuFeatures, AgreesWithTheOperatingSystemsFlagsAndPicksThePathsFromThem)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    // An unopened file ends this loop at once and leaves the set empty.
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0)
        {
            // Splitting into whole words keeps "avx" from matching inside "avx2" or "avx512f".
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string flag; words >> flag;)
                flags.insert(flag);
            // Linux repeats the flags line for each logical processor; the first one is enough.
            break;
        }
    // Without this skip, an empty set would read as every feature being absent and fail on a
    // processor that has them.
    if (flags.empty())
        GTEST_SKIP() << "no /proc/cpuinfo flags here";

    const CpuFeatures& features = cpuFeatures();
    EXPECT_EQ(features.avx, flags.count("avx") == 1);
    EXPECT_EQ(features.avx2, flags.count("avx2") == 1);
    EXPECT_EQ(features.fma, flags.count("fma") == 1);
    EXPECT_EQ(features.avx512f, flags.count("avx512f") == 1);
    EXPECT_EQ(&features, &cpuFeatures()); // asked once

    const auto paths = PedalNetwork::availablePaths();
    const auto has = [&paths](PedalNetwork::Path path)
    { return std::find(paths.begin(), paths.end(), path) != paths.end(); };
    // Equality checks both directions: with avx2 but no fma the path must be missing, and with
    // both it must be listed.
    EXPECT_EQ(has(PedalNetwork::Path::avx2), features.avx2 && features.fma);
    EXPECT_EQ(has(PedalNetwork::Path::avx512), features.avx512f && features.avx2 && features.fma);
}
#endif
