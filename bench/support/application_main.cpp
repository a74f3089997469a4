// The main function of benchmark programs. Code that runs on the event loop (controllers,
// clients, timers) needs an application object; ORVESSA_BENCH_WIDGETS makes it one that runs
// real widgets (offscreen unless a platform is named).

#ifdef ORVESSA_BENCH_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
#ifdef ORVESSA_BENCH_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef ORVESSA_BENCH_REDUCED_MOTION
    // Timed pages open without their entrance animations.
    qputenv("ORVESSA_REDUCED_MOTION", "1");
#endif
    QApplication application(argc, argv);
#else
    QCoreApplication application(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
