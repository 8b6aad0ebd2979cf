// quillmark-traindata: makes the pedal networks' training and held-out data.
//
//   quillmark-traindata <output dir> [--models 1,2,3,4,5] [--splits train,test] [--train-seconds 100]
//                       [--test-seconds 20] [--test2-seconds 20] [--rate 44100|88200]
//   quillmark-traindata --check-front-end
//
// For each model and each of five conditioning values (0, 0.25, 0.5, 0.75, 1) it writes, per split
// ("train": waveguide and modal-string blocks in turn, TrainingPerformance.h, phrase peaks from -40
// to 0 dBFS; "test": waveguide phrases from -34 to -1 dBFS; the held-out performances come from
// other seeds, so they are other phrases, and they hold phrases only: the sweeps and noise bursts teach the network the whole band and every
// level, but the figure that says how the pedal sounds is measured on what a player feeds it;
// "test2" on request, `--splits test2`: held-out phrases from a different string synthesis, the
// modal one of ModalGuitar.h, so that the figure also says how the network does on strings it was
// never trained on):
//   model<m>/<split>_c<k>_input.f32     the network's input signal (raw little-endian float32)
//   model<m>/<split>_c<k>_target.f32    the reference pedal's output for it
//   model<m>/<split>_c<k>_features.f32  models 4-5: level, onset ramp, sub-octave per sample
// and model<m>/manifest.json (for "test2", model<m>/test2.json instead, so that the manifest stays as
// the training data left it). Files already present are kept, so an interrupted run resumes.
//
// --rate 88200 (models 1-3 only) writes the data of a network that runs at twice the rate: the same
// performances at 44.1 kHz through the same input stage, and the same circuits with the same
// converters, but the network's input and the target kept at 88.2 kHz from the circuit's
// oversampled signals (qmref::ReferenceModel::setRateFactor), so that every second target sample
// is the 44.1 kHz target bit for bit. The rate goes into the manifest, and a folder that holds data
// of another rate is refused rather than mixed.
//
// The features are computed by the plug-in's own front end; the reference voices compute theirs
// independently, and the run stops if the two differ in a single bit.
// --check-front-end runs that comparison alone on a test performance (a CTest check).
#include "DriveInput.h"
#include "ModalGuitar.h"
#include "Performance.h"
#include "TrainingPerformance.h"

#include "ReferenceModel.h"
#include "SynthReference.h"

#include "dsp/drive/SpectralShaper.h"
#include "dsp/network/ModelWeights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
constexpr double conditioningValues[] = {0.0, 0.25, 0.5, 0.75, 1.0};
constexpr int conditioningCount = 5;

// The splits, by index (file names, seeds and lengths are indexed by them). The training split
// alternates the two syntheses; the first held-out split is the waveguide performances, the second
// the modal ones.
constexpr int trainSplit = 0, heldOutSplit = 1, modalHeldOutSplit = 2, splitCount = 3;
const char* const splitNames[splitCount] = {"train", "test", "test2"};

// What the training files hold, kept beside them in model<m>/train.mix. Files present are kept so
// that a stopped run resumes, but training files of another mix (or from before the note existed:
// waveguide only) are made again.
constexpr const char* trainingMix = "waveguide and modal blocks, phrase peaks -40 to 0 dBFS";

std::string readText(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void dropOtherTrainingMix(const fs::path& directory)
{
    const fs::path note = directory / "train.mix";
    if (readText(note) == trainingMix)
        return;
    for (int k = 0; k < conditioningCount; ++k)
        for (const char* kind : {"_input.f32", "_target.f32", "_features.f32"})
            fs::remove(directory / ("train_c" + std::to_string(k) + kind));
    std::ofstream(note) << trainingMix;
}

bool writeFloats(const fs::path& path, const std::vector<float>& values)
{
    const fs::path temporary = path.string() + ".partial";
    {
        std::ofstream file(temporary, std::ios::binary);
        for (float v : values) // little-endian on every host
        {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof(bits));
            const char bytes[4] = {static_cast<char>(bits & 0xff), static_cast<char>((bits >> 8) & 0xff),
                                   static_cast<char>((bits >> 16) & 0xff),
                                   static_cast<char>((bits >> 24) & 0xff)};
            file.write(bytes, 4);
        }
        if (!file)
            return false;
    }
    fs::rename(temporary, path);
    return true;
}

// The runtime's front end (level, ramp, sub-octave) over a whole signal at the nominal rate.
std::vector<float> runtimeFeatures(const std::vector<float>& input)
{
    ModelWeights::load();
    SpectralShaper shaper;
    shaper.reset(ModelWeights::shaperWeights(Sound::saw));
    std::vector<float> out;
    out.reserve(input.size() * 3);
    for (float x : input)
    {
        const auto f = shaper.frontEnd(x, 44100.0);
        out.push_back(f.level);
        out.push_back(f.ramp);
        out.push_back(f.subOctave);
    }
    return out;
}

// Index of the first differing value, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<long>(i);
    return -1;
}

std::uint64_t seedFor(int model, int split, int conditioning)
{
    return 0x51554C4C00000000ull + static_cast<std::uint64_t>(model * 1000 + split * 100 + conditioning);
}

double bassShareFor(int model)
{
    return Sounds::fromIndex(model) == Sound::bassy ? 0.8 : 0.2;
}

// A performance through the input stage for conditioning value k, with the attenuation
// (conditioning 0) or drive excess (conditioning 1) changing every few seconds.
std::vector<float> driveInput(std::vector<float> x, int model, int k, std::uint64_t seed)
{
    if (Sounds::isSynth(Sounds::fromIndex(model)))
    {
        traindata::applySynthInput(x, conditioningValues[k]);
        return x;
    }
    std::mt19937_64 random(seed ^ 0xD21E);
    const size_t chunk = static_cast<size_t>(4.0 * traindata::sampleRate);
    for (size_t begin = 0; begin < x.size(); begin += chunk)
    {
        std::vector<float> part(x.begin() + static_cast<long>(begin),
                                x.begin() + static_cast<long>(std::min(begin + chunk, x.size())));
        double gain = 0.0, excess = 0.0;
        if (k == 0)
            gain = std::uniform_real_distribution<double>(-10.0, 0.0)(random);
        if (k == conditioningCount - 1 && std::uniform_real_distribution<double>(0.0, 1.0)(random) < 0.6)
            excess = std::uniform_real_distribution<double>(0.0, traindata::maximumExcess(model))(random);
        traindata::applyConditionedInput(part, gain, excess);
        std::copy(part.begin(), part.end(), x.begin() + static_cast<long>(begin));
    }
    return x;
}

// The network's input for one conditioning value of a split.
std::vector<float> networkInput(int model, int k, int split, double seconds)
{
    const std::uint64_t seed = seedFor(model, split, k);
    if (split == modalHeldOutSplit)
    {
        traindata::modal::ModalRecipe recipe;
        recipe.seconds = seconds;
        recipe.seed = seed;
        recipe.bassShare = bassShareFor(model);
        return driveInput(traindata::modal::makeModalPerformance(recipe).audio, model, k, seed);
    }
    if (split == trainSplit)
    {
        traindata::TrainingRecipe recipe;
        recipe.seconds = seconds;
        recipe.seed = seed;
        recipe.bassShare = bassShareFor(model);
        return driveInput(traindata::makeTrainingPerformance(recipe).audio, model, k, seed);
    }
    traindata::PerformanceRecipe recipe;
    recipe.seconds = seconds;
    recipe.seed = seed;
    recipe.bassShare = bassShareFor(model);
    recipe.testSignalShare = 0.0; // phrases only (see the top of this file)
    return driveInput(traindata::makePerformance(recipe), model, k, seed);
}

int checkFrontEnd()
{
    traindata::PerformanceRecipe recipe;
    recipe.seconds = 20.0;
    recipe.seed = 7;
    auto x = traindata::makePerformance(recipe);
    traindata::applySynthInput(x, 0.8);
    const long difference = firstDifference(runtimeFeatures(x), qmref::SynthReference::features(x));
    if (difference >= 0)
    {
        std::printf("front ends differ at value %ld\n", difference);
        return 1;
    }
    std::printf("front ends agree bit for bit over %zu samples\n", x.size());
    return 0;
}

std::vector<int> parseModels(const char* text)
{
    std::vector<int> models;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
    {
        const int m = std::atoi(item.c_str());
        if (m >= 1 && m <= 5)
            models.push_back(m);
    }
    return models;
}

// Which splits to write: a comma-separated list of split names.
bool parseSplits(const char* text, bool (&wanted)[splitCount])
{
    std::fill(std::begin(wanted), std::end(wanted), false);
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
    {
        const auto name = std::find_if(std::begin(splitNames), std::end(splitNames),
                                       [&](const char* n) { return item == n; });
        if (name == std::end(splitNames))
            return false;
        wanted[name - std::begin(splitNames)] = true;
    }
    return true;
}
} // namespace

// The sample rate a model folder's data were made at (from its manifest or held-out note), or 0.
int folderRate(const fs::path& directory)
{
    for (const char* note : {"manifest.json", "test2.json"})
    {
        const std::string text = readText(directory / note);
        const size_t at = text.find("\"sampleRate\": ");
        if (at != std::string::npos)
            return std::atoi(text.c_str() + at + 14);
        if (!text.empty())
            return static_cast<int>(traindata::sampleRate); // written before the rate was noted
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--check-front-end") == 0)
        return checkFrontEnd();
    if (argc < 2 || argv[1][0] == '-')
    {
        std::fprintf(
            stderr,
            "usage: %s <output dir> [--models 1,2,3,4,5] [--splits train,test,test2] [--train-seconds S]\n"
            "                          [--test-seconds S] [--test2-seconds S] [--rate 44100|88200]\n"
            "       %s --check-front-end\n",
            argv[0], argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<int> models = {1, 2, 3, 4, 5};
    double seconds[splitCount] = {100.0, 20.0, 20.0};
    bool wanted[splitCount] = {true, true, false};
    int rateFactor = 1;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--models") == 0)
            models = parseModels(argv[i + 1]);
        else if (std::strcmp(argv[i], "--train-seconds") == 0)
            seconds[trainSplit] = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--test-seconds") == 0)
            seconds[heldOutSplit] = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--test2-seconds") == 0)
            seconds[modalHeldOutSplit] = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rate") == 0)
        {
            const double rate = std::atof(argv[i + 1]);
            rateFactor = static_cast<int>(std::lround(rate / traindata::sampleRate));
            if (rateFactor < 1 || rateFactor > 2 || rate != rateFactor * traindata::sampleRate)
            {
                std::fprintf(stderr, "--rate is 44100 or 88200, not %s\n", argv[i + 1]);
                return 2;
            }
        }
        else if (std::strcmp(argv[i], "--splits") == 0)
        {
            if (!parseSplits(argv[i + 1], wanted))
            {
                std::fprintf(stderr, "unknown split in %s (train, test, test2)\n", argv[i + 1]);
                return 2;
            }
        }
        else
        {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }

    const int rate = static_cast<int>(rateFactor * traindata::sampleRate);
    for (int model : models)
    {
        if (rateFactor != 1 && Sounds::isSynth(Sounds::fromIndex(model)))
        {
            std::fprintf(stderr, "model %d runs at 44100 Hz only (its front end is tuned to it)\n", model);
            return 2;
        }
        const fs::path directory = root / ("model" + std::to_string(model));
        const int present = folderRate(directory);
        if (present != 0 && present != rate)
        {
            std::fprintf(stderr, "%s holds data at %d Hz, not %d Hz: use another folder\n",
                         directory.string().c_str(), present, rate);
            return 2;
        }
        fs::create_directories(directory);
        if (wanted[trainSplit])
            dropOtherTrainingMix(directory);
        if (wanted[trainSplit] || wanted[heldOutSplit])
        {
            std::ofstream manifest(directory / "manifest.json");
            manifest << "{\n  \"model\": " << model << ",\n  \"sampleRate\": " << rate
                     << ",\n  \"conditioning\": [0, 0.25, 0.5, 0.75, 1],\n"
                     << "  \"trainSeconds\": " << seconds[trainSplit]
                     << ",\n  \"testSeconds\": " << seconds[heldOutSplit] << ",\n"
                     << "  \"features\": " << (Sounds::isSynth(Sounds::fromIndex(model)) ? "true" : "false")
                     << "\n}\n";
        }
        if (wanted[modalHeldOutSplit]) // its own note, so that making it leaves the manifest as it was
        {
            std::ofstream note(directory / "test2.json");
            note << "{\n  \"synthesis\": \"modal\",\n  \"seconds\": " << seconds[modalHeldOutSplit]
                 << ",\n  \"sampleRate\": " << rate << "\n}\n";
        }
        for (int split = trainSplit; split < splitCount; ++split)
            for (int k = 0; wanted[split] && k < conditioningCount; ++k)
            {
                const std::string stem = std::string(splitNames[split]) + "_c" + std::to_string(k);
                const fs::path target = directory / (stem + "_target.f32");
                if (fs::exists(target))
                    continue;
                const auto performance = networkInput(model, k, split, seconds[split]);
                if (Sounds::isSynth(Sounds::fromIndex(model)))
                {
                    const auto features = runtimeFeatures(performance);
                    const long difference =
                        firstDifference(features, qmref::SynthReference::features(performance));
                    if (difference >= 0)
                    {
                        std::fprintf(stderr,
                                     "the reference's front end differs from the plug-in's at value %ld\n",
                                     difference);
                        return 1;
                    }
                    writeFloats(directory / (stem + "_features.f32"), features);
                }
                auto reference = qmref::makeReferenceModel(model);
                reference->setConditioning(conditioningValues[k]);
                reference->setRateFactor(rateFactor);
                const auto output = reference->process(performance);
                const auto input = reference->inputAtOutputRate(performance);
                if (reference->unconvergedSteps() > 0)
                    std::fprintf(stderr, "model %d %s: %ld unconverged steps\n", model, stem.c_str(),
                                 reference->unconvergedSteps());
                if (!writeFloats(directory / (stem + "_input.f32"), input) || !writeFloats(target, output))
                {
                    std::fprintf(stderr, "cannot write into %s\n", directory.string().c_str());
                    return 1;
                }
                std::printf("model %d %s: %zu samples\n", model, stem.c_str(), input.size());
                std::fflush(stdout);
            }
    }
    return 0;
}
