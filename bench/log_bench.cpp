// How the main window's log bears a large library: appends GROUPS groups of five lines (as the
// window logs a converted file) to a memo on a shown form, PER_CALL groups per posted call
// as a slice adds them, and prints, every STEP groups, the median and longest time to put 100
// lines into the control and the process's memory. Built on formkit alone: the same code
// measures the Qt side (Linux) and the Win32 side (under wine).
//
// MAX_LINES limits the memo's lines as the main window's log does (TMemo::SetMaxLines; 0, the
// default: no limit).
//
//   log_bench [GROUPS [STEP [PER_CALL [MAX_LINES]]]]     (defaults 50000, 5000, 20 and 0)
#include "formkit/application.h"
#include "formkit/common/pendingmemos.h"
#include "formkit/controls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#endif

using namespace formkit;

namespace {

// Resident memory of this process, in KiB.
long ResidentKib() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return static_cast<long>(counters.WorkingSetSize / 1024);
    return 0;
#else
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
#endif
}

struct Run {
    TForm *form = nullptr;
    TMemo *memo = nullptr;
    int groups = 0;
    int step = 0;
    int per_call = 20;
    int done = 0;
    std::vector<double> flushes; // milliseconds per flush, since the last report
    std::chrono::steady_clock::time_point started;

    void Report() {
        std::sort(flushes.begin(), flushes.end());
        const double median = flushes.empty() ? 0 : flushes[flushes.size() / 2];
        const double longest = flushes.empty() ? 0 : flushes.back();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%7d groups %8d lines: %d lines in %6.2f ms median, %7.2f ms max; "
                    "memory %7ld KiB; %6.1f s\n",
                    done, memo->Lines->Count(), per_call * 5, median, longest, ResidentKib(),
                    seconds);
        std::fflush(stdout);
        flushes.clear();
    }

    void Next() {
        for (int g = 0; g < per_call && done < groups; ++g, ++done) {
            const std::string n = std::to_string(done / 2 + 1);
            const String name = "IR " + String(4 - std::min<std::size_t>(4, n.size()), '0') + n +
                                (done % 2 == 0 ? ".L" : ".R");
            memo->Lines->Add("Dir: /home/me/Library/Impulse Responses/");
            memo->Lines->Add(String("In: ") + name);
            memo->Lines->Add(String("Out: ") + name + String(".16bit.wav"));
            memo->Lines->Add("Done");
            memo->Lines->Add("-------------------------");
            memo->Lines->EndGroup();
        }
        const auto before = std::chrono::steady_clock::now();
        FlushLines();
        flushes.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count());
        if (done % step == 0 || done == groups)
            Report();
        if (done < groups)
            form->Post([this] { Next(); });
        else
            Application->Terminate();
    }
};

} // namespace

int main(int argc, char **argv) {
    TApplication application;
    Application->Initialize("log_bench");
    Run run;
    run.groups = argc > 1 ? std::atoi(argv[1]) : 50000;
    run.step = argc > 2 ? std::atoi(argv[2]) : 5000;
    run.per_call = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    Application->CreateForm(run.form);
    run.form->SetClientSize(345, 460);
    run.memo = new TMemo(run.form);
    run.memo->SetBounds(24, 160, 297, 233);
    run.memo->SetReadOnly(true);
    run.memo->SetScrollBars(ssVertical);
    run.memo->SetMaxLines(argc > 4 ? std::atoi(argv[4]) : 0);
    std::printf("memory before: %ld KiB\n", ResidentKib());
    run.started = std::chrono::steady_clock::now();
    run.form->Post([&run] { run.Next(); });
    Application->Run();
    return 0;
}
