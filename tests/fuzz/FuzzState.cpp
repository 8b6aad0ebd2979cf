// setStateInformation on any bytes a host might hand back (a damaged or foreign session): no crash
// or hang, every parameter stays in range, and a chunk is taken whole or not at all. Whether it
// was taken is judged from outside: a processor whose every parameter was moved away from its
// default must end up either exactly as it was, or exactly where a processor at its defaults ends
// up with the same chunk; anything else means part of the old state survived.
#include "FuzzSupport.h"
#include "processor/Presets.h"

namespace
{
struct Fixture : Fuzz::MovedAndFresh
{
    Fixture()
        : Fuzz::MovedAndFresh(juce::File())
    {
    }
};

Fixture* fixture = nullptr;

void writeSeeds(const juce::File& folder)
{
    // A fresh processor's chunk, the moved one's, and the chunk after every factory preset.
    QuillmarkProcessor processor{juce::File()};
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    folder.getChildFile("defaults.state").replaceWithData(state.getData(), state.getSize());
    folder.getChildFile("moved.state")
        .replaceWithData(fixture->movedState.getData(), fixture->movedState.getSize());

    for (const auto& preset : Presets::list(juce::File(QUILLMARK_BUILT_PRESETS)))
    {
        processor.loadPreset(preset);
        processor.getStateInformation(state);
        folder.getChildFile(preset.getFileNameWithoutExtension() + ".state")
            .replaceWithData(state.getData(), state.getSize());
    }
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
    f.restore();
    Fuzz::expect(Fuzz::snapshot(f.moved) == f.movedValues && Fuzz::snapshot(f.fresh) == f.freshValues,
                 "the fixture's own chunks restore exactly");

    f.moved.setStateInformation(data, (int)size);
    f.fresh.setStateInformation(data, (int)size);

    Fuzz::expect(Fuzz::allInRange(f.moved) && Fuzz::allInRange(f.fresh), "every parameter in range");
    const auto moved = Fuzz::snapshot(f.moved);
    const auto fresh = Fuzz::snapshot(f.fresh);
    if (moved != f.movedValues)
        Fuzz::expect(moved == fresh, "a chunk taken is taken whole: nothing of the previous state survives");
    else
        Fuzz::expect(fresh == f.freshValues || fresh == f.movedValues, "a chunk refused changes nothing");
    return 0;
}
