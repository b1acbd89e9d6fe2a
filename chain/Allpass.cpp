/*
 * Stores the delay and gain that process() reads, with six spare samples in the line.
 */
#include "Allpass.h"

namespace kivohall
{
void Allpass::prepare (int delaySamples, float coefficient)
{
    delay = delaySamples;
    g = coefficient;
    line.prepare (delaySamples + 6);
}
} // namespace kivohall
