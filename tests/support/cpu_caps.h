#pragma once
// Whether the tests hold a wait to a cap on the processor time it uses (a dead line must not turn
// a wait into a busy loop). The caps are set for the optimised build running natively: under a
// sanitizer or an emulator the same work costs several times the processor time, and a cap there
// would fail on a wait that does not spin. The build defines TARNWICK_CPU_CAPS where they hold.

#ifdef TARNWICK_CPU_CAPS
inline constexpr bool kCheckCpuCaps = true;
#else
inline constexpr bool kCheckCpuCaps = false;
#endif
