/*
 * Reads a script's JSON answer into a frame that is reused, so its row storage survives from one
 * answer to the next. Only the first rowCount rows belong to the current answer.
 */
#include "live2d_stage/bindings/studio_frame.h"

#include <cmath>

namespace live2d_stage {

namespace {

std::optional<double> finiteNumber(const core::Json &value)
{
    // Infinite or NaN numbers count as missing, just as text does.
    if (!value.is_number() || !std::isfinite(value.get<double>()))
        return std::nullopt;
    return value.get<double>();
}

} // namespace

StudioFrame::Row &StudioFrame::appendRow()
{
    // Grows only when every stored row is in use: after three rows, an answer with one leaves
    // three stored and rowCount at 1.
    if (rowCount == rows.size())
        rows.emplace_back();
    Row &row = rows[rowCount++];
    row.value.reset();
    row.weight.reset();
    return row;
}

void readStudioFrame(const core::Json &answer, StudioFrame &frame)
{
    frame.rowCount = 0;
    const core::Json &rows = core::jsonMember(answer, "parameters");
    if (rows.is_array()) {
        for (const core::Json &row : rows) {
            if (!row.is_object())
                continue;
            StudioFrame::Row &read = frame.appendRow();
            read.id = core::jsonScalarText(core::jsonMember(row, "id"));
            read.value = finiteNumber(core::jsonMember(row, "value"));
            read.weight = finiteNumber(core::jsonMember(row, "weight"));
        }
    }
    const core::Json &expression = core::jsonMember(answer, "expression");
    frame.expression = expression.is_null() ? std::nullopt : std::optional(core::jsonScalarText(expression));
    frame.planActive = core::jsonMember(answer, "planActive") == core::Json(true);
}

} // namespace live2d_stage
