#pragma once

#include "failure.h"

#include <QString>

#include <exception>
#include <optional>

namespace games {

// A script needed a whole number (a repeat count, a list position, a layer step) and got NaN or
// an infinity.
class NonFiniteNumberError : public platform::Failure
{
public:
    explicit NonFiniteNumberError(QString message) : Failure("NonFiniteNumberError", std::move(message)) {}
};

// A modulo by zero: a costume step on a sprite without costumes.
class ModuloByZeroError : public platform::Failure
{
public:
    explicit ModuloByZeroError(QString message) : Failure("ModuloByZeroError", std::move(message)) {}
};

// A block needed the stage and the project has none.
class MissingStageError : public platform::Failure
{
public:
    explicit MissingStageError(QString message) : Failure("MissingStageError", std::move(message)) {}
};

// A whole-number random range wider than the random source can draw from.
class RandomRangeError : public platform::Failure
{
public:
    explicit RandomRangeError(QString message) : Failure("RandomRangeError", std::move(message)) {}
};

// What stopped the game: the thrown failure, the name of the sprite whose script ran and the id
// of the block it was running.
struct MiralenRuntimeFailure
{
    std::exception_ptr error;
    std::optional<QString> sprite;
    std::optional<QString> block;

    // The failure's kind ("FormatError") and message, for the page.
    QString kind() const;
    QString message() const;
};

// The refusal of an input graph that loops or nests too deep, for the named target.
[[noreturn]] void throwNestingFailure(const QString &targetName);

// The value as a 64-bit integer, truncated toward zero; throws NonFiniteNumberError for NaN and
// the infinities. Values past the 64-bit range saturate.
qint64 truncatedInteger(double value, const char *what);

} // namespace games
