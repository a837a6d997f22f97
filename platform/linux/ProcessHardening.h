#pragma once
// What the process sets for itself before anything else runs.
namespace brelo {

// Keeps the secrets in memory only: no core file is ever written and no other process
// of the user may read this one's memory (/proc/PID/mem, ptrace), since the token alone
// opens the data file. Also makes a write over the file-size limit fail with EFBIG, as
// any failed write does, instead of ending the process. Call first thing in main.
void hardenProcess();

} // namespace brelo
