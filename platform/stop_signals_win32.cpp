// Windows side of the stop signals held: the console's handler runs on a thread of its own and is
// no signal, so no thread needs to be kept from it.
#include "platform/stop_signals.h"

struct CStopSignalsHeld::CMask {};

CStopSignalsHeld::CStopSignalsHeld() = default;
CStopSignalsHeld::~CStopSignalsHeld() = default;
