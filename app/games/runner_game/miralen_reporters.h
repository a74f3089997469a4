#pragma once

#include "games/runner_game/miralen_value.h"

namespace games {

class MiralenRuntime;
class MiralenSprite;
class MiralenRandomSource;

// The value of the reporter block at that position of the sprite's blocks; unknown opcodes give
// the integer 0.
MiralenValue evaluateReporter(MiralenRuntime &runtime, MiralenSprite &sprite, int block);

// A random number between the bounds: a whole number when both are whole, else a float in
// [low, high). RandomRangeError when a whole-number range is wider than the source can draw.
double randomBetween(MiralenRandomSource &random, double from, double to);

} // namespace games
