// Loading a preset file of any content (a damaged .qmk, or anything a user drops in the folder):
// no crash or hang, every parameter in range, the output level never touched, and a file that
// cannot be read changes nothing while one that can replaces every other parameter. As for the
// session state, a processor with every parameter moved away from its default must end up
// either as it was or exactly where a processor at its defaults ends up (Out aside).
#include "FuzzSupport.h"
#include "processor/ParameterIds.h"
#include "processor/Presets.h"

namespace
{
struct Fixture : Fuzz::MovedAndFresh
{
    // Programs from an empty folder: these runs are about the file, not the host's list.
    Fixture()
        : Fuzz::MovedAndFresh(programs())
    {
        outIndex = moved.parameterState.getParameter(ParameterIds::out)->getParameterIndex();
    }

    static juce::File programs()
    {
        const auto folder = Fuzz::scratchFile("programs");
        folder.createDirectory();
        return folder;
    }

    int outIndex = -1;
};

Fixture* fixture = nullptr;

std::vector<float> withoutOut(std::vector<float> values)
{
    values.erase(values.begin() + fixture->outIndex);
    return values;
}

void writeSeeds(const juce::File& folder)
{
    for (const auto& preset : Presets::list(juce::File(QUILLMARK_BUILT_PRESETS)))
        preset.copyFileTo(folder.getChildFile(preset.getFileName()));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fixture = new Fixture();
    Fuzz::writeSeedsIfAsked(*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& f = *fixture;
    const auto file = Fuzz::scratchFile("input.qmk");
    file.replaceWithData(data, size);

    f.restore();

    f.moved.loadPreset(file);
    f.fresh.loadPreset(file);

    Fuzz::expect(Fuzz::allInRange(f.moved) && Fuzz::allInRange(f.fresh), "every parameter in range");
    const auto moved = Fuzz::snapshot(f.moved);
    const auto fresh = Fuzz::snapshot(f.fresh);
    Fuzz::expect(moved[(size_t)f.outIndex] == f.movedValues[(size_t)f.outIndex] &&
                     fresh[(size_t)f.outIndex] == f.freshValues[(size_t)f.outIndex],
                 "a preset never changes the output level");

    juce::ValueTree probe;
    if (!Presets::read(file, probe))
        Fuzz::expect(moved == f.movedValues && fresh == f.freshValues, "an unreadable file changes nothing");
    else
        Fuzz::expect(withoutOut(moved) == withoutOut(fresh),
                     "a preset read is applied whole: nothing of the previous state survives");
    return 0;
}
