/*
 * Reads and writes mono sample vectors, either as bare floats or as WAV, with the path's extension
 * choosing between them. readAudio and writeAudio are the entry points that pick the format and
 * put the path into error messages; readFloats and writeFloats move the raw bytes in the host's
 * own order, with no header and hence no rate check. WAV input goes through readWav, which accepts
 * only the model's rate and averages the channels into one; WAV output is 32-bit float at that
 * same rate, so it can be read back.
 */
#include "AudioFiles.h"

#include "ReferenceModel.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qmref
{
namespace
{
bool hasWavExtension(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ending = path.substr(path.size() - 4);
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char may hold for non-ASCII bytes.
    for (auto& ch : ending)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ending == ".wav";
}

// Starts at the last byte, the most significant: 44 AC (hex) gives 0xAC44, or 44100. The count may
// be at most 4, and fewer bytes leave the upper bits zero, so a negative 16- or 24-bit sample is
// not yet sign-extended here.
std::uint32_t readLittle(const unsigned char* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

void appendLittle(std::vector<char>& out, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Walks the chunks until it meets "data", skipping unknown ones. The samples are replaced only
// once all checks have passed, so a failure leaves the caller's vector as it was.
bool readWav(const std::vector<unsigned char>& file, std::vector<float>& samples, std::string& error)
{
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    {
        error = "not a RIFF/WAVE file";
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    size_t position = 12;
    while (position + 8 <= file.size())
    {
        const std::uint32_t size = readLittle(file.data() + position + 4, 4);
        const size_t body = position + 8;
        // Must precede any access to the body: the size comes from the file, and the reads below
        // rely on the whole chunk being in memory.
        if (body + size > file.size())
        {
            error = "truncated chunk";
            return false;
        }
        // The 16 bytes cover the furthest basic field, the bit depth at offset 14; the extensible
        // sub-format at offset 24 needs 26.
        if (std::memcmp(file.data() + position, "fmt ", 4) == 0 && size >= 16)
        {
            format = static_cast<int>(readLittle(file.data() + body, 2));
            channels = static_cast<int>(readLittle(file.data() + body + 2, 2));
            rate = readLittle(file.data() + body + 4, 4);
            bits = static_cast<int>(readLittle(file.data() + body + 14, 2));
            if (format == 0xfffe && size >= 26) // extensible: the sub-format's first two bytes
                format = static_cast<int>(readLittle(file.data() + body + 24, 2));
        }
        else if (std::memcmp(file.data() + position, "data", 4) == 0)
        {
            // Zeros here mean that no usable format chunk came first, and without one the sample
            // layout is unknown.
            if (channels <= 0 || bits <= 0)
            {
                error = "data before the format chunk";
                return false;
            }
            if (rate != static_cast<std::uint32_t>(modelRate))
            {
                error = "sample rate " + std::to_string(rate) + " Hz; the references run at 44100 Hz";
                return false;
            }
            const bool isFloat = format == 3 && bits == 32;
            const bool isInteger = format == 1 && (bits == 16 || bits == 24 || bits == 32);
            if (!isFloat && !isInteger)
            {
                error = "unsupported sample format";
                return false;
            }
            const int bytesPerSample = bits / 8;
            // The format check above guarantees 2, 3 or 4 bytes per sample, so the divisor is not
            // zero. An incomplete last frame is dropped: 10 bytes of 16-bit stereo make 2 frames.
            const size_t frames = size / static_cast<size_t>(bytesPerSample * channels);
            samples.assign(frames, 0.0f);
            for (size_t i = 0; i < frames; ++i)
            {
                double sum = 0.0;
                for (int ch = 0; ch < channels; ++ch)
                {
                    const unsigned char* p = file.data() + body +
                                             (i * static_cast<size_t>(channels) + static_cast<size_t>(ch)) *
                                                 static_cast<size_t>(bytesPerSample);
                    const std::uint32_t raw = readLittle(p, bytesPerSample);
                    if (isFloat)
                    {
                        float value;
                        std::memcpy(&value, &raw, sizeof(value));
                        sum += value;
                    }
                    else
                    {
                        // Sign-extend from `bits` and scale to +-1.
                        const std::int64_t shifted =
                            static_cast<std::int64_t>(static_cast<std::int32_t>(raw << (32 - bits)));
                        // Shifting the sample to the top of 32 bits lets one divisor, 2^31, serve
                        // every depth: 16-bit 0x4000 becomes 0x40000000 and gives 0.5, 24-bit
                        // 0x800000 becomes 0x80000000 and gives -1.
                        sum += static_cast<double>(shifted) / 2147483648.0;
                    }
                }
                // The mean rather than the sum keeps the mix in range: 1.0 and 0.5 give 0.75.
                samples[i] = static_cast<float>(sum / channels);
            }
            return true;
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte it does not
        // count: size 5 advances by 6.
        position = body + size + (size & 1u);
    }
    error = "no data chunk";
    return false;
}
} // namespace

bool readFloats(const std::string& path, std::vector<float>& values)
{
    // Opening at the end makes tellg return the file's size. Leftover bytes that do not fill a
    // float are ignored, so 10 bytes give 2 values, and an empty file succeeds with none.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    const auto bytes = static_cast<size_t>(file.tellg());
    values.resize(bytes / sizeof(float));
    file.seekg(0);
    return static_cast<bool>(file.read(reinterpret_cast<char*>(values.data()),
                                       static_cast<std::streamsize>(values.size() * sizeof(float))));
}

bool writeFloats(const std::string& path, const std::vector<float>& values)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(values.size() * sizeof(float)));
    // A failed open needs no test of its own, since the stream then stays in its failed state
    // through the write.
    return static_cast<bool>(file);
}

bool readAudio(const std::string& path, std::vector<float>& samples, std::string& error)
{
    if (!hasWavExtension(path))
    {
        if (!readFloats(path, samples))
        {
            error = "cannot read " + path;
            return false;
        }
        return true;
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
    {
        error = "cannot read " + path;
        return false;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(stream)),
                                          std::istreambuf_iterator<char>());
    if (!readWav(file, samples, error))
    {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool writeAudio(const std::string& path, const std::vector<float>& samples, std::string& error)
{
    bool written;
    if (!hasWavExtension(path))
    {
        written = writeFloats(path, samples);
    }
    else
    {
        const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
        std::vector<char> header;
        header.insert(header.end(), {'R', 'I', 'F', 'F'});
        // The RIFF size counts everything after itself: 4 bytes for "WAVE", 24 for the format
        // chunk and 8 for the data chunk's header make 36. Two samples give 36 + 8 = 44.
        appendLittle(header, 36 + dataBytes, 4);
        header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        appendLittle(header, 16, 4);
        appendLittle(header, 3, 2); // IEEE float
        appendLittle(header, 1, 2); // mono
        appendLittle(header, static_cast<std::uint32_t>(modelRate), 4);
        // Bytes per second, then bytes per frame and bits per sample; all three follow from one
        // 4-byte channel and must change together with it.
        appendLittle(header, static_cast<std::uint32_t>(modelRate) * 4, 4);
        appendLittle(header, 4, 2);
        appendLittle(header, 32, 2);
        header.insert(header.end(), {'d', 'a', 't', 'a'});
        appendLittle(header, dataBytes, 4);
        std::ofstream file(path, std::ios::binary);
        file.write(header.data(), static_cast<std::streamsize>(header.size()));
        for (float value : samples) // little-endian, whatever the host's order
        {
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            char bytes[4];
            for (int i = 0; i < 4; ++i)
                bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
            file.write(bytes, 4);
        }
        written = static_cast<bool>(file);
    }
    if (!written)
        error = "cannot write " + path;
    return written;
}

} // namespace qmref
