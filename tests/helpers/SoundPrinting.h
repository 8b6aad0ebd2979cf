// Sounds by name in test messages and parameterised test names ("Fuzz", not 1).
#pragma once

#include "dsp/drive/Sound.h"

#include <ostream>
#include <string>

inline std::ostream& operator<<(std::ostream& stream, Sound sound)
{
    return stream << Sounds::traits(sound).name;
}

inline std::string nameOf(Sound sound)
{
    return std::string(Sounds::traits(sound).name);
}
