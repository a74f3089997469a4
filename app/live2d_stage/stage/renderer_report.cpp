/*
 * Builds the status text by testing the model for its two renderer types and appending lines as it
 * goes. The GPU type adds load, output and submit figures; any other type is labelled Qt Canvas.
 * The figures are read once, at the call, so the text does not follow later frames.
 */
#include "live2d_stage/stage/renderer_report.h"

#include "live2d_stage/gpu/gpu_live2d_model.h"
#include "live2d_stage/model/native_model.h"

namespace live2d_stage {

namespace {

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

QString rendererReport(const Live2DModel &model, int fps, int interactions)
{
    const auto *gpu = qobject_cast<const GpuLive2DModel *>(&model);
    const auto *canvas = qobject_cast<const NativeModel *>(&model);
    QString report = gpu ? QStringLiteral("Cubism GPU · ") + gpu->backend() : QStringLiteral("Qt Canvas");
    const int meshes = gpu ? gpu->meshCount() : int(model.meshes().size());
    report += QStringLiteral(" · %1 个网格\n最近模型更新 ").arg(meshes);
    // The time comes from whichever type matched; a model of neither type shows 0.0 ms.
    report += fixed(gpu ? gpu->updateMs() : canvas ? canvas->updateMs() : 0.0, 1) + QStringLiteral(" ms\n");
    if (gpu) {
        // A load time that was not recorded falls back to 0 and prints as 0.00 s.
        report += QStringLiteral("模型加载 ") + fixed(gpu->metrics().value(QStringLiteral("load_ms"), 0) / 1000, 2)
            + QStringLiteral(" s\n");
        report += QStringLiteral("输出 %1 × %2 · DPR ").arg(gpu->outputWidth()).arg(gpu->outputHeight())
            + fixed(gpu->outputScale(), 2) + QStringLiteral("\n原生提交 ") + fixed(gpu->submitMs(), 1)
            + QStringLiteral(" ms · 帧往返 ") + fixed(gpu->roundTripMs(), 1) + QStringLiteral(" ms\n");
    }
    report += QStringLiteral("更新上限 %1 fps · 交互 %2 次\n计时为 CPU/提交耗时，非 GPU 执行时间。").arg(fps).arg(interactions);
    if (model.fallbackReason())
        report += QStringLiteral("\nGPU 回退：") + *model.fallbackReason();
    return report;
}

} // namespace live2d_stage
