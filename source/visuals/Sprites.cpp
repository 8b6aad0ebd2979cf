#include "Sprites.h"

namespace Corvanta
{

void Sprites::validateFor(int newPixelWidth, int newPixelHeight)
{
    if (newPixelWidth == pixelWidth && newPixelHeight == pixelHeight)
        return;
    pixelWidth = newPixelWidth;
    pixelHeight = newPixelHeight;
    for (auto& frame : frames)
        frame = {};
}

namespace
{
// Only a weak reference is kept here: the displays own the cache, so it goes when the last one
// does. Hosts may create plug-in windows from more than one thread, hence the lock.
std::weak_ptr<Sprites> sharedSprites;
juce::SpinLock sharedSpritesLock;
} // namespace

std::shared_ptr<Sprites> acquireSprites()
{
    const juce::SpinLock::ScopedLockType lock(sharedSpritesLock);
    if (auto live = sharedSprites.lock())
        return live;
    auto created = std::make_shared<Sprites>();
    sharedSprites = created;
    return created;
}

} // namespace Corvanta
