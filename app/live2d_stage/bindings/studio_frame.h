#pragma once

#include "core/json.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace live2d_stage {

// What the room animation reads of a studio script's "frame" answer: the objects among its
// "parameters" (when they are an array) in order, its "expression" (none when missing or null)
// and whether "planActive" is true. Kept from frame to frame for its storage: rows past
// rowCount are left from an earlier frame.
struct StudioFrame
{
    struct Row
    {
        // The id's scalar text; empty when it is missing or null.
        QString id;
        // Set when the member is a finite number.
        std::optional<double> value;
        std::optional<double> weight;
    };

    std::vector<Row> rows;
    std::size_t rowCount = 0;
    std::optional<QString> expression;
    bool planActive = false;

    // The next row, its members cleared and its id kept for the caller to compare.
    Row &appendRow();
};

// Reads a decoded answer into frame.
void readStudioFrame(const core::Json &answer, StudioFrame &frame);

} // namespace live2d_stage
