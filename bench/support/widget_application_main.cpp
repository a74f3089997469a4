// The main function of benchmark programs that run real widgets (offscreen unless a platform is
// named).

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef ORVESSA_BENCH_REDUCED_MOTION
    // Timed pages open without their entrance animations.
    qputenv("ORVESSA_REDUCED_MOTION", "1");
#endif
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
