#pragma once

#include <QRandomGenerator>

#include <optional>

namespace games {

// Where the game's random numbers come from; tests give a seeded or scripted one.
class MiralenRandomSource
{
public:
    virtual ~MiralenRandomSource() = default;
    // A uniform float in [0, 1).
    virtual double uniform() = 0;
    // A uniform integer in [0, bound); bound is at most kMaxBound.
    virtual quint64 below(quint64 bound) = 0;

    static constexpr quint64 kMaxBound = quint64(1) << 32;
};

// The random source over QRandomGenerator: seeded for repeatable runs, else securely seeded.
class MiralenGeneratorRandom : public MiralenRandomSource
{
public:
    explicit MiralenGeneratorRandom(std::optional<quint32> seed = std::nullopt);
    double uniform() override;
    quint64 below(quint64 bound) override;

private:
    QRandomGenerator m_generator;
};

} // namespace games
