#pragma once
// A scripted XMODEM-1K receiver on the device side of a pty: it records every frame exactly
// as it arrived and answers as the plan says.

#include <string>
#include <vector>

struct ReceiverPlan {
    std::string strJunk;     // sent before the start request
    char cStart = 'C';       // 'C', NAK (0x15), or 0 for never
    int nNakBlock = 1;       // the block whose first nNakCopies copies get a NAK
    int nNakCopies = 0;      // -1: every copy of every block gets a NAK
    bool bAckEot = true;
    int nTimeoutMs = 30000;  // give up when the sender is silent this long
};

struct ReceivedTransfer {
    std::vector<std::string> vecFrames;  // raw frames: STX, number, complement, data, check
    int nEots = 0;
    std::string strStray;  // bytes that were neither a frame nor EOT
};

ReceivedTransfer ReceiveXmodem(int fdMaster, const ReceiverPlan& plan);
