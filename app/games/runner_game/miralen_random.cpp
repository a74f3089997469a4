/*
 * Draws uniform numbers from a Qt generator.
 */
#include "games/runner_game/miralen_random.h"

namespace games {

MiralenGeneratorRandom::MiralenGeneratorRandom(std::optional<quint32> seed)
    : m_generator(seed ? QRandomGenerator(*seed) : QRandomGenerator::securelySeeded())
{
}

double MiralenGeneratorRandom::uniform()
{
    return m_generator.generateDouble();
}

quint64 MiralenGeneratorRandom::below(quint64 bound)
{
    // 2^32 does not fit quint32, so the full range takes one raw 32-bit draw.
    if (bound >= kMaxBound)
        return m_generator.generate();
    return m_generator.bounded(quint32(bound));
}

} // namespace games
