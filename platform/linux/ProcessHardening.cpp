#include "platform/linux/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>

namespace brelo {

void hardenProcess()
{
    // The kernel makes /proc/PID/mem and ptrace root's alone once the process is not
    // dumpable, and writes no core for it.
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Also where the system dumps non-dumpable processes for root (suid_dumpable 2).
    const struct rlimit none {
        0, 0
    };
    (void)::setrlimit(RLIMIT_CORE, &none);
    // The programs Brelo starts get their signals back to the defaults.
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace brelo
