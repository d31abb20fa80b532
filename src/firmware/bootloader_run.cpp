// RunBootloaderSteps: the bootloader conversation after the open and the
// file check, in its one order, for every front end that runs it.
#include "firmware/bootloader.h"
#include "firmware/download_job.h"

bool RunBootloaderSteps(DownloadJob& job, void (*beforeStep)(BootStep step, void* context), void* context) {
    auto tell = [&](BootStep step) {
        if (beforeStep != nullptr) beforeStep(step, context);
    };
    tell(BootStep::Query);
    QueryDevice(job);
    tell(BootStep::Program);
    ProgramDevice(job);
    tell(BootStep::Verify);
    VerifyDevice(job);
    return ResetDevice(job) != 0;
}
