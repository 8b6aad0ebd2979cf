/*
 * Ignores clicks on the component itself while its children receive theirs.
 */
#include "Frame.h"

Frame::Frame()
{
    setInterceptsMouseClicks(false, true);
}
