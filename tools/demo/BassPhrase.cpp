// The bass phrase: four bars in E minor at 100 BPM, two played with the fingers (soft, round) and
// two with a pick (brighter, with the pick's click), from the open E string (41.2 Hz) up to the
// 12th fret, ending on a held open E. It is what bass presets are heard on.
#include "DemoInputs.h"
#include "DemoPhrases.h"
#include "DemoSignal.h"
#include "FrettedString.h"

namespace
{
constexpr double beatSeconds = 0.6; // 100 BPM
constexpr double eighthSeconds = beatSeconds / 2.0;
constexpr double firstBeatSeconds = 0.1;
constexpr double lengthSeconds = 11.0;
constexpr double pickupCornerHz = 3000.0; // a bass pickup's high cut

// Bass strings ring far longer than guitar strings and are darker; the fingered tone (played over
// the neck) is darker again than the picked one (played near the bridge).
const FrettedString::Voice fingeredString{6.0, 0.05, 0.75f, 0.0f};
const FrettedString::Voice pickedString{5.0, 0.05, 0.6f, 0.3f};

// One bar of eighths; 0 holds the previous note over that eighth.
using Bar = int[8];

struct Played
{
    FrettedString::Note note;
    bool fingered;
};

void addBar(std::vector<Played>& notes, const Bar& bar, int barIndex, bool fingered)
{
    const double barStart = firstBeatSeconds + barIndex * 8 * eighthSeconds;
    for (int step = 0; step < 8; ++step)
    {
        if (bar[step] == 0)
            continue;
        int eighths = 1;
        while (step + eighths < 8 && bar[step + eighths] == 0)
            ++eighths;

        FrettedString::Note note;
        note.startSeconds = barStart + step * eighthSeconds;
        // Short notes are played slightly detached, long ones held to the next note.
        note.lengthSeconds = eighths * eighthSeconds - (eighths == 1 ? 0.07 : 0.03);
        note.note = bar[step];
        // Downbeats pushed, offbeats lighter, as a bassist's right hand falls.
        note.velocity = step % 4 == 0 ? 0.95f : (step % 2 == 0 ? 0.75f : 0.6f);
        note.fingered = fingered;
        note.pickPosition = fingered ? 0.3f : 0.1f;
        notes.push_back({note, fingered});
    }
}

std::vector<Played> phrase()
{
    std::vector<Played> notes;
    // Fingered: root and octave, then walking up to the fourth.
    const Bar bar1{28, 0, 28, 40, 28, 0, 31, 33};
    const Bar bar2{36, 0, 36, 43, 35, 0, 33, 31};
    // Picked: driving eighths, a slide from the octave up to G2, then down from the 12th fret.
    const Bar bar3{28, 28, 40, 28, 40, 28, 45, 47};
    const Bar bar4{52, 50, 47, 45, 43, 40, 38, 35};
    addBar(notes, bar1, 0, true);
    addBar(notes, bar2, 1, true);
    addBar(notes, bar3, 2, false);
    notes[notes.size() - 4].note.moves.push_back({0.1, 43, 0.07, 0.0f}); // the octave on its fifth eighth
    addBar(notes, bar4, 3, false);

    // The open E, picked hard and left to ring.
    FrettedString::Note last;
    last.startSeconds = firstBeatSeconds + 32 * eighthSeconds;
    last.lengthSeconds = 0.95;
    last.note = 28;
    last.velocity = 1.0f;
    last.pickPosition = 0.1f;
    notes.push_back({last, false});
    return notes;
}
} // namespace

std::vector<float> DemoPhrases::bass()
{
    std::vector<float> audio((size_t)(lengthSeconds * DemoInputs::sampleRate), 0.0f);
    juce::Random random(20261218); // the same phrase every time
    for (const auto& played : phrase())
        FrettedString::render(played.note, played.fingered ? fingeredString : pickedString,
                              DemoInputs::sampleRate, random, audio);
    DemoSignal::lowPass(audio, pickupCornerHz, DemoInputs::sampleRate);
    DemoSignal::finish(audio, DemoInputs::sampleRate);
    return audio;
}
