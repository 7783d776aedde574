// quillon-convert: reads the command line and runs one batch command of all its sources.
#include "run.h"
#include "batch.h"
#include "options.h"
#include "report.h"
#include "terminal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace quillon::cli {

namespace {

// Writes `text` to stdout; false (with a message on stderr) when it could not be written.
bool PrintOut(const std::string &text) {
    errno = 0;
    if (std::fputs(text.c_str(), stdout) != EOF && std::fflush(stdout) == 0)
        return true;
    std::fprintf(stderr, "%s: write error: %s\n", ProgramName,
                 ErrorText(Error::System(errno != 0 ? errno : EIO)).c_str());
    return false;
}

int Convert(const Settings &settings) {
    // From here on a stop signal stops the run at the next block instead of ending the program.
    StopSignals signals;
    Reporter reporter(settings.quiet, !settings.quiet && IsTerminal(stderr));
    {
        batch::Options options;
        options.hold_after_failure = false;
        batch::Batch batch(reporter, options);
        batch.Queue({settings.sources, settings.stereo, settings.format});
        // A command stopped before it started is dropped without a word: then the batch is
        // simply no longer busy.
        std::atomic<bool> stopping{false};
        signals.Watch([&](int) {
            stopping = true;
            batch.StopAll();
            reporter.Wake();
        });
        reporter.WaitForEnd([&] { return stopping && !batch.Busy(); });
        signals.Stop();
    }
    if (const int signal = signals.Caught()) {
        EndBySignal(signal);
        return 128 + signal;
    }
    if (const int error = reporter.OutputError()) {
        std::fprintf(stderr, "%s: write error: %s\n", ProgramName,
                     ErrorText(Error::System(error)).c_str());
        return 1;
    }
    return reporter.Failed() ? 1 : 0;
}

} // namespace

int RunProgram(const std::vector<std::string> &arguments) {
    const CommandLine line = ParseCommandLine(arguments);
    switch (line.action) {
    case Action::Help:
        return PrintOut(HelpText()) ? 0 : 1;
    case Action::Version:
        return PrintOut(VersionText()) ? 0 : 1;
    case Action::UsageError:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", ProgramName,
                     line.error.c_str(), ProgramName);
        return 2;
    case Action::Convert:
        break;
    }
    return Convert(line.settings);
}

} // namespace quillon::cli
